#include "app/meetings/TCArrangeViewController.h"

#include "app/meetings/TCMeetingInvitation.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/text_field.h"
#include "tests/app/meetings/MeetingBackend.h"
#include "tests/app/meetings/MeetingScreenFixture.h"
#include "tests/support/hang_deadline.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Contacts = std::vector<MeetingContact>;

// The arrange page pushed over a schedule stand-in, the fake service behind the invitation
// side, and a picker that records how it was opened.
class TCArrangeViewControllerTest : public MeetingScreenFixture, protected meetingtest::MeetingBackend {
 protected:
  // The service and the recording picker are in place before the page is created, so it finds them
  // from the start. The final layout gives the views the frames that the tests compare.
  void SetUp() override {
    MeetingScreenFixture::SetUp();
    start(confserver::RestAccount{});
    installRecordingPicker();
    arrange = std::make_shared<TCArrangeViewController>();
    navigation = std::make_shared<platform::NavigationController>(std::make_shared<TCBaseViewController>());
    window->setRootViewController(navigation);
    navigation->pushViewController(arrange, false);
    window->layoutIfNeeded();
  }
  void TearDown() override {
    stop();
    MeetingScreenFixture::TearDown();
  }

  std::shared_ptr<platform::Button> send() { return arrange->btnMeetingInvite(); }
  std::string count() { return arrange->arrangeView()->labelMemberCount()->text(); }
  // Taps the invitee row; the picker it opened.
  std::shared_ptr<meetingtest::PickerScreen> openPicker() {
    auto table = arrange->arrangeView()->tableViewMain();
    table->layoutIfNeeded();
    // The count taken before the tap tells a new picker from one left by an earlier opening. Null
    // comes back unless exactly one was added and it is now on top, so tests assert the result
    // before using it.
    const auto before = pickers.size();
    if (!driver.select(table, 2, 0)) return nullptr;
    driver.wait(1);
    if (pickers.size() != before + 1 || navigation->topViewController() != pickers.back()) return nullptr;
    return pickers.back();
  }
  void leavePicker() {
    // Leaves as Back does, without a commit; a test that wants one calls it beforehand.
    navigation->popViewController(false);
    window->layoutIfNeeded();
  }
  std::vector<json> reserved() const { return requestBodies("/rest/conference/conference/reservConference"); }
  std::vector<json> requestBodies(const std::string& path) const {
    std::vector<json> bodies;
    for (const auto& r : server->requestsTo(path)) bodies.push_back(r.json());
    return bodies;
  }

  std::shared_ptr<TCArrangeViewController> arrange;
  std::shared_ptr<platform::NavigationController> navigation;
};

// The second contact has no email and the third no mobile, so a request with both shows how each
// missing part is sent.
const MeetingContact kZhang{"张三", "13900000001", "z@t"};
const MeetingContact kLi{"李四", "13900000002", std::nullopt};
const MeetingContact kWang{"王五", std::nullopt, "w5@t"};

TEST_F(TCArrangeViewControllerTest, SendStaysDisabledUntilASubjectIsTyped) {
  EXPECT_EQ(arrange->title(), "安排会议");
  EXPECT_FALSE(send()->isEnabled());
  EXPECT_EQ(send()->backgroundColor(), platform::Color::rgb(207, 215, 227));
  EXPECT_FALSE(driver.tap(send()));

  ASSERT_TRUE(driver.type(arrange->arrangeView()->textFieldID(), "a"));
  EXPECT_TRUE(send()->isEnabled());
  EXPECT_EQ(send()->backgroundColor(), TCThemeHelper::sharedGTThemeHelper().getAppMainColor());
  // The backspace empties the field again, which shows that the button follows the text both ways
  // and is not switched on for good by the first character.
  ASSERT_TRUE(driver.type(arrange->arrangeView()->textFieldID(), "\b"));
  EXPECT_FALSE(send()->isEnabled());
  // The button sits 30 pt above the bottom, 90 % wide, below the form.
  EXPECT_EQ(send()->frame(), platform::Rect(18.75, 667 - 30 - 44, 337.5, 44));
  EXPECT_EQ(arrange->arrangeView()->frame().maxY(), send()->frame().minY());
}

// The subject is filled in so that the missing invitees are the only thing in the way. No HUD and
// no request means that the check comes before anything is submitted.
TEST_F(TCArrangeViewControllerTest, WithoutInviteesSendingAsksForThemAndSendsNothing) {
  ASSERT_TRUE(driver.type(arrange->arrangeView()->textFieldID(), "周会"));
  ASSERT_TRUE(driver.tap(send()));
  driver.wait(1);
  auto alert = driver.alert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->alertTitle(), "提示");
  EXPECT_EQ(alert->message(), "请输入参会人信息");
  ASSERT_EQ(alert->actions().size(), 1u);
  EXPECT_EQ(alert->actions()[0]->title(), "确定");
  EXPECT_EQ(platform::ProgressHUD::HUDForView(*window), nullptr);
  EXPECT_TRUE(reserved().empty());
  EXPECT_EQ(navigation->viewControllers().size(), 2u);
}

// The invitee row opens the picker on what was chosen so far: ticks made there stay chosen
// when it is left by Back (the count shown follows commits only), and the meeting is created
// with them.
TEST_F(TCArrangeViewControllerTest, TicksStayChosenAfterBackAndTheMeetingIsCreatedWithThem) {
  ASSERT_TRUE(driver.type(arrange->arrangeView()->textFieldID(), "周会"));
  EXPECT_EQ(count(), "共0人");

  auto first = openPicker();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->seed, Contacts{});
  ASSERT_TRUE(first->changed);
  // Each call passes the full selection and not the latest tick, so the second call replaces the
  // first and leaves both contacts chosen.
  first->changed({kZhang});
  first->changed({kZhang, kLi});
  leavePicker();
  EXPECT_EQ(count(), "共0人");
  EXPECT_EQ(arrange->selectedContacts(), (Contacts{kZhang, kLi}));

  // Opened again, it shows the ticks; this time a commit sets the count.
  auto second = openPicker();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->seed, (Contacts{kZhang, kLi}));
  // The tick change drops the first contact and the commit then sets the final pair. The count
  // goes from 0 to 2 by the commit alone.
  second->changed({kLi});
  second->commit({kLi, kWang});
  leavePicker();
  EXPECT_EQ(count(), "共2人");

  ASSERT_TRUE(driver.tap(send()));
  auto hud = platform::ProgressHUD::HUDForView(*window);
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->labelText(), "提交中");
  // The reply arrives through the shared main loop, so that loop has to run until the HUD reports
  // success.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return hud->detailsLabelText() == "会议安排成功"; }, duvtest::kHangDeadline));
  const auto bodies = reserved();
  ASSERT_EQ(bodies.size(), 1u);
  // A new meeting must go to the reserving path only, never to the one that updates an existing
  // meeting.
  EXPECT_TRUE(requestBodies("/rest/conference/conference/updateReservConference").empty());
  // The start follows from the pinned clock: now is 08:00 and the untouched form sends 08:05. A
  // missing email or mobile is sent as "" with its key present, and only the committed pair is
  // listed, without the first contact ticked earlier.
  const json expected =
      arrangeBody("周会", "60", "2017-03-01T08:05:00",
                  json::array({{{"mobile", "13900000002"}, {"name", "李四"}, {"email", ""}},
                               {{"mobile", ""}, {"name", "王五"}, {"email", "w5@t"}}}),
                  "10001", "");
  EXPECT_EQ(bodies[0], expected);

  // A second later the page leaves; the schedule under it stays.
  advance(0.9);
  EXPECT_EQ(navigation->viewControllers().size(), 2u);
  // 0.9 and 0.2 make 1.1 seconds, just past the one-second delay; the check before this step shows
  // that the page does not leave early.
  advance(0.2);
  driver.wait(1);
  EXPECT_EQ(navigation->viewControllers().size(), 1u);
}

TEST_F(TCArrangeViewControllerTest, AFailedReservationShowsTheRecordAndKeepsThePage) {
  server->reply("POST", "/rest/conference/conference/reservConference", confserver::Reply::json({{"status", 50504}}));
  ASSERT_TRUE(driver.type(arrange->arrangeView()->textFieldID(), "周会"));
  auto picker = openPicker();
  ASSERT_TRUE(picker);
  picker->commit({kZhang});
  leavePicker();
  ASSERT_TRUE(driver.tap(send()));
  auto hud = platform::ProgressHUD::HUDForView(*window);
  ASSERT_TRUE(hud);
  // The HUD counts as gone whether it was hidden or taken out of its parent.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return hud->superview() == nullptr || hud->isHidden(); }, duvtest::kHangDeadline));
  advance(0.5);
  EXPECT_NE(driver.findByText("安排会议失败，请重新尝试！"), nullptr);
  // This is well past the second after which a successful reservation closes the page, so a page
  // still there has really stayed. The contacts and the enabled button let the user send again at
  // once.
  advance(2);
  EXPECT_EQ(navigation->viewControllers().size(), 2u);
  EXPECT_EQ(arrange->selectedContacts(), Contacts{kZhang});
  EXPECT_TRUE(send()->isEnabled());
}

}  // namespace
