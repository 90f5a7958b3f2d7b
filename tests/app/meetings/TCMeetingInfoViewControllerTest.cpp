/*
 * Shows the meeting information screen over a root screen and checks its rows, buttons, sharing
 * and deletion against a fake backend. The same meeting is given to the screen and to the server's
 * account, so a deletion finds a record to remove. Deleting runs from the alert through a progress
 * HUD on the window to the request, and on success a delayed return to the root follows. Replies
 * arrive in real time and are awaited with waitFor, while that delay runs on the test's clock and
 * is stepped with advance.
 */
#include "app/meetings/TCMeetingInfoViewController.h"

#include "app/meetings/TCArrangeService.h"
#include "app/meetings/TCEditInviteMeetingViewController.h"
#include "app/meetings/TCMeetingInfoCell.h"
#include "app/uikit/TCIconSheetViewController.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/table_view_cell.h"
#include "tests/app/meetings/MeetingBackend.h"
#include "tests/app/meetings/MeetingScreenFixture.h"
#include "tests/support/hang_deadline.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Only isHost varies, since it decides whether the edit and delete buttons are enabled. The
// attendee list holds a stray string that must be skipped, and a second person without an email,
// who must come out with none.
json weeklyMeeting(int isHost) {
  return {{"conferenceId", 5001},
          {"conferenceTitle", "周会"},
          {"creatorAccount", "host@tvbox.example"},
          {"startTime", "2017-03-02 09:05:00"},
          {"endTime", "2017-03-02 10:35:00"},
          {"isHost", isHost},
          {"pcode1", "887766"},
          {"pcode2", "112233"},
          {"userName", "主持人"},
          {"attendeeList", json::array({{{"name", "张三"}, {"mobile", "13900000001"}, {"email", "z@tvbox.example"}},
                                        "not an invitee",
                                        {{"name", "李四"}, {"mobile", "13900000002"}, {"countryNum", "86"}}})}};
}

class TCMeetingInfoViewControllerTest : public MeetingScreenFixture, protected meetingtest::MeetingBackend {
 protected:
  void SetUp() override {
    MeetingScreenFixture::SetUp();
    confserver::RestAccount account;
    account.meetings = std::vector<json>{weeklyMeeting(1)};
    // The backend starts after the base fixture is up and is stopped before that is torn down.
    start(account);
  }
  void TearDown() override {
    stop();
    MeetingScreenFixture::TearDown();
  }
  // The information screen pushed over a root screen, shown.
  std::shared_ptr<TCMeetingInfoViewController> show(int isHost) {
    auto info = std::make_shared<TCMeetingInfoViewController>();
    // Dereferenced unchecked, as this dictionary is known to read as a meeting.
    info->setMeetingInfo(*TCMeetingInfo::fromDictionary(weeklyMeeting(isHost)));
    // A plain controller lies underneath, so a return to the root shows as the stack shrinking
    // from two to one.
    navigation = std::make_shared<platform::NavigationController>(std::make_shared<TCBaseViewController>());
    window->setRootViewController(navigation);
    navigation->pushViewController(info, false);
    window->layoutIfNeeded();
    // The window's layout gives the table its size, and the table then needs its own pass to
    // create the cells that tests look up.
    info->tableViewMain()->layoutIfNeeded();
    return info;
  }
  template <class Pred>
  bool waitFor(Pred pred) {
    return platform::MainLoop::shared().runUntil(pred, duvtest::kHangDeadline);
  }
  // The delete progress is shown on the window and not on the screen's own view. Null when none is
  // up.
  std::shared_ptr<platform::ProgressHUD> hudOnWindow() { return platform::ProgressHUD::HUDForView(*window); }

  std::shared_ptr<platform::NavigationController> navigation;
};

TEST_F(TCMeetingInfoViewControllerTest, RowsHeaderStripAndButtons) {
  auto info = show(0);
  EXPECT_EQ(info->title(), "会议详情");
  auto table = info->tableViewMain();
  // The host row shows creatorAccount and not userName. The start time appears as it was received.
  const std::vector<std::string> rows = {"周会", "主持人:host@tvbox.example", "2017-03-02 09:05:00",
                                         "主持人密码:887766", "参会人密码:112233"};
  ASSERT_EQ(table->numberOfRowsInSection(0), 5);
  for (int r = 0; r < 5; ++r) {
    SCOPED_TRACE(r);
    auto cell = std::dynamic_pointer_cast<TCMeetingInfoCell>(table->cellForRowAtIndexPath({0, r}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->labelName()->text(), rows[r]);
    EXPECT_TRUE(cell->imgViewAvatar()->isHidden());
    EXPECT_EQ(table->rectForRowAtIndexPath({0, r}).height(), 54);
    // An inset as wide as the table pushes the separator line out of sight.
    EXPECT_GE(cell->separatorInset().left, table->bounds().width());
  }
  EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}).height(), 60);
  // Two, not three: the string in the attendee list is not counted.
  EXPECT_EQ(info->tableViewTitleForHeaderInSection(*table, 1), "参会人(2)");
  const std::vector<MeetingContact> strip = {{"张三", "13900000001", "z@tvbox.example"},
                                             {"李四", "13900000002", std::nullopt}};
  EXPECT_EQ(info->arrMember(), strip);
  EXPECT_EQ(info->chosedContactView()->superview(), table->cellForRowAtIndexPath({1, 0})->contentView().get());

  // Not the host: share only; both preview actions still offered.
  EXPECT_FALSE(info->btnEdit()->isEnabled());
  EXPECT_FALSE(info->btnDel()->isEnabled());
  EXPECT_TRUE(info->btnShare()->isEnabled());
  EXPECT_TRUE(info->btnEnterMeeting()->isEnabled());
  // The driver reports false for a disabled button, so no deletion is started.
  EXPECT_FALSE(driver.tap(info->btnDel()));
  const auto actions = info->previewActionItems();
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].title, "编辑会议");
  EXPECT_EQ(actions[1].title, "立即入会");
  EXPECT_EQ(actions[1].style, TCMeetingInfoViewController::PreviewAction::Style::Destructive);
  // The edit action is run directly and still opens the edit screen for someone who is not the
  // host.
  actions[0].handler();
  driver.wait(1);
  EXPECT_NE(std::dynamic_pointer_cast<TCEditInviteMeetingViewController>(navigation->viewControllers().back()), nullptr);
  // The tool bar's three buttons sit in the bottom 45 pt.
  EXPECT_EQ(info->viewTool()->frame().height(), 45);
  EXPECT_EQ(info->viewTool()->frame().maxY(), info->view()->bounds().height());
}

TEST_F(TCMeetingInfoViewControllerTest, ACellReusedForAnotherRowTakesThatRowsLook) {
  const auto& theme = TCThemeHelper::sharedGTThemeHelper();
  TCMeetingInfoCell cell("CellIdentifier");
  // The title row comes between two plain ones, so the single cell has to take on the larger font
  // and then give it up again.
  for (const std::int64_t id : {1, 0, 2}) {
    SCOPED_TRACE(id);
    cell.setupCellWithData(MenuItem(nullptr, "row", 0, id));
    const bool title = id == 0;
    EXPECT_EQ(cell.labelName()->font(), platform::Font::systemFontOfSize(title ? 18 : 14));
    EXPECT_EQ(cell.labelName()->textColor(), title ? theme.getFontColorBlack() : theme.getFontValueColor());
  }
}

TEST_F(TCMeetingInfoViewControllerTest, ShareSheetOffersTheInstalledSharersAndSendsTheAttendeePasscode) {
  struct Case {
    bool wx, qq;
    std::vector<std::string> titles;
  };
  // Mail is offered in all three cases and comes last, while WeChat and QQ appear only when
  // installed.
  const std::vector<Case> cases = {{false, false, {"邮箱"}}, {true, false, {"微信", "邮箱"}},
                                   {true, true, {"微信", "QQ", "邮箱"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.titles.size());
    wxInstalled = c.wx;
    qqInstalled = c.qq;
    // Each case expects exactly one share, so those of the case before are cleared.
    shares.clear();
    auto info = show(1);
    ASSERT_TRUE(driver.tap(info->btnShare()));
    driver.wait(1);
    // The sheet is presented by the navigation controller, which hands out a raw pointer. It is
    // turned into a shared one for the cast, with null passed through.
    auto* presented = navigation->presentedViewController();
    auto sheet = std::dynamic_pointer_cast<TCIconSheetViewController>(presented ? presented->shared_from_this() : nullptr);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->sheetTitle(), "选择邀请平台");
    std::vector<std::string> titles;
    for (const auto& a : sheet->actions()) titles.push_back(a->title());
    EXPECT_EQ(titles, c.titles);
    // The last entry is chosen.
    sheet->collectionView()->layoutIfNeeded();
    // The last entry is mail in each case, so this checks that the tapped position leads to the
    // right sharer.
    ASSERT_TRUE(driver.tap(sheet->collectionView()->cellForItemAtIndexPath({0, static_cast<int>(titles.size()) - 1})));
    driver.wait(1);
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0].via, titles.back());
    const auto& s = shares[0].share;
    EXPECT_EQ(s.title, "周会");
    EXPECT_EQ(s.name, "host@tvbox.example");
    // The attendees' passcode. The host's own 887766 must not go out in an invitation.
    EXPECT_EQ(s.pcode2, "112233");
    // Date and weekday come from the start time, followed by start and end without seconds:
    // 09:05:00 and 10:35:00 give (09:05-10:35).
    EXPECT_EQ(s.time, "2017年03月02日 周四(09:05-10:35)");
    EXPECT_EQ(s.confId, "5001");
  }
}

TEST_F(TCMeetingInfoViewControllerTest, ShareTimeIsEmptyWhenADateDoesNotRead) {
  // The start lacks its seconds and so does not parse. One unreadable date empties the whole text,
  // even though the end is fine.
  auto info = TCMeetingInfo::fromDictionary({{"startTime", "2017-03-02 09:05"}, {"endTime", "2017-03-02 10:35:00"}});
  EXPECT_EQ(TCMeetingInfoViewController::shareTimeText(*info), "");
  info->setStartTime("2017-03-02 09:05:00");
  EXPECT_EQ(TCMeetingInfoViewController::shareTimeText(*info), "2017年03月02日 周四(09:05-10:35)");
}

TEST_F(TCMeetingInfoViewControllerTest, DeleteConfirmedRemovesTheMeetingAndReturnsToTheRoot) {
  auto info = show(1);
  ASSERT_TRUE(driver.tap(info->btnDel()));
  ASSERT_TRUE(driver.alert());
  EXPECT_EQ(driver.alert()->message(), "确定删除会议吗？");
  ASSERT_TRUE(driver.choose("取消"));
  driver.wait(1);
  // Cancelling must leave no trace: no progress display and no request.
  EXPECT_EQ(hudOnWindow(), nullptr);
  EXPECT_TRUE(server->requestsTo("/rest/conference/conference/cancelReservConference").empty());

  ASSERT_TRUE(driver.tap(info->btnDel()));
  ASSERT_TRUE(driver.choose("确认"));
  // Held on to, because the same HUD changes from the progress text to the success message.
  auto hud = hudOnWindow();
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->labelText(), "正在删除会议...");
  ASSERT_TRUE(waitFor([&] { return hud->detailsLabelText() == "会议删除成功"; }));
  // Both ids are sent as strings, although the meeting's own id is a number, and endDate is the
  // meeting's end time unchanged.
  EXPECT_EQ(server->requestsTo("/rest/conference/conference/cancelReservConference").at(0).json(),
            (json{{"userId", "10001"}, {"conferenceId", "5001"}, {"endDate", "2017-03-02 10:35:00"}}));
  // The return is due one second after success: at 0.9 the screen is still there, and at 1.1 it is
  // leaving. The wait after that lets the transition finish.
  advance(0.9);
  EXPECT_EQ(navigation->viewControllers().size(), 2u);
  advance(0.2);
  driver.wait(1);
  EXPECT_EQ(navigation->viewControllers().size(), 1u);
  EXPECT_EQ(hudOnWindow(), nullptr);

  // The fake's next day list no longer holds the meeting.
  bool done = false;
  json days;
  TCArrangeService::sharedArrangeService()->requestMeetingArrangeUserIdStartTimeEndTimeOkBlockNgBlock(
      "10001", at("2017-03-01 00:00:00"), at("2017-03-03 00:00:00"),
      [&](const json& d) {
        days = d;
        done = true;
      },
      [&](const FailureRecord&) { done = true; });
  ASSERT_TRUE(waitFor([&] { return done; }));
  EXPECT_FALSE(days.contains("2017-03-02"));
}

TEST_F(TCMeetingInfoViewControllerTest, AFailedDeleteShowsTheRecordAndTheScreenStays) {
  // Overrides the fake's own handling, which would delete the meeting successfully.
  server->reply("POST", "/rest/conference/conference/cancelReservConference",
                confserver::Reply::json({{"status", 50902}}));
  auto info = show(1);
  ASSERT_TRUE(driver.tap(info->btnDel()));
  ASSERT_TRUE(driver.choose("确认"));
  auto deleting = hudOnWindow();
  // Either removal from its parent or hiding counts as gone.
  ASSERT_TRUE(waitFor([&] { return deleting->superview() == nullptr || deleting->isHidden(); }));
  advance(0.5);
  EXPECT_NE(driver.findByText("要取消的会议不存在"), nullptr);
  // Four seconds in all, well past the moment when a successful deletion would have left the
  // screen.
  advance(3.5);
  EXPECT_EQ(navigation->viewControllers().size(), 2u);
  EXPECT_TRUE(driver.tap(info->btnShare()));  // still usable
}

TEST_F(TCMeetingInfoViewControllerTest, ADelayedPopAfterTheScreenHasGoneDoesNothing) {
  auto info = show(1);
  ASSERT_TRUE(driver.tap(info->btnDel()));
  ASSERT_TRUE(driver.choose("确认"));
  auto hud = hudOnWindow();
  ASSERT_TRUE(waitFor([&] { return hud->detailsLabelText() == "会议删除成功"; }));
  std::weak_ptr<platform::ViewController> gone = info;
  // Replacing the stack drops the navigation's reference. Two controllers are put in, so a stray
  // return to the root would show as a count of one.
  navigation->setViewControllers({std::make_shared<TCBaseViewController>(), std::make_shared<TCBaseViewController>()},
                                 false);
  info.reset();
  advance(1.5);
  // Once the stack and the test have let go, nothing else may own the screen, and the pending
  // delayed return counts as well.
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(navigation->viewControllers().size(), 2u);
}

}  // namespace
