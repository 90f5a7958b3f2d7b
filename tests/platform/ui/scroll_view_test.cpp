/*
 * Checks how drags move a scroll view: up to its content edges, from a button inside it, and page
 * by page. The driver pans between two points in the view's own coordinates, and the tests then
 * read the offset at which the content came to rest. The screen in the fixture is the window's
 * root, so views added to it can be touched.
 */
#include "platform/ui/scroll_view.h"

#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"
#include "tests/platform/ui/ui_fixture.h"

namespace platform::testing {
namespace {

// Lets drags that start on buttons scroll, as the form screens' tables do.
class EagerScrollView : public ScrollView {
 public:
  using ScrollView::ScrollView;
  bool touchesShouldCancelInContentView(const View*) const override { return true; }
};

class Paging : public ScrollViewDelegate {
 public:
  // The tests' pages are 300 points wide, so an offset of 300 is recorded as page 1.
  void scrollViewDidEndDecelerating(ScrollView& s) override { pages.push_back(static_cast<int>(s.contentOffset().x / 300)); }
  std::vector<int> pages;
};

class ScrollViewTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    screen = std::make_shared<ViewController>();
    window->setRootViewController(screen);
  }
  template <typename T>
  std::shared_ptr<T> scroller() {
    auto s = std::make_shared<T>(Rect(0, 100, 300, 300));
    // 1000 points of content in a height of 300 leave offsets from 0 to 700, and nothing to scroll
    // sideways.
    s->setContentSize({300, 1000});
    screen->view()->addSubview(s);
    return s;
  }
  std::shared_ptr<ViewController> screen;
};

TEST_F(ScrollViewTest, DragScrollsAndStopsAtTheContentEdges) {
  auto s = scroller<ScrollView>();
  auto label = std::make_shared<Label>(Rect(0, 0, 300, 40));
  s->addSubview(label);
  ASSERT_TRUE(driver.pan(s, {150, 250}, {150, 50}, 4));
  EXPECT_EQ(s->contentOffset(), (Point{0, 200}));
  // Points are the view's own, which scroll with the content.
  driver.pan(s, {150, 250}, {150, 490}, 4);  // past the top: springs back
  // The drag goes down 240 points from an offset of 200, which asks for 40 more than there is.
  EXPECT_EQ(s->contentOffset(), (Point{0, 0}));
  s->setScrollEnabled(false);
  driver.pan(s, {150, 250}, {150, 50}, 4);
  EXPECT_EQ(s->contentOffset(), (Point{0, 0}));
}

TEST_F(ScrollViewTest, DragStartingOnAButtonScrollsOnlyWhenTheScrollViewMayCancelIt) {
  struct Case {
    bool eager;
    double offset;
    int cancels;
  };
  // The drag is 150 points long and starts at y = 190, inside the button, which spans 100 to 200.
  // Either the button keeps the touch and nothing moves, or the scroll view takes it, moves by 150
  // and the button gets one cancel.
  for (Case c : {Case{false, 0, 0}, Case{true, 150, 1}}) {
    SCOPED_TRACE(c.eager);
    std::shared_ptr<ScrollView> s = c.eager ? std::shared_ptr<ScrollView>(scroller<EagerScrollView>()) : scroller<ScrollView>();
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setFrame(Rect(0, 100, 300, 100));
    s->addSubview(button);
    int cancels = 0;
    button->addTargetActionForControlEvents([&](Control&) { ++cancels; }, ControlEvent::TouchCancel);
    driver.pan(s, {150, 190}, {150, 40}, 3);
    EXPECT_EQ(s->contentOffset().y, c.offset);
    EXPECT_EQ(cancels, c.cancels);
    // Both cases use the same frame, so this view must go before the next one takes its place.
    s->removeFromSuperview();
  }
}

TEST_F(ScrollViewTest, PagingSnapsToWholePagesAndTellsTheDelegate) {
  auto s = std::make_shared<ScrollView>(Rect(0, 100, 300, 200));
  s->setContentSize({900, 200});
  s->setPagingEnabled(true);
  auto paging = std::make_shared<Paging>();
  s->setScrollDelegate(paging);
  screen->view()->addSubview(s);
  driver.pan(s, {250, 100}, {60, 100}, 4);  // most of a page
  EXPECT_EQ(s->contentOffset(), (Point{300, 0}));
  // With the content at 300, x = 550 is 250 points into the visible page; a drag of 50 falls back
  // to the page it came from.
  driver.pan(s, {550, 100}, {500, 100}, 4);  // not enough for the next one
  EXPECT_EQ(s->contentOffset(), (Point{300, 0}));
  // The second 1 comes from the drag that changed no page: the delegate hears of the end of that
  // one too.
  EXPECT_EQ(paging->pages, (std::vector<int>{1, 1}));
}

}  // namespace
}  // namespace platform::testing
