/*
 * Checks a pull-to-refresh header through real drags, through offsets set by hand and through a
 * refresh begun in code. The fixture attaches the header to a scroll view whose content is shorter
 * than its frame, and the refreshing block only counts its calls, so a refresh goes on until the
 * test calls endRefreshing. Distances are taken from the header's own height, which decides both
 * when a pull is long enough and how far the content stays down meanwhile.
 */
#include "platform/ui/refresh_header.h"

#include "platform/ui/view_controller.h"
#include "tests/platform/ui/ui_fixture.h"

namespace platform::testing {
namespace {

class RefreshHeaderTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    screen = std::make_shared<ViewController>();
    window->setRootViewController(screen);
    scroll = std::make_shared<ScrollView>(Rect(0, 100, 300, 400));
    scroll->setContentSize({300, 100});  // fits: only the header makes it pullable
    screen->view()->addSubview(scroll);
    header = RefreshHeader::headerWithRefreshingBlock([this] { ++actions; });
    header->setAutomaticallyChangeAlpha(true);
    header->attachTo(scroll);
  }
  // A drag down by `distance` points that lets go.
  void pull(double distance) {
    // The points are the scroll view's own and move with its content. Adding the current offset
    // puts the finger 50 points below the visible top, also while a refresh holds the content
    // down.
    const double y = scroll->contentOffset().y;
    driver.pan(scroll, {150, y + 50}, {150, y + 50 + distance}, 4);
  }

  std::shared_ptr<ViewController> screen;
  std::shared_ptr<ScrollView> scroll;
  std::shared_ptr<RefreshHeader> header;
  int actions = 0;
};

TEST_F(RefreshHeaderTest, APullPastItsHeightRefreshesOnceAndEndingGivesTheInsetBack) {
  EXPECT_EQ(header->frame(), Rect(0, -RefreshHeader::kHeight, 300, RefreshHeader::kHeight));
  EXPECT_EQ(header->alpha(), 0);
  pull(RefreshHeader::kHeight - 10);  // too short
  EXPECT_EQ(actions, 0);
  EXPECT_FALSE(header->isRefreshing());
  EXPECT_EQ(scroll->contentOffset().y, 0);

  pull(RefreshHeader::kHeight + 20);
  EXPECT_EQ(actions, 1);
  EXPECT_TRUE(header->isRefreshing());
  EXPECT_EQ(header->alpha(), 1);
  // The top inset grows by the header's height, so the content rests that far down and the header
  // stays in sight after the finger has gone.
  EXPECT_EQ(scroll->contentInset().top, RefreshHeader::kHeight);
  EXPECT_EQ(scroll->contentOffset().y, -RefreshHeader::kHeight);
  EXPECT_TRUE(header->isVisibleOnScreen());
  pull(RefreshHeader::kHeight + 20);  // already refreshing: no second action
  EXPECT_EQ(actions, 1);

  header->endRefreshing();
  EXPECT_FALSE(header->isRefreshing());
  EXPECT_EQ(scroll->contentInset().top, 0);
  EXPECT_EQ(scroll->contentOffset().y, 0);
  EXPECT_EQ(header->alpha(), 0);
  header->endRefreshing();  // twice is harmless
  EXPECT_EQ(scroll->contentInset().top, 0);
  pull(RefreshHeader::kHeight + 20);
  EXPECT_EQ(actions, 2);
}

TEST_F(RefreshHeaderTest, AlphaFollowsThePullWhileDragging) {
  // Half the height pulled gives an alpha of 0.5; three times the height is held at 1.
  scroll->setContentOffset({0, -RefreshHeader::kHeight / 2});
  EXPECT_DOUBLE_EQ(header->alpha(), 0.5);
  EXPECT_DOUBLE_EQ(header->pullingPercent(), 0.5);
  scroll->setContentOffset({0, -3 * RefreshHeader::kHeight});
  EXPECT_EQ(header->alpha(), 1);
  EXPECT_FALSE(header->isRefreshing());  // no drag, no refresh
  scroll->setContentOffset({0, 0});
  EXPECT_EQ(header->alpha(), 0);
  header->setAutomaticallyChangeAlpha(false);
  // The offset is 0 here, where the automatic alpha was 0: switching it off makes the header
  // opaque at once.
  EXPECT_EQ(header->alpha(), 1);
}

TEST_F(RefreshHeaderTest, AnActionThatEndsAtOnceOrDropsTheScrollViewIsSafe) {
  auto other = RefreshHeader::headerWithRefreshingBlock({});
  std::weak_ptr<RefreshHeader> weak = other;
  other->attachTo(scroll);  // replaces the first header
  EXPECT_EQ(RefreshHeader::headerOf(*scroll), other);
  EXPECT_EQ(header->superview(), nullptr);
  // From here only the scroll view's side can keep this header alive, so the weak pointer tells
  // whether replacing it lets it go.
  other.reset();
  auto immediate = RefreshHeader::headerWithRefreshingBlock([&] {
    ++actions;
    // Ends the refresh from inside the block that the refresh is still running. The header is
    // looked up through the scroll view, so the block needs no pointer to its own header; the
    // fixture's pointer keeps the scroll view alive after its removal.
    RefreshHeader::headerOf(*scroll)->endRefreshing();
    scroll->removeFromSuperview();
  });
  immediate->attachTo(scroll);
  EXPECT_TRUE(weak.expired());
  immediate->beginRefreshing();
  EXPECT_EQ(actions, 1);
  EXPECT_FALSE(immediate->isRefreshing());
  EXPECT_EQ(scroll->contentInset().top, 0);
}

}  // namespace
}  // namespace platform::testing
