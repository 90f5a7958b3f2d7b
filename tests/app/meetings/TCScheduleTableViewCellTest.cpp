/*
 * Checks one schedule row by itself: the texts it takes from a meeting, its layout and
 * self-sizing, and its enter button. Meetings are built from JSON, put into the cell with
 * setupCellWithData, and the cell is then given a frame and laid out before any position is read.
 * Tests that tap or look at pixels also add the cell to the fixture's screen, because those need a
 * window.
 */
#include "app/meetings/TCScheduleTableViewCell.h"

#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "tests/app/meetings/MeetingScreenFixture.h"
#include "tests/support/test_paths.h"
#include "tests/support/text_seen.h"

namespace {

using nlohmann::json;

class TCScheduleTableViewCellTest : public MeetingScreenFixture {
 protected:
  // The button's colours come from the theme, read from the repository's resources whatever
  // folder the test runs in.
  void SetUp() override {
    MeetingScreenFixture::SetUp();
    platform::Bundle::main().setResourcePath(std::string(duvtest::sourceDir()) + "/resources");
    // Has to follow setResourcePath, because the theme is read from the resources that the path
    // points to.
    TCThemeHelper::sharedGTThemeHelper().initTheme();
  }
  // The cell as the list sizes it: the self-sizing measure over the filled cell.
  double fittedHeight(const TCMeetingInfo& info) {
    // Measures at width 375, starting from a height of 44. The block fills the cell it is given
    // and returns it as the base type, and only the resulting height is passed on.
    return ResizingTableViewCell::sizeForCellWithDefaultSizeSetupCellBlock<TCScheduleTableViewCell>(
               {375, 44},
               [&](TCScheduleTableViewCell& cell) {
                 cell.setupCellWithData(info);
                 return std::static_pointer_cast<platform::TableViewCell>(cell.shared_from_this());
               })
        .height;
  }
};

TEST_F(TCScheduleTableViewCellTest, ShowsTimesTitleAndNameAndNeverTheInnerDot) {
  struct Case {
    json meeting;
    const char* start;
    const char* end;
    const char* title;
    const char* desc;
  };
  // Status 2 in the first case must not bring up the inner dot. Times that cannot be read and
  // missing members give empty texts. In the last case the line separator U+2028 becomes a space
  // and the direction override U+202E is dropped.
  const std::vector<Case> cases = {
      {{{"startTime", "2017-03-02 09:05:00"}, {"endTime", "2017-03-02 10:35:00"}, {"conferenceTitle", "周会"},
        {"userName", "张三"}, {"status", 2}},
       "09:05", "10:35", "周会", "张三"},
      {{{"startTime", "2017-03-02 09:05"}, {"endTime", "later"}, {"conferenceTitle", "评审"}}, "", "", "评审", ""},
      {json::object(), "", "", "", ""},
      // The service's title and name keep to their lines, in order.
      {{{"conferenceTitle", "周\u2028会"}, {"userName", "张\u202E三丰"}}, "", "", "周 会", "张三丰"},
  };
  // Shared by all cases, so the empty meeting also proves that texts of the row before it are
  // cleared.
  auto cell = std::make_shared<TCScheduleTableViewCell>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.meeting.dump());
    cell->setupCellWithData(*TCMeetingInfo::fromDictionary(c.meeting));  // one reused cell
    EXPECT_EQ(cell->labelStartTime()->text(), c.start);
    EXPECT_EQ(cell->labelEndTIme()->text(), c.end);
    EXPECT_EQ(cell->labelTitle()->text(), c.title);
    EXPECT_EQ(cell->labelDesc()->text(), c.desc);
    EXPECT_TRUE(cell->viewPotInCircle()->isHidden());
    EXPECT_FALSE(cell->viewCircle()->isHidden());
  }
}

TEST_F(TCScheduleTableViewCellTest, LaysTheTimelineAtEightyAndSizesItself) {
  auto cell = std::make_shared<TCScheduleTableViewCell>();
  const auto info = *TCMeetingInfo::fromDictionary(
      {{"startTime", "2017-03-02 09:05:00"}, {"conferenceTitle", "周会"}, {"userName", "张三"}});
  cell->setupCellWithData(info);
  // The height must come from the same meeting the cell shows, or the label frames would not add
  // up below.
  cell->setFrame(platform::Rect(0, 0, 375, fittedHeight(info)));
  cell->layoutIfNeeded();
  cell->contentView()->layoutIfNeeded();
  EXPECT_EQ(cell->viewStatus()->frame().minX(), 80);
  EXPECT_EQ(cell->viewStatus()->frame().width(), 1);
  // The circle is centred on the line: with the line at 80 and 1 wide, the circle runs from 73.5
  // to 87.5, clear of the title at 96.
  EXPECT_EQ(cell->viewCircle()->center().x, cell->viewStatus()->center().x);
  EXPECT_EQ(cell->viewCircle()->frame().width(), 14);
  EXPECT_EQ(cell->labelTitle()->frame().minX(), 96);
  // A 40 by 40 square whose left edge is at 375 - 15 - 40 = 320, centred in the row's height.
  EXPECT_EQ(cell->btnEnter()->frame(), platform::Rect(375 - 15 - 40, (cell->bounds().height() - 40) / 2, 40, 40));

  const double full = fittedHeight(info);
  EXPECT_EQ(full, 15 + cell->labelTitle()->frame().height() + cell->labelDesc()->frame().height() + 15);
  // With no texts at all the row still keeps a minimum height of 45.
  EXPECT_GE(fittedHeight(*TCMeetingInfo::fromDictionary(json::object())), 45);
}

// The subject and the name end 15 before "入会": a long one is cut there with "…" rather
// than running under the button and off the row.
TEST_F(TCScheduleTableViewCellTest, TextsEndBeforeTheEnterButton) {
  std::string longText;
  // 200 copies of seven characters make 1400, far more than one row can show.
  for (int i = 0; i < 200; ++i) longText += "季度经营分析会";
  struct Case {
    const char* name;
    std::string title, user;
  };
  const std::vector<Case> cases = {
      {"short", "周会", "张三"},
      {"long subject", longText, "张三"},
      {"long name", "周会", longText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cell = std::make_shared<TCScheduleTableViewCell>();
    const auto info = *TCMeetingInfo::fromDictionary(
        {{"startTime", "2017-03-02 09:05:00"}, {"conferenceTitle", c.title}, {"userName", c.user}});
    cell->setupCellWithData(info);
    cell->setFrame(platform::Rect(0, 0, 375, fittedHeight(info)));
    // Window coordinates and the on-screen checks below need the cell inside the window's view
    // tree.
    screen->view()->addSubview(cell);
    window->layoutIfNeeded();
    cell->contentView()->layoutIfNeeded();
    // With the cell at the window's left edge this is 320 - 15 = 305.
    const double limit = cell->btnEnter()->frameInWindow().minX() - 15;
    for (const auto& label : {cell->labelTitle(), cell->labelDesc()}) {
      // Counts bytes, not characters: 12 bytes are four of these three-byte characters, so the cut
      // does not split one.
      SCOPED_TRACE(label->text().substr(0, 12));
      EXPECT_LE(label->frameInWindow().maxX(), limit);
      EXPECT_TRUE(duvtest::readsOnScreen(*window, *label));
      // The label keeps the full text even when drawing cuts it, so comparing with longText tells
      // whether the last character should be visible.
      EXPECT_EQ(duvtest::lastCharacterShows(*window, *label), label->text() != longText) << "a long text is cut";
    }
    EXPECT_TRUE(duvtest::readsOnScreen(*window, *cell->btnEnter()->titleLabel())) << "入会 is not covered";
    // Takes the cell away so that it cannot cover the next case's cell, which gets the same frame.
    cell->removeFromSuperview();
  }
}

TEST_F(TCScheduleTableViewCellTest, EnterRunsTheCallbackWithTheRowsMeeting) {
  auto cell = std::make_shared<TCScheduleTableViewCell>();
  cell->setFrame(platform::Rect(0, 0, 375, 60));
  screen->view()->addSubview(cell);
  cell->setupCellWithData(*TCMeetingInfo::fromDictionary({{"conferenceId", 5001}}));
  cell->layoutIfNeeded();
  cell->contentView()->layoutIfNeeded();
  EXPECT_TRUE(driver.tap(cell->btnEnter()));  // no callback set: nothing happens
  std::vector<std::int64_t> entered;
  cell->setTapedBlock([&](const TCMeetingInfo& info) { entered.push_back(info.conferenceId().integerValue()); });
  ASSERT_TRUE(driver.tap(cell->btnEnter()));
  // A single entry shows that the earlier tap, made without a callback, was not kept and delivered
  // later.
  EXPECT_EQ(entered, std::vector<std::int64_t>{5001});
  EXPECT_EQ(cell->btnEnter()->titleColorForState(platform::ControlState::Highlighted),
            TCThemeHelper::sharedGTThemeHelper().getBlackGray());
}

}  // namespace
