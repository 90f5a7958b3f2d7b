/*
 * Exercises the schedule screen through taps, typing and firm presses, and checks which screen
 * ends up on the navigation stack and how many list requests reach the server. Tapping a row and
 * committing a preview both lead to the information screen held as peekViewController. Force touch
 * and the system version live in the shared Device and have to be set before open(), because the
 * screen registers for previews while opening. Two kinds of waiting are mixed: driver.wait moves
 * the test's clock for animations and delays, while waitFor waits for replies that arrive in real
 * time.
 */
#include "app/meetings/TCMeetingArrangeMentViewController.h"

#include <algorithm>

#include "app/meetings/TCArrangeViewController.h"
#include "app/meetings/TCMeetingInfoViewController.h"
#include "app/uikit/TCScreenRegistry.h"
#include "platform/foundation/device.h"
#include "platform/ui/button.h"
#include "platform/ui/text_field.h"
#include "tests/app/meetings/ScheduleFixture.h"

namespace {

class TCMeetingArrangeMentViewControllerTest : public ScheduleFixture {
 protected:
  void SetUp() override {
    ScheduleFixture::SetUp();
    // The device object is shared by the whole process, so it is reset on both sides of a test to
    // keep a forced version or force touch from leaking.
    platform::Device::current().reset();
  }
  void TearDown() override {
    platform::Device::current().reset();
    ScheduleFixture::TearDown();
  }
  // Call this before open(): a screen that is already open has made its choice about previews.
  void forceTouch(bool available, const std::string& version) {
    platform::Device::current().setForceTouchAvailable(available);
    platform::Device::current().setSystemVersion(version);
  }
  // Null when the screen on top is of another kind, so a test can assert on the result directly.
  std::shared_ptr<TCMeetingInfoViewController> topInfo() const {
    return std::dynamic_pointer_cast<TCMeetingInfoViewController>(navigation->viewControllers().back());
  }
  std::shared_ptr<platform::TableViewCell> row(int r) { return table()->cellForRowAtIndexPath({0, r}); }
};

TEST_F(TCMeetingArrangeMentViewControllerTest, TitleListAndTheArrangeButton) {
  open();
  EXPECT_EQ(schedule->title(), "会议");
  EXPECT_EQ(list()->frame(), schedule->view()->bounds());
  // The cast gives the address of the delegate base inside the controller, which can differ from
  // the controller's own address when it has several bases.
  EXPECT_EQ(list()->delegate().get(), static_cast<TCScheduleListViewDelegate*>(schedule.get()));
  auto item = schedule->navigationItem().rightBarButtonItems();
  ASSERT_EQ(item.size(), 1u);
  // The bar item only wraps the button, so the tap has to go to its custom view.
  auto button = std::dynamic_pointer_cast<platform::Button>(item[0]->customView());
  ASSERT_TRUE(button);
  EXPECT_TRUE(button->imageForState(platform::ControlState::Normal));
  EXPECT_GT(button->frame().width(), 0);
  ASSERT_TRUE(driver.tap(button));
  driver.wait(1);
  auto arrange = std::dynamic_pointer_cast<TCArrangeViewController>(navigation->viewControllers().back());
  ASSERT_TRUE(arrange);
  EXPECT_TRUE(arrange->hidesBottomBarWhenPushed());
  // Coming back does not reload.
  const auto requests = listRequests().size();
  navigation->popViewController(false);
  // Gives an unwanted reload time to send its request before the count is compared.
  settle();
  EXPECT_EQ(listRequests().size(), requests);
}

// A meeting made on the "+" page is listed when the schedule shows again: the list loads its
// range again, as a pull does. Coming back without sending loaded nothing (above).
TEST_F(TCMeetingArrangeMentViewControllerTest, AMeetingMadeFromThePlusIsListedWhenTheScheduleShowsAgain) {
  // Contact pickers are recorded in `pickers`, which lets the test commit a contact without
  // working through the picker's own screen.
  installRecordingPicker();
  open();
  // The first load is kept whole, so that the later one can be compared with it and not just
  // counted.
  const auto loads = listRequests();
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(rowTitles(), (std::vector<std::string>{"周会", "评审"}));
  schedule->actionMeetArrange();
  driver.wait(1);
  auto arrange = std::dynamic_pointer_cast<TCArrangeViewController>(navigation->topViewController());
  ASSERT_TRUE(arrange);
  window->layoutIfNeeded();
  ASSERT_TRUE(driver.type(arrange->arrangeView()->textFieldID(), "新会"));
  // Between today's two meetings: the form's own start (in five minutes) falls in the first,
  // and the service keeps a host to one meeting at a time.
  arrange->arrangeView()->setStartTimePicker(at("2017-03-02 11:00:00"));
  arrange->arrangeView()->tableViewMain()->layoutIfNeeded();
  // This row opens the contact picker, as the check on `pickers` confirms. The table was laid out
  // just before so that the row exists.
  ASSERT_TRUE(driver.select(arrange->arrangeView()->tableViewMain(), 2, 0));
  driver.wait(1);
  ASSERT_FALSE(pickers.empty());
  pickers.back()->commit({{std::string("张三"), std::string("13900000001"), std::nullopt}});
  // Returns to the arrange page, whose invite button is tapped next.
  navigation->popViewController(false);
  window->layoutIfNeeded();

  ASSERT_TRUE(driver.tap(arrange->btnMeetingInvite()));
  // The reply reaches the page in real time; the page leaves a second after it, on the test's clock.
  ASSERT_TRUE(waitFor([&] { return arrange->hud() && arrange->hud()->detailsLabelText() == "会议安排成功"; }));
  // Still on the page: nothing is loaded until the schedule shows.
  EXPECT_EQ(listRequests().size(), 1u);
  // Just past the one second that the page stays after its success message.
  driver.wait(1.1);
  ASSERT_EQ(navigation->topViewController(), schedule);
  // Waits for the rows and not for the request, because the request is sent before its reply can
  // fill the list. The request count is printed if this fails.
  ASSERT_TRUE(waitFor([&] { return rowTitles().size() == 3; })) << listRequests().size();
  auto titles = rowTitles();
  // The order of the rows is not under test. The expected titles below are written in byte order,
  // which is what the sort gives.
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"周会", "新会", "评审"}));
  const auto again = listRequests();
  ASSERT_EQ(again.size(), 2u);
  // An equal request means that the same date range was loaded again.
  EXPECT_EQ(again[1], loads[0]);
}

TEST_F(TCMeetingArrangeMentViewControllerTest, TappingARowPushesItsInformationScreen) {
  open();
  ASSERT_TRUE(driver.select(table(), 0, 1));
  driver.wait(1);
  auto info = topInfo();
  ASSERT_TRUE(info);
  // The pushed screen is the very object the schedule holds for previews, not a second copy.
  EXPECT_EQ(info, schedule->peekViewController());
  EXPECT_EQ(info->meetingInfo().conferenceTitle().str(), "评审");
  EXPECT_TRUE(info->hidesBottomBarWhenPushed());
}

TEST_F(TCMeetingArrangeMentViewControllerTest, FirmPressesPreviewOnlyWithForceTouchFromVersionNine) {
  struct Case {
    bool available;
    const char* version;
    bool registered;
  };
  // Versions have to be compared as numbers: as text, "10.3" would sort before "9" and lose its
  // previews. An empty version counts as too old.
  const std::vector<Case> cases = {{false, "10.3", false}, {true, "8.4", false}, {true, "9", true}, {true, "10.3", true},
                                   {true, "", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + (c.available ? " force" : " plain"));
    forceTouch(c.available, c.version);
    // Opened anew for each case, because registration happens on opening.
    open();
    EXPECT_EQ(schedule->previewingContexts().size(), c.registered ? 1u : 0u);
    if (c.registered) {
      // The table is the source view, so preview locations are given in the table's coordinates.
      EXPECT_EQ(schedule->previewingContexts()[0]->sourceView(), table());
    }
  }
}

TEST_F(TCMeetingArrangeMentViewControllerTest, APressOnARowPreviewsAndACommitPushes) {
  forceTouch(true, "9.0");
  open();
  auto preview = std::dynamic_pointer_cast<TCMeetingInfoViewController>(driver.forcePress(row(1)));
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->meetingInfo().conferenceTitle().str(), "评审");
  EXPECT_EQ(preview, schedule->peekViewController());
  EXPECT_EQ(navigation->viewControllers().size(), 1u);  // only previewed
  ASSERT_TRUE(driver.commitPreview());
  driver.wait(1);
  // Committing pushes the previewed object itself, so the screen is not built a second time.
  EXPECT_EQ(topInfo(), preview);
  EXPECT_TRUE(preview->hidesBottomBarWhenPushed());
  navigation->popViewController(false);
  layout();

  // Below the last row, on the calendar: no preview, and nothing pushed.
  const auto last = table()->rectForRowAtIndexPath({0, 1});
  // Row 1 is the last of the two meetings, and the point lies 20 points below its bottom edge,
  // still inside the table but on no row.
  EXPECT_FALSE(driver.forcePress(table(), platform::Point{200, last.maxY() + 20}));
  EXPECT_FALSE(driver.forcePress(list()->calendarView()->calendarMenuView()));
  // No press above left a preview pending, so there is nothing to commit.
  EXPECT_FALSE(driver.commitPreview());
  EXPECT_EQ(navigation->viewControllers().size(), 1u);

  // While an information screen is presented by this one: none.
  ASSERT_TRUE(schedule->presentViewController(std::make_shared<TCMeetingInfoViewController>(), false));
  // Asked directly, with the origin of the first row. That point would normally give a preview, so
  // the null can only come from the presented screen.
  auto previews = schedule->previewingContextViewControllerForLocation(*schedule->previewingContexts()[0],
                                                                       table()->rectForRowAtIndexPath({0, 0}).origin);
  EXPECT_FALSE(previews);
}

TEST_F(TCMeetingArrangeMentViewControllerTest, WithoutForceTouchAFirmPressIsATap) {
  forceTouch(false, "10.3");
  open();
  // No preview comes back, and the press goes on to select the row as a tap would.
  EXPECT_FALSE(driver.forcePress(row(0)));
  driver.wait(1);
  auto info = topInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->meetingInfo().conferenceTitle().str(), "周会");
}

TEST_F(TCMeetingArrangeMentViewControllerTest, TheEntryRegistersTheScreenByItsClassName) {
  // What the application's entry does at start-up.
  TCScreenRegistry::registerScreen("TCMeetingArrangeMentViewController",
                                   [] { return std::make_shared<TCMeetingArrangeMentViewController>(); });
  auto made = TCScreenRegistry::makeScreen("TCMeetingArrangeMentViewController");
  EXPECT_TRUE(std::dynamic_pointer_cast<TCMeetingArrangeMentViewController>(made));
  // Puts an empty factory over the name, so the registration does not carry over into later tests.
  TCScreenRegistry::registerScreen("TCMeetingArrangeMentViewController", {});
}

}  // namespace
