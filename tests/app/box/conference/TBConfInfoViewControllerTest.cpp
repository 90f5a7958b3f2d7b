// The conference information against the simulated box and the fake meeting server.
#include "app/box/conference/TBConfInfoViewController.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ui/animation.h"
#include "platform/ui/application.h"
#include "tests/app/box/conference/ConfInfoFixture.h"
#include "tests/support/text_seen.h"

namespace {

using confinfo::ConfInfoTest;
using confinfo::details;
using confinfo::json;
using confinfo::kDetailsPath;
using confinfo::kDetailsPrefix;
using confinfo::kServerTrouble;
using confinfo::Reply;
using confinfo::weeklyMeeting;
using platform::localized;
using platform::Rect;

// The reply is set before open() because opening the screen is what sends the request. The test
// then follows one full visit: one GET, five filled rows, the attendee count, and the way back.
TEST_F(ConfInfoTest, EndToEndTheBoxsConferenceFillsTheRows) {
  enterConference();
  server.reply("GET", kDetailsPath, Reply::json(details(weeklyMeeting())));
  open();
  EXPECT_EQ(info->title(), localized("confDeatail"));
  EXPECT_FALSE(platform::Application::shared().isStatusBarHidden());
  ASSERT_TRUE(answered(1));
  const auto requests = server.requestsTo(kDetailsPath);
  // Exactly one request is expected, so an opening that asked twice would fail here.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");

  // The end falls on the calendar day after the start, which puts 明天 before 09:30. The date and
  // the weekday are written once, for the start only.
  EXPECT_EQ(shown(), (std::vector<std::string>{"项目周会", "主持人:张三", "2026年12月15日 周二(10:00-明天09:30)",
                                               "主持人密码:246810", "参会者密码:135790"}));
  EXPECT_EQ(driver.alert(), nullptr);
  auto attendees = attendeesRow();
  ASSERT_NE(attendees, nullptr);
  EXPECT_EQ(attendees->leftLabel()->text(), localized("attendee"));
  EXPECT_EQ(attendees->rightLabel()->text(), "3人");  // the box's three attendees
  EXPECT_EQ(attendees->accessoryType(), platform::TableViewCellAccessoryType::DisclosureIndicator);
  EXPECT_EQ(attendees->imageView()->image(), nullptr);

  // Back closes the screen with the push from the right and hides the status bar again.
  platform::AnimationLog::shared().clear();
  // The log was emptied just above, so the animation of the opening cannot satisfy the search
  // below.
  close();
  EXPECT_EQ(home->presentedViewController(), nullptr);
  EXPECT_TRUE(platform::Application::shared().isStatusBarHidden());
  const auto& pushes = platform::AnimationLog::shared().records();
  // Closing may log other animations as well; one record of the expected kind is enough.
  EXPECT_TRUE(std::any_of(pushes.begin(), pushes.end(), [](const auto& r) {
    return r.kind == TCViewUtil::transitionKind(TCTransitionSubtype::FromRight, "easeInEaseOut");
  }));
}

// The attendees row's title and count read on the white row.
TEST_F(ConfInfoTest, TheAttendeesRowReadsOnItsWhiteRow) {
  enterConference();
  server.reply("GET", kDetailsPath, Reply::json(details(weeklyMeeting())));
  open();
  ASSERT_TRUE(answered(1));
  advance(1);  // the push has ended
  auto attendees = attendeesRow();
  ASSERT_NE(attendees, nullptr);
  // The screen is presented in a window of its own, over the box screens.
  auto* shown = attendees->window();
  // The window is dereferenced in the loop below, so a row outside any window has to end the test
  // here.
  ASSERT_NE(shown, nullptr);
  for (const auto& label : {attendees->leftLabel(), attendees->rightLabel()}) {
    EXPECT_TRUE(duvtest::readsOnScreen(*shown, *label));
  }
}

// The screen stays open through the whole table: each case replaces the reply and refreshes. A
// case therefore also proves that the rows of the case before it are overwritten, as when "keys
// missing" has to blank the 42 left by the numbers.
TEST_F(ConfInfoTest, RowsShowWhateverTheReplyHolds) {
  enterConference();
  struct Case {
    const char* what;
    // A null stands for a reply that carries a status and no result key.
    json result;
    // The expected texts run in the order of shown(): title, host, time, host pass code, attendee
    // pass code.
    std::vector<std::string> rows;
  };
  // The word before the end time follows calendar days, not elapsed hours: 23:00 on the 15th to
  // 01:00 on the 17th is 26 hours, yet reads 后天. Texts and numbers are shown; null, arrays,
  // objects and booleans leave the value blank behind its label. One bad time, such as hour 25 or
  // "tomorrow", empties the whole time row. In the last case the length 13 counts the UTF-8 bytes
  // (3+3+3+1+3), so the text survives its embedded zero; the direction mark is dropped, the line
  // separator and the zero become spaces.
  const std::vector<Case> cases = {
      {"ends the same day", {{"conferenceTitle", "晨会"}, {"confHostName", "李四"}, {"startTime", "2026-12-15 09:00:00"},
                             {"endTime", "2026-12-15 09:30:00"}, {"pcode1", "1"}, {"pcode2", "2"}},
       {"晨会", "主持人:李四", "2026年12月15日 周二(09:00-09:30)", "主持人密码:1", "参会者密码:2"}},
      {"ends two days later", {{"conferenceTitle", "培训"}, {"confHostName", "王五"}, {"startTime", "2026-12-15 23:00:00"},
                               {"endTime", "2026-12-17 01:00:00"}, {"pcode1", "1"}, {"pcode2", "2"}},
       {"培训", "主持人:王五", "2026年12月15日 周二(23:00-后天01:00)", "主持人密码:1", "参会者密码:2"}},
      {"numbers as numbers", {{"conferenceTitle", 42}, {"confHostName", "赵六"}, {"startTime", "2026-12-15 09:00:00"},
                              {"endTime", "2026-12-15 10:00:00"}, {"pcode1", 246810}, {"pcode2", 135790}},
       {"42", "主持人:赵六", "2026年12月15日 周二(09:00-10:00)", "主持人密码:246810", "参会者密码:135790"}},
      {"keys missing", json::object(), {"", "主持人:", "", "主持人密码:", "参会者密码:"}},
      {"values of no use", {{"conferenceTitle", nullptr}, {"confHostName", json::array({"x"})},
                            {"startTime", "2026-12-15 25:00:00"}, {"endTime", "2026-12-15 10:00:00"},
                            {"pcode1", json::object()}, {"pcode2", true}},
       {"", "主持人:", "", "主持人密码:", "参会者密码:"}},
      {"an end that does not parse", {{"conferenceTitle", "x"}, {"startTime", "2026-12-15 09:00:00"}, {"endTime", "tomorrow"}},
       {"x", "主持人:", "", "主持人密码:", "参会者密码:"}},
      {"a label-like value stays as it is", {{"conferenceTitle", "%@%d"}, {"confHostName", "a:b"}},
       {"%@%d", "主持人:a:b", "", "主持人密码:", "参会者密码:"}},
      {"no result at all", nullptr, {"", "主持人:", "", "主持人密码:", "参会者密码:"}},
      {"a title and a host that would turn or break their rows",
       {{"conferenceTitle", "晨\u202E会议"}, {"confHostName", std::string("李\u2028四\0五", 13)}},
       {"晨会议", "主持人:李 四 五", "", "主持人密码:", "参会者密码:"}},
  };
  open();
  ASSERT_TRUE(answered(1));  // nothing answers the path yet: an alert
  dismissAlert();
  // Counts the answered requests; the failed opening was the first.
  int n = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.reply("GET", kDetailsPath,
                 Reply::json(c.result.is_null() ? json{{"status", 0}} : details(c.result)));
    info->refreshAllData();
    ASSERT_TRUE(answered(++n));
    // Missing or unusable values are no failure: a status of 0 fills the rows without an alert.
    EXPECT_EQ(driver.alert(), nullptr);
    EXPECT_EQ(shown(), c.rows);
  }
}

// The first reply carries a complete meeting beside the status 50101, so the test shows that the
// status decides and the result is then ignored. Failures are tried twice over, with empty rows
// and with filled ones.
TEST_F(ConfInfoTest, AFailedRequestShowsTheAlertAndKeepsTheRows) {
  enterConference();
  // First opening: the rows stay empty under the alert.
  server.reply("GET", kDetailsPath, Reply::json({{"status", 50101}, {"result", weeklyMeeting()}}));
  open();
  ASSERT_TRUE(answered(1));
  EXPECT_EQ(alertText(), kServerTrouble);
  // After a failure even the labels are missing, unlike a successful reply without keys, which
  // still gives "主持人:" and the two pass code labels.
  EXPECT_EQ(shown(), (std::vector<std::string>{"", "", "", "", ""}));
  dismissAlert();

  // A good reply in between fills the rows; without it the loop below could not tell kept rows
  // from rows that were never filled.
  server.reply("GET", kDetailsPath, Reply::json(details(weeklyMeeting())));
  info->refreshAllData();
  ASSERT_TRUE(answered(2));
  const auto filled = shown();
  ASSERT_EQ(filled[0], "项目周会");

  struct Case {
    const char* what;
    Reply reply;
  };
  const std::vector<Case> failures = {
      {"a status that is not 0", Reply::json({{"status", 1}, {"result", {{"conferenceTitle", "别的会"}}}})},
      {"a dropped connection", Reply::closeWithoutReply()},
      {"not JSON", Reply::garbage()},
  };
  // Two requests are answered by now, the failed opening and the refill.
  int n = 2;
  for (const auto& c : failures) {
    SCOPED_TRACE(c.what);
    server.reply("GET", kDetailsPath, c.reply);
    info->refreshAllData();
    ASSERT_TRUE(answered(++n));
    EXPECT_EQ(alertText(), kServerTrouble);
    EXPECT_EQ(shown(), filled) << "the rows keep the earlier details";
    // The alert has to go before the next round, so that the text read there belongs to that
    // round's failure.
    dismissAlert();
  }
}

TEST_F(ConfInfoTest, OnlyAnOpeningAsksAgainNotTheWayBackFromTheNames) {
  enterConference();
  server.reply("GET", kDetailsPath, Reply::json(details(weeklyMeeting())));
  open();
  ASSERT_TRUE(answered(1));
  openNames();
  ASSERT_TRUE(driver.tap(backOf(*names())));
  advance(1);
  ASSERT_EQ(top(), info);
  // The count is taken after settling, so a request sent by mistake on the way back has had time
  // to reach the server.
  settle();
  EXPECT_EQ(server.requestsTo(kDetailsPath).size(), 1u);
  EXPECT_FALSE(info->refresh());

  close();
  open();  // the same screen, opened again by the panel
  ASSERT_TRUE(answered(2));
  EXPECT_EQ(server.requestsTo(kDetailsPath).size(), 2u);
}

TEST_F(ConfInfoTest, NoConferenceSendsNoRequestAndShowsTheFailure) {
  // Not in any conference: the model knows no conference identifier.
  server.reply("GET", kDetailsPath, Reply::json(details(weeklyMeeting())));
  open();
  // No answer is waited for here, because the failure is reported without asking the server.
  EXPECT_EQ(alertText(), kServerTrouble);
  settle();
  // All requests are searched by prefix, since a request built without an identifier need not
  // match kDetailsPath exactly. rfind with position 0 matches only at the start of the target, so
  // npos means that the target does not begin with the prefix.
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.target.rfind(kDetailsPrefix, 0), std::string::npos) << request.target;
  }
  EXPECT_EQ(shown(), (std::vector<std::string>{"", "", "", "", ""}));
  EXPECT_EQ(attendeesRow()->rightLabel()->text(), "0人");
}

// The count goes from 3 to 4 with the visitor and back to 3 when 1001 leaves. When 1003, the
// user's own attendee, leaves, the model holds two, but the row must stay at 3.
TEST_F(ConfInfoTest, AVisitorJoiningRaisesTheCountWithoutARequestAndOwnLeaveChangesNothing) {
  enterConference();
  server.reply("GET", kDetailsPath, Reply::json(details(weeklyMeeting())));
  open();
  ASSERT_TRUE(answered(1));
  ASSERT_EQ(attendeesRow()->rightLabel()->text(), "3人");

  ASSERT_TRUE(sim().pushNotification(1010));
  ASSERT_TRUE(pumpUntil([&] { return attendeesRow()->rightLabel()->text() == "4人"; }))
      << attendeesRow()->rightLabel()->text();
  settle();
  // Still the request of the opening: the new count comes from the model, not from the server.
  EXPECT_EQ(server.requestsTo(kDetailsPath).size(), 1u);
  EXPECT_EQ(shown()[0], "项目周会");

  // Someone else leaving lowers it again; the user's own attendee leaving refreshes nothing.
  ASSERT_TRUE(sim().pushNotification(1002, json(1001)));
  ASSERT_TRUE(pumpUntil([&] { return attendeesRow()->rightLabel()->text() == "3人"; }));
  ASSERT_TRUE(sim().pushNotification(1002, json(1003)));
  // The model must have dropped the attendee first; otherwise an unchanged row would only show
  // that the notification had not arrived yet.
  ASSERT_TRUE(pumpUntil([&] { return !model()->getConferenceUserInfo(1003); }));
  settle();
  EXPECT_EQ(attendeesRow()->rightLabel()->text(), "3人") << "a reload would count two";
}

TEST_F(ConfInfoTest, GeometryOnA375By667Screen) {
  enterConference();
  server.reply("GET", kDetailsPath, Reply::json(details(weeklyMeeting())));
  open();
  ASSERT_TRUE(answered(1));
  auto& table = *info->tableViewMain();
  // Row and header rectangles are read below, so any pending layout is carried out first.
  table.layoutIfNeeded();
  EXPECT_EQ(table.numberOfSections(), 2);
  EXPECT_EQ(table.rectForHeaderInSection(0).height(), 20);
  EXPECT_EQ(table.rectForRowAtIndexPath({0, 0}).height(), 50);
  EXPECT_DOUBLE_EQ(table.rectForRowAtIndexPath({0, 1}).height(), 162.5);
  EXPECT_EQ(table.rectForHeaderInSection(1).height(), 15);
  EXPECT_EQ(table.rectForRowAtIndexPath({1, 0}).height(), 50);
  EXPECT_EQ(table.frame(), info->view()->bounds());
  EXPECT_FALSE(table.bounces());
  EXPECT_EQ(table.separatorInset().left, 15);
  EXPECT_EQ(table.separatorInset().right, 15);

  // The label begins at the 15 point inset and runs to the right edge: 15 + 360 = 375.
  EXPECT_EQ(titleRow()->confTitleLabel()->frame(), Rect(15, 0, 360, 50));
  auto detail = detailRow();
  const std::vector<std::shared_ptr<platform::Label>> lines = {detail->confHostLabel(), detail->confTimeLabel(),
                                                               detail->hostPassCodeLabel(), detail->menberPassCodeLabel()};
  // The four lines start at 17.5, 47.5, 77.5 and 107.5. The last ends at 137.5, which leaves 25
  // points below it in the 162.5 point row.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i]->frame(), Rect(15, 17.5 + 30 * i, 360, 30)) << i;
  }
}

}  // namespace
