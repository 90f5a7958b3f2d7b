/*
 * Checks the service that fetches a user's meetings for a span of dates and caches them by day.
 * The fake service is taught two meetings, request() makes one round trip on the test's loop, and
 * the tests then read the cache through eventDate() and meetingArrangeDataSource(). They cover how
 * replies merge into the cache, which replies are refused without touching it, what a change of
 * user does, and what happens when the service goes away during a request. The last test needs no
 * request and turns one meeting into its detail rows.
 */
#include "app/meetings/TCArrangeService.h"

#include "platform/foundation/date_format.h"
#include "tests/app/meetings/MeetingServiceFixture.h"
#include "tests/support/hang_deadline.h"

namespace {

using confserver::Reply;
using nlohmann::json;

constexpr const char* kListPath = "/rest/conference/business/getConferenceList";

// The start also serves as the end, since these tests look only at the day, title and identifier.
json meeting(long long id, const std::string& start, const std::string& title) {
  return {{"conferenceId", id}, {"conferenceTitle", title}, {"startTime", start}, {"endTime", start},
          {"creatorAccount", "host@tvbox.example"}, {"isHost", 1}, {"pcode1", "1"}, {"pcode2", "2"},
          {"userName", "主持人"}, {"attendeeList", json::array()}};
}

platform::Date at(const std::string& text) { return *platform::parseDate(text, "yyyy-MM-dd HH:mm:ss"); }

class TCArrangeServiceTest : public MeetingServiceFixture {
 protected:
  // The base SetUp() asks for this account while it teaches the fake service. The two meetings
  // fall on different days, so a full reply fills two days of the cache.
  confserver::RestAccount account() const override {
    confserver::RestAccount a;
    a.meetings = std::vector<json>{meeting(5001, "2017-03-02 09:05:00", "周会"),
                                   meeting(5002, "2017-03-05 14:00:00", "评审")};
    return a;
  }
  void SetUp() override {
    MeetingServiceFixture::SetUp();
    service = std::make_shared<TCArrangeService>(*http);
  }

  struct Outcome {
    std::optional<json> days;
    std::optional<FailureRecord> failure;
    int calls = 0;
  };
  // The default span runs a month to either side of 2 March and so takes in both meetings.
  Outcome request(const std::string& user = "10001", const std::string& from = "2017-02-02 09:05:00",
                  const std::string& to = "2017-04-02 09:05:00") {
    Outcome o;
    service->requestMeetingArrangeUserIdStartTimeEndTimeOkBlockNgBlock(
        user, at(from), at(to),
        [&o](const json& d) {
          o.days = d;
          ++o.calls;
        },
        [&o](const FailureRecord& f) {
          o.failure = f;
          ++o.calls;
        });
    EXPECT_TRUE(runUntil([&] { return o.calls > 0; }));
    // The wait ends at the first call. Running the loop a little longer gives a second, unwanted
    // call the chance to be counted before the check for exactly one.
    loop.runFor(std::chrono::milliseconds(20));
    EXPECT_EQ(o.calls, 1);
    return o;
  }

  std::shared_ptr<TCArrangeService> service;
};

TEST_F(TCArrangeServiceTest, PostsTheRangeAndListsTheDaysRecords) {
  const auto o = request();
  ASSERT_TRUE(o.days);
  const auto sent = server.requestsTo(kListPath).at(0).json();
  EXPECT_EQ(sent, (json{{"userId", "10001"}, {"startDate", "2017-02-02 09:05:00"}, {"endDate", "2017-04-02 09:05:00"}}));
  EXPECT_EQ(o.days->size(), 2u);
  // The block receives the whole cache and not just the days of this reply; the next test relies
  // on that when it counts three days.
  EXPECT_EQ(*o.days, service->eventDate());

  // The lookup goes by calendar day and ignores the time: 23:00 finds the meeting that began at
  // 09:05.
  const auto day = service->meetingArrangeDataSource(at("2017-03-02 23:00:00"));
  ASSERT_EQ(day.size(), 1u);
  EXPECT_EQ(day[0].conferenceTitle().str(), "周会");
  EXPECT_EQ(day[0].conferenceId().integerValue(), 5001);
  EXPECT_TRUE(service->meetingArrangeDataSource(at("2017-03-03 09:00:00")).empty());
}

TEST_F(TCArrangeServiceTest, AReplyReplacesWholeDaysAndKeepsTheOthers) {
  request();
  // The reply names 2 and 9 March and leaves out 5 March. The first is replaced, the second is
  // added with no meetings and the last is kept, which makes three days.
  server.reply("POST", kListPath,
               Reply::json({{"status", 0},
                            {"result", {{"list", {{"2017-03-02", json::array({meeting(7, "2017-03-02 18:00:00", "新")})},
                                                  {"2017-03-09", json::array()}}}}}}));
  const auto o = request();
  ASSERT_TRUE(o.days);
  const auto second = service->meetingArrangeDataSource(at("2017-03-02 00:00:00"));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].conferenceTitle().str(), "新");
  // Left out of the reply: kept as it was.
  EXPECT_EQ(service->meetingArrangeDataSource(at("2017-03-05 00:00:00")).size(), 1u);
  EXPECT_TRUE(o.days->contains("2017-03-09"));
  EXPECT_EQ(o.days->size(), 3u);

  // A list without days is a valid reply, not a failure. It names no day, so it replaces none, and
  // the cache must equal the one before.
  server.reply("POST", kListPath, Reply::json({{"status", 0}, {"result", {{"list", json::object()}}}}));
  const auto empty = request();
  ASSERT_TRUE(empty.days);
  EXPECT_EQ(*empty.days, *o.days);
}

TEST_F(TCArrangeServiceTest, UnusableRepliesAndTransportFailuresGiveTheRefreshFailureAndKeepTheCache) {
  request();
  const json before = service->eventDate();
  // Each row breaks one condition: a numeric status of 0, an object as result, an object as list,
  // an array for each day, or a readable reply at all. The rows with a missing or text status
  // carry an empty 2 March, which would wipe that day if the list were merged before the status
  // was checked.
  const std::vector<std::pair<const char*, Reply>> cases = {
      {"status 50101", Reply::json({{"status", 50101}, {"result", {{"list", json::object()}}}})},
      {"no status", Reply::json({{"result", {{"list", {{"2017-03-02", json::array()}}}}}})},
      {"text status", Reply::json({{"status", "0"}, {"result", {{"list", {{"2017-03-02", json::array()}}}}}})},
      {"result a list", Reply::json({{"status", 0}, {"result", json::array()}})},
      {"no list", Reply::json({{"status", 0}, {"result", json::object()}})},
      {"list a list", Reply::json({{"status", 0}, {"result", {{"list", json::array()}}}})},
      {"day not a list", Reply::json({{"status", 0}, {"result", {{"list", {{"2017-03-02", 1}}}}}})},
      {"not JSON", Reply::garbage()},
      {"connection closed", Reply::closeWithoutReply()},
  };
  for (const auto& [name, reply] : cases) {
    SCOPED_TRACE(name);
    server.reply("POST", kListPath, reply);
    const auto o = request();
    ASSERT_TRUE(o.failure);
    EXPECT_EQ(o.failure->code, 1002);
    EXPECT_EQ(o.failure->message, "数据刷新失败，等等再试…");
    EXPECT_EQ(service->eventDate(), before);
  }
  aimAtNothing();
  const auto offline = request();
  ASSERT_TRUE(offline.failure);
  EXPECT_EQ(offline.failure->message, "数据刷新失败，等等再试…");
}

// The reply for the second user brings no days, so a day left over from the first user would show
// up here.
TEST_F(TCArrangeServiceTest, AnotherUsersRequestEmptiesTheCacheFirst) {
  request();
  ASSERT_FALSE(service->eventDate().empty());
  const auto o = request("20002");
  ASSERT_TRUE(o.days);
  EXPECT_TRUE(o.days->empty());
  EXPECT_TRUE(service->meetingArrangeDataSource(at("2017-03-02 09:05:00")).empty());
}

TEST_F(TCArrangeServiceTest, ARequestOfAGoneServiceCallsNothing) {
  int calls = 0;
  service->requestMeetingArrangeUserIdStartTimeEndTimeOkBlockNgBlock(
      "10001", at("2017-02-02 09:05:00"), at("2017-04-02 09:05:00"), [&](const json&) { ++calls; },
      [&](const FailureRecord&) { ++calls; });
  // The service is released before the loop runs again, so the answer can only come after it has
  // gone. Waiting for the server to receive the request proves that there was something to answer.
  service.reset();
  ASSERT_TRUE(server.waitForRequests(1, duvtest::kHangDeadline));
  loop.runFor(std::chrono::milliseconds(300));
  EXPECT_EQ(calls, 0);
}

TEST_F(TCArrangeServiceTest, DetailRowsOfAMeeting) {
  auto info = TCMeetingInfo::fromDictionary(meeting(5001, "2017-03-02 09:05:00", "周会"));
  info->setPcode1("887766");
  // An empty password keeps its row and label, "参会人密码:", so the rows after the change still number
  // five and keep their cellId values.
  info->setPcode2(RecordText());
  const auto rows = TCArrangeService::meetingInfoDataSource(*info);
  const std::vector<std::pair<std::int64_t, std::string>> expected = {
      {0, "周会"}, {1, "主持人:host@tvbox.example"}, {2, "2017-03-02 09:05:00"}, {3, "主持人密码:887766"},
      {4, "参会人密码:"}};
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].cellId, expected[i].first);
    EXPECT_EQ(rows[i].strName, expected[i].second);
  }

  // The service's title and host name keep their rows in order on one line.
  info->setConferenceTitle("周\u202E会议");
  info->setCreatorAccount("host\u2028@tvbox.example");
  // The direction override U+202E is removed without a trace, while the line separator U+2028
  // becomes a space, so the text on either side of it does not run together.
  const auto shown = TCArrangeService::meetingInfoDataSource(*info);
  EXPECT_EQ(shown.at(0).strName, "周会议");
  EXPECT_EQ(shown.at(1).strName, "主持人:host @tvbox.example");
}

}  // namespace
