// The scheduling form's start and length pickers, the schedule after its "+", and dialling
// from the meeting editor's contact picker: each a command file of tools/app-launcher/flows
// run from a fresh data folder against the embedded back ends.

#include "tests/tools/app-launcher/launcher_fixture.h"

#include "platform/foundation/date_format.h"

namespace launchertest {
namespace {

using nlohmann::json;

constexpr const char* kListPath = "/rest/conference/business/getConferenceList";
// The meeting the service lists today for the demo account, with its one invitee.
constexpr long long kTodaysMeeting = 5001;
const json kZhangSan = {{"mobile", "13900000001"}, {"name", "张三"}, {"email", "zhangsan@tvbox.example"}};

// The flows edit or look for the meeting the service lists for today, in a zone where today
// lasts the run out.
constexpr int kRunMinutes = 3;

// A start and a length typed on the pickers go out as the service reads them: the start as
// "yyyy-MM-ddTHH:mm:ss" and the length in whole minutes, both for a new meeting and for an
// edit of today's meeting. The flow sets the clock to 08:00 of its day, which the run records.
TEST_F(AppLauncherTest, StartAndLengthChosenOnThePickersAreSentAndEditedLikewise) {
  zone = zoneClearOfMidnight(kRunMinutes);
  const AppRun run = runFlow("schedule-start-and-length.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string now = records().value("now", "");
  ASSERT_EQ(now.size(), 19u) << records().dump();
  EXPECT_EQ(now.substr(10), " 08:00:00");
  const std::string today = now.substr(0, 10);
  // The start's label, as the form shows it.
  const std::string label = platform::DateFormatter("yyyy年MM月dd日 EEEE HH:mm", "UTC", "zh_CN")
                                .format(*platform::DateFormatter("yyyy-MM-dd HH:mm:ss", "UTC").parse(today + " 12:05:00"));
  EXPECT_NE(stepAfter(run.out, "> expect 12:05").find(label), std::string::npos) << run.out;
  const auto reserved = bodiesAt(kReservePath);
  ASSERT_EQ(reserved.size(), 1u) << records()["received"].dump();
  EXPECT_EQ(reserved[0]["title"], "排期会");
  EXPECT_EQ(reserved[0]["starttime"], today + "T12:05:00");
  EXPECT_EQ(reserved[0]["length"], "90");
  EXPECT_EQ(reserved[0]["inviteeList"], json::array({kZhangSan}));
  EXPECT_FALSE(reserved[0].contains("conferenceId"));

  const auto updated = bodiesAt(kUpdatePath);
  ASSERT_EQ(updated.size(), 1u) << records()["received"].dump();
  EXPECT_EQ(updated[0]["conferenceId"], kTodaysMeeting);
  EXPECT_EQ(updated[0]["action"], "1");
  EXPECT_EQ(updated[0]["title"], "项目周会");
  EXPECT_EQ(updated[0]["starttime"], today + "T14:00:00");
  EXPECT_EQ(updated[0]["length"], "45");
  EXPECT_EQ(updated[0]["inviteeList"], json::array({kZhangSan}));
}

// With the clock at 10:30 today's meeting has begun: its deletion is refused with the
// service's reason, shown on the meeting's screen, and the schedule still lists it.
TEST_F(AppLauncherTest, AMeetingThatHasBegunIsRefusedDeletionWithTheReason) {
  zone = zoneClearOfMidnight(kRunMinutes);
  const AppRun run = runFlow("delete-begun-meeting.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto cancelled = bodiesAt("/conference/conference/cancelReservConference");
  ASSERT_EQ(cancelled.size(), 1u) << records()["received"].dump();
  EXPECT_EQ(cancelled[0]["conferenceId"], std::to_string(kTodaysMeeting));
}

// After "会议安排成功" the schedule loads its range again and lists the new meeting; going
// to the form and back without sending loaded nothing.
TEST_F(AppLauncherTest, AMeetingMadeFromTheSchedulesPlusIsListedWithoutReopeningIt) {
  zone = zoneClearOfMidnight(kRunMinutes);
  const AppRun run = runFlow("schedule-plus-listed.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto reserved = bodiesAt(kReservePath);
  ASSERT_EQ(reserved.size(), 1u) << records()["received"].dump();
  EXPECT_EQ(reserved[0]["title"], "站会");
  EXPECT_EQ(reserved[0]["length"], "45");
  EXPECT_TRUE(reserved[0].value("starttime", "").ends_with("T16:00:00")) << reserved[0].dump();

  // One load when the schedule opened, one once the meeting was made: the same range, as a
  // pull asks for it; the reservation came between them.
  const json received = records()["received"];
  std::vector<std::string> order;
  for (const auto& r : received) {
    const std::string path = r["path"];
    if (path == kListPath) order.push_back("list");
    if (path == kReservePath) order.push_back("reserve");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"list", "reserve", "list"})) << received.dump();
  const auto lists = bodiesAt(kListPath);
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[1], lists[0]);
}

// "其他邀请" is offered in the editor's contact picker; a number dialled there joins the
// meeting's own invitee in the update, and the editor returns to the root screen.
TEST_F(AppLauncherTest, ANumberDialledInTheEditorsPickerIsSentAsAnInvitee) {
  zone = zoneClearOfMidnight(kRunMinutes);
  const AppRun run = runFlow("edit-dial-invitee.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto updated = bodiesAt(kUpdatePath);
  ASSERT_EQ(updated.size(), 1u) << records()["received"].dump();
  EXPECT_EQ(updated[0]["conferenceId"], kTodaysMeeting);
  const json dialled = {{"mobile", "868"}, {"name", "868"}, {"email", ""}};
  EXPECT_EQ(updated[0]["inviteeList"], json::array({kZhangSan, dialled}));
  EXPECT_TRUE(bodiesAt(kReservePath).empty());
}

}  // namespace
}  // namespace launchertest
