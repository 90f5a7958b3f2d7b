/*
 * Runs the meeting editing screen against a fake conference server, from the prefilled form to the
 * update request and the return to the root screen. The fixture gives the server and the screen
 * the same meeting, so an update of it is accepted, and a recording picker stands in for the
 * contact picker. Tests change the form or commit invitees, tap the send button, then run the main
 * loop until the reply has arrived. Delays after that are stepped by advance(), while animations
 * are given time with driver.wait().
 */
#include "app/meetings/TCEditInviteMeetingViewController.h"

#include "app/meetings/TCMeetingInvitation.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/renderer.h"
#include "platform/ui/text_field.h"
#include "tests/app/meetings/MeetingBackend.h"
#include "tests/app/meetings/MeetingScreenFixture.h"
#include "tests/support/hang_deadline.h"
#include "tests/support/pixels.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The start and end are 90 minutes apart. The 7 among the attendees is not a person and is
// skipped, so the form counts two; the second has no email, which tests the empty value in the
// request.
const json kMeeting = {{"conferenceId", "5001"},
                       {"conferenceTitle", "周会"},
                       {"creatorAccount", "host@tvbox.example"},
                       {"startTime", "2017-03-02 09:05:00"},
                       {"endTime", "2017-03-02 10:35:00"},
                       {"isHost", 1},
                       {"pcode1", "887766"},
                       {"pcode2", "112233"},
                       {"attendeeList", json::array({{{"name", "张三"}, {"mobile", "13900000001"}, {"email", "z@t"}},
                                                     7,
                                                     {{"name", "李四"}, {"mobile", "13900000002"}}})}};

class TCEditInviteMeetingViewControllerTest : public MeetingScreenFixture, protected meetingtest::MeetingBackend {
 protected:
  void SetUp() override {
    MeetingScreenFixture::SetUp();
    // The server has to know meeting 5001 before it starts, or the update would be answered as for
    // an unknown meeting.
    confserver::RestAccount account;
    account.meetings = std::vector<json>{kMeeting};
    start(account);
    installRecordingPicker();
    edit = std::make_shared<TCEditInviteMeetingViewController>();
    edit->setIsRestart(false);
    // Set before the push, so that the form is filled from the meeting when the screen is first
    // laid out.
    edit->setMeetingInfo(*TCMeetingInfo::fromDictionary(kMeeting));
    navigation = std::make_shared<platform::NavigationController>(std::make_shared<TCBaseViewController>());
    window->setRootViewController(navigation);
    navigation->pushViewController(edit, false);
    window->layoutIfNeeded();
  }
  void TearDown() override {
    stop();
    MeetingScreenFixture::TearDown();
  }
  std::shared_ptr<platform::Button> send() { return edit->btnMeetingInvite(); }

  std::shared_ptr<TCEditInviteMeetingViewController> edit;
  std::shared_ptr<platform::NavigationController> navigation;
};

TEST_F(TCEditInviteMeetingViewControllerTest, PrefilledFromTheMeeting) {
  EXPECT_EQ(edit->title(), "编辑会议");
  auto form = edit->arrangeView();
  EXPECT_EQ(form->textFieldID()->text(), "周会");
  EXPECT_EQ(form->startTime(), at("2017-03-02 09:05:00"));
  EXPECT_EQ(form->timeDuration(), 90 * 60);
  EXPECT_EQ(form->labelDuration()->text(), "1小时30分钟");
  EXPECT_EQ(form->labelMemberCount()->text(), "共2人");
  EXPECT_TRUE(send()->isEnabled());
  EXPECT_EQ(send()->titleForState(platform::ControlState::Normal), "发送会议更新");

  // One backspace removes one whole character, so two empty the subject 周会, and an empty subject
  // cannot be sent.
  ASSERT_TRUE(driver.type(form->textFieldID(), "\b\b"));
  EXPECT_FALSE(send()->isEnabled());
  ASSERT_TRUE(driver.type(form->textFieldID(), "x"));
  EXPECT_TRUE(send()->isEnabled());
}

// The subject's clear button shows while it is edited, empties it, and the update can no
// longer be sent: the field's editing-changed action ran.
TEST_F(TCEditInviteMeetingViewControllerTest, ClearingTheSubjectByItsButtonDisablesTheUpdate) {
  // An opaque bar, as the signed-in side's theme gives: the subject's row shows below it.
  navigation->navigationBar()->setTranslucent(false);
  window->layoutIfNeeded();
  auto subject = edit->arrangeView()->textFieldID();
  // Counts the pixels in the clear button's colour within its rectangle, on a rendering of the
  // whole window at scale 2. Anything that covers the button, such as a bar, therefore lowers the
  // count.
  const auto disc = [&] {
    window->layoutIfNeeded();
    return duvtest::countLike(platform::render(*window, 2),
                              subject->convertRectToView(subject->clearButtonRect(), nullptr), 2,
                              platform::TextField::clearButtonColor());
  };
  EXPECT_EQ(disc(), 0) << "not while the subject is not being edited";
  ASSERT_TRUE(driver.tap(subject));
  EXPECT_GT(disc(), 300);
  const platform::Rect button = subject->clearButtonRect();
  ASSERT_TRUE(driver.tapAt(subject, {button.midX(), button.midY()}));
  EXPECT_EQ(subject->text(), "");
  EXPECT_FALSE(send()->isEnabled());
  EXPECT_EQ(disc(), 0);
}

TEST_F(TCEditInviteMeetingViewControllerTest, UnreadableDatesLeaveThePickerDefaults) {
  struct Case {
    const char* start;
    const char* end;
    platform::Date startTime;
    double length;
  };
  // A start without seconds cannot be read, so start and length both keep their defaults although
  // the end is valid. With a readable start and an empty end, or an end five minutes before the
  // start, the start is taken and the length stays at 3600 seconds.
  const std::vector<Case> cases = {
      {"2017-03-02 09:05", "2017-03-02 10:35:00", at("2017-03-01 08:05:00"), 3600},
      {"2017-03-02 09:05:00", "", at("2017-03-02 09:05:00"), 3600},
      {"2017-03-02 09:05:00", "2017-03-02 09:00:00", at("2017-03-02 09:05:00"), 3600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " / " + c.end);
    json meeting = kMeeting;
    meeting["startTime"] = c.start;
    meeting["endTime"] = c.end;
    auto screen = std::make_shared<TCEditInviteMeetingViewController>();
    screen->setMeetingInfo(*TCMeetingInfo::fromDictionary(meeting));
    navigation->pushViewController(screen, false);
    window->layoutIfNeeded();
    EXPECT_EQ(screen->arrangeView()->startTime(), c.startTime);
    EXPECT_EQ(screen->arrangeView()->timeDuration(), c.length);
  }
}

TEST_F(TCEditInviteMeetingViewControllerTest, SendingPostsTheUpdateAndReturnsToTheRoot) {
  ASSERT_TRUE(driver.tap(send()));
  auto hud = platform::ProgressHUD::HUDForView(*window);
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->labelText(), "提交中");
  // The same HUD changes from progress to success, so the pointer taken right after the tap can be
  // watched until the reply comes.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return hud->detailsLabelText() == "会议编辑成功"; }, duvtest::kHangDeadline));
  const auto body = server->requestsTo("/rest/conference/conference/updateReservConference").at(0).json();
  // The length is sent as text in minutes, the start with a T between date and time, and a missing
  // email as empty text. The id goes out as the number 5001 although the meeting holds it as text.
  json expected = arrangeBody("周会", "90", "2017-03-02T09:05:00",
                              json::array({{{"mobile", "13900000001"}, {"name", "张三"}, {"email", "z@t"}},
                                           {{"mobile", "13900000002"}, {"name", "李四"}, {"email", ""}}}),
                              "10001", "1");
  expected["conferenceId"] = 5001;
  EXPECT_EQ(body, expected);
  // Brackets the delay before the screen closes: still there after 0.9 seconds, gone once 1.1 have
  // passed. The wait after that lets the pop animation end.
  advance(0.9);
  EXPECT_EQ(navigation->viewControllers().size(), 2u);
  advance(0.2);
  driver.wait(1);
  EXPECT_EQ(navigation->viewControllers().size(), 1u);
}

TEST_F(TCEditInviteMeetingViewControllerTest, PickerStartsFromTheStoredInviteesAndTheLastChoiceIsSent) {
  const std::vector<MeetingContact> stored = {{"张三", "13900000001", "z@t"}, {"李四", "13900000002", std::nullopt}};
  auto table = edit->arrangeView()->tableViewMain();
  // The second round shows that the picker is seeded with the meeting's stored invitees again, not
  // with the first round's choice, and that a later commit replaces the earlier one instead of
  // adding to it.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    table->layoutIfNeeded();
    ASSERT_TRUE(driver.select(table, 2, 0));
    driver.wait(1);
    ASSERT_EQ(pickers.size(), static_cast<std::size_t>(round + 1));
    EXPECT_EQ(pickers.back()->seed, stored);
    // Ticks alone change nothing here: only a commit does.
    EXPECT_FALSE(pickers.back()->changed);
    std::vector<MeetingContact> chosen = {{"王五", "13900000003", std::nullopt}};
    if (round == 1) chosen.push_back({"赵六", std::nullopt, "z6@t"});
    pickers.back()->commit(chosen);
    navigation->popViewController(false);
    window->layoutIfNeeded();
    EXPECT_EQ(edit->arrangeView()->labelMemberCount()->text(), round == 0 ? "共1人" : "共2人");
  }
  ASSERT_TRUE(driver.tap(send()));
  ASSERT_TRUE(platform::MainLoop::shared().runUntil(
      [&] { return !server->requestsTo("/rest/conference/conference/updateReservConference").empty(); }, duvtest::kHangDeadline));
  // Only the second round's two people are sent. Neither 张三 and 李四 from the meeting nor a second
  // copy of 王五 appears, and a missing mobile or email becomes empty text.
  EXPECT_EQ(server->requestsTo("/rest/conference/conference/updateReservConference").at(0).json()["inviteeList"],
            (json::array({{{"mobile", "13900000003"}, {"name", "王五"}, {"email", ""}},
                          {{"mobile", ""}, {"name", "赵六"}, {"email", "z6@t"}}})));
}

TEST_F(TCEditInviteMeetingViewControllerTest, AFailedUpdateShowsTheRecordAndKeepsTheValues) {
  json meeting = kMeeting;
  meeting["conferenceId"] = "9999";  // unknown to the fake: 50805
  // Replaces the meeting after the form is built. The id is taken from it when the update is sent,
  // which is how the request comes to name a meeting the server does not have.
  edit->setMeetingInfo(*TCMeetingInfo::fromDictionary(meeting));
  ASSERT_TRUE(driver.tap(send()));
  auto hud = platform::ProgressHUD::HUDForView(*window);
  // The HUD may end by leaving its superview or by being hidden, so either one ends the wait.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return hud->superview() == nullptr || hud->isHidden(); }, duvtest::kHangDeadline));
  advance(0.5);
  EXPECT_NE(driver.findByText("要变更的会议不存在"), nullptr);
  // After a failure the screen stays on the stack with the subject kept and the button enabled, so
  // the user can try again.
  EXPECT_EQ(navigation->viewControllers().size(), 2u);
  EXPECT_EQ(edit->arrangeView()->textFieldID()->text(), "周会");
  EXPECT_TRUE(send()->isEnabled());
}

}  // namespace
