/*
 * Runs the invite service against a local test server and checks both the JSON it sends and how it
 * sorts the replies. The helpers arrange(), cancel() and link() each start one request, wait until
 * a block has run and return an Outcome that the tests compare. Tests set the server's replies per
 * path beforehand, and a reply set in this way replaces the one before it. Failures come in two
 * codes: 1002 for statuses with a text of their own, and 1003 for everything else, including
 * transport trouble.
 */
#include "app/invite/TCInviteService.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/app/invite/InviteBackend.h"

namespace {

using nlohmann::json;
using confserver::Reply;

// One request's outcome: the result handed to ok, or the failure's code and text.
struct Outcome {
  // Stays empty on failure, which keeps a failure apart from a success whose result is null or
  // empty.
  std::optional<json> result;
  int code = 0;
  std::string message;
  // Counts both blocks together, so a value of 1 means that either success or failure was
  // reported, not both.
  int calls = 0;
};

class TCInviteServiceTest : public InviteBackendTest {
 protected:
  TCInviteService& service() { return *TCInviteService::sharedInviteService(); }

  // A nullopt leaves that detail of the card unset, which is how the tests produce invitees with
  // missing data.
  static PersonCardPtr card(std::optional<std::string> name, std::optional<std::string> phone,
                            std::optional<std::string> email) {
    auto c = std::make_shared<PersonCard>();
    c->setCompositeName(std::move(name));
    c->setPrePhone(std::move(phone));
    c->setPreEmail(std::move(email));
    return c;
  }
  // The flags are the texts "true" and "false", not JSON booleans, and the body comparison below
  // relies on that.
  static json seting() {
    return {{"isShowInfo", "true"}, {"isShowVideo", "true"}, {"isAllowUnmute", "true"}, {"isOnly", "false"}};
  }

  // The block keeps a reference to `o`, so the Outcome has to live until the request has ended.
  TCInviteService::OkBlock ok(Outcome& o) {
    return [&o](const json& result) {
      o.result = result;
      ++o.calls;
    };
  }
  TCInviteService::NgBlock ng(Outcome& o) {
    return [&o](const FailureRecord& f) {
      o.code = f.code;
      o.message = f.message;
      ++o.calls;
    };
  }
  // Only the title, the invitees, the conference id and the arrange type vary; the other arguments
  // are fixed and turn up again in the expected body.
  Outcome arrange(std::int64_t conferenceId, std::int64_t arrangeType, const std::string& title = "周会",
                  PersonCardList invitees = {}) {
    Outcome o;
    service()
        .startArrangeTitleLengthStarttimeLocationSetingInviteeListInviteeGroupListUserIdActionJoinTypeConferenceIdArrangeTypeOkBlockNgBlock(
            title, "90", "2017-03-01T09:00:00", "", seting(), invitees, "", "10001", "1", "1", conferenceId,
            arrangeType, ok(o), ng(o));
    EXPECT_TRUE(waitFor([&] { return o.calls > 0; }));
    return o;
  }
  // Always cancels conference 5001, with the ids passed as text, whereas arrange() passes a
  // number.
  Outcome cancel() {
    Outcome o;
    service().cancelConferenceUserIdConferenceIdEndDateOkBlockNgBlock("10001", "5001", "2017-03-01 10:00:00", ok(o),
                                                                     ng(o));
    EXPECT_TRUE(waitFor([&] { return o.calls > 0; }));
    return o;
  }
  Outcome link() {
    Outcome o;
    service().getConfLinkNamePcodeConferenceIdTempUserIdOkBlockNgBlock("张三", "112233", "5001", "", ok(o), ng(o));
    EXPECT_TRUE(waitFor([&] { return o.calls > 0; }));
    return o;
  }
};

// Blanks and line breaks are cut from both ends of the title while the inner space stays: " \n 周 会
// \r\n\t" is sent as "周 会". Missing invitee details become empty strings, so the server never sees
// a null.
TEST_F(TCInviteServiceTest, ReserveBodyHoldsTheThirteenMembersAndInviteesWithoutNulls) {
  const auto o = arrange(0, 0, " \n 周 会 \r\n\t",
                         {card("张三", "13900000001", "z@tvbox.example"), card(std::nullopt, "139", std::nullopt),
                          card("李四", std::nullopt, "")});
  ASSERT_TRUE(o.result) << o.message;
  EXPECT_TRUE((*o.result)["conferenceId"].is_number());
  const auto sent = requestsTo("reservConference");
  ASSERT_EQ(sent.size(), 1u);
  // Whole objects are compared, so an extra member fails as surely as a missing one. With a
  // conference id of 0, no conferenceId member may appear.
  const json expected = {
      {"title", "周 会"},
      {"length", "90"},
      {"starttime", "2017-03-01T09:00:00"},
      {"location", ""},
      {"seting", seting()},
      {"inviteeList",
       {{{"mobile", "13900000001"}, {"name", "张三"}, {"email", "z@tvbox.example"}},
        {{"mobile", "139"}, {"name", ""}, {"email", ""}},
        {{"mobile", ""}, {"name", "李四"}, {"email", ""}}}},
      {"inviteeGroupList", ""},
      {"email_notify", "true"},
      {"sms_notify", "true"},
      {"userId", "10001"},
      {"appId", "6"},
      {"action", "1"},
      {"joinType", "1"},
  };
  EXPECT_EQ(sent[0].json(), expected);
}

TEST_F(TCInviteServiceTest, ConferenceIdIsAnIntegerOnlyWhenGivenAndArrangeTypePicksThePath) {
  server->reply("POST", "/rest/conference/conference/updateReservConference", Reply::json({{"status", 0}}));
  struct Case {
    std::int64_t conferenceId, arrangeType;
    const char* path;
  };
  // Id and type work independently. {0, 1} takes the update path without an id, and {7, 0} takes
  // the reserve path with one.
  for (const Case c : {Case{0, 1, "updateReservConference"}, Case{5001, 2, "updateReservConference"},
                       Case{7, 0, "reservConference"}}) {
    SCOPED_TRACE(c.conferenceId);
    // Clears the earlier rounds, so the count of 1 and index 0 refer to this case's request.
    server->clearRequests();
    arrange(c.conferenceId, c.arrangeType);
    ASSERT_EQ(server->requestCount(), 1u);
    const auto body = server->requests()[0].json();
    EXPECT_EQ(server->requests()[0].path, std::string("/rest/conference/conference/") + c.path);
    if (c.conferenceId == 0) {
      EXPECT_FALSE(body.contains("conferenceId"));
      EXPECT_EQ(body.size(), 13u);
    } else {
      // Has to be a JSON integer; the text "5001" would not pass.
      ASSERT_TRUE(body["conferenceId"].is_number_integer());
      EXPECT_EQ(body["conferenceId"].get<std::int64_t>(), c.conferenceId);
    }
  }
}

// A status with a known meaning gives code 1002 and its own text. Any other non-zero status, or a
// reply without a readable one, gives 1003 and a text that depends on the operation. A status sent
// as text counts like the number, and an "error" member, whether text or object, does not change
// the outcome.
TEST_F(TCInviteServiceTest, RepliesEndInExactlyOneBlockWithTheTablesTexts) {
  enum Op { Create, Update, Cancel };
  struct Case {
    Op op;
    json reply;
    // For a failure, this is the code expected in the failure record.
    int code;  // 0: success
    const char* text;
  };
  const std::vector<Case> cases = {
      {Create, {{"status", 50502}}, 1002, "预约会议开始时间小于当前时间"},
      {Create, {{"status", 50807}}, 1002, "会议冲突"},
      {Update, {{"status", 50807}}, 1002, "会议冲突"},
      {Update, {{"status", 50504}}, 1002, "预约会议冲突"},
      {Create, {{"status", 50808}}, 1003, "安排会议失败，请重新尝试！"},
      {Create, {{"status", "50502"}}, 1002, "预约会议开始时间小于当前时间"},
      {Create, {{"status", 50502}, {"error", "late"}}, 1002, "预约会议开始时间小于当前时间"},
      {Cancel, {{"status", 50903}}, 1002, "会议已召开，不允许删除日志"},
      {Cancel, {{"status", 50903}, {"error", {{"why", 1}}}}, 1002, "会议已召开，不允许删除日志"},
      {Cancel, {{"status", 50808}}, 1003, "删除会议失败，请重新尝试。"},
      {Create, {{"status", "0"}, {"result", {{"conferenceId", 9}}}}, 0, ""},
      {Cancel, {{"status", 0}}, 0, ""},
      // Not an answer at all: never success.
      {Create, {{"result", {{"conferenceId", 9}}}}, 1003, "安排会议失败，请重新尝试！"},
      {Create, {{"status", "ok"}}, 1003, "安排会议失败，请重新尝试！"},
      {Create, {{"status", nullptr}}, 1003, "安排会议失败，请重新尝试！"},
      {Update, json::array({0}), 1003, "安排会议失败，请重新尝试！"},
      {Cancel, {{"status", true}}, 1003, "删除会议失败，请重新尝试。"},
      {Cancel, "0", 1003, "删除会议失败，请重新尝试。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.dump() + " op " + std::to_string(c.op));
    const char* path = c.op == Create   ? "/rest/conference/conference/reservConference"
                       : c.op == Update ? "/rest/conference/conference/updateReservConference"
                                        : "/rest/conference/conference/cancelReservConference";
    server->reply("POST", path, Reply::json(c.reply));
    // An update needs both a non-zero id and type 1, because the type is what selects the path
    // whose reply was just set.
    const auto o = c.op == Cancel ? cancel() : arrange(c.op == Update ? 5001 : 0, c.op == Update ? 1 : 0);
    settle();
    EXPECT_EQ(o.calls, 1);
    if (c.code == 0) {
      EXPECT_TRUE(o.result.has_value()) << o.message;
    } else {
      EXPECT_FALSE(o.result.has_value());
      EXPECT_EQ(o.code, c.code);
      EXPECT_EQ(o.message, c.text);
    }
  }
}

TEST_F(TCInviteServiceTest, TransportFailuresAndOfflineAreTheServerTroubleAlert) {
  // Each fault is set up right before its requests and applies to all three operations.
  struct Case {
    const char* name;
    std::function<void()> arrangeFault;
  };
  const std::vector<Case> cases = {
      {"offline", [] { http().setNetworkReachabilityStatus(0); }},
      {"http 500",
       [this] {
         // The body says status 0, which would be a success, so the failure has to come from the
         // HTTP code.
         for (const char* op : {"reservConference", "cancelReservConference", "getConfLinkToUC"}) {
           server->reply("POST", std::string("/rest/conference/conference/") + op, Reply::json({{"status", 0}}, 500));
         }
       }},
      {"garbage",
       [this] {
         for (const char* op : {"reservConference", "cancelReservConference", "getConfLinkToUC"}) {
           server->reply("POST", std::string("/rest/conference/conference/") + op, Reply::garbage());
         }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrangeFault();
    // The braces run the three requests one after another, left to right, before the first outcome
    // is checked. All three share one text here, unlike the failures decided by a status.
    for (const auto& o : {arrange(0, 0), cancel(), link()}) {
      EXPECT_EQ(o.calls, 1);
      EXPECT_EQ(o.code, 1003);
      EXPECT_EQ(o.message, "朗越服务器出了小问题，等等再试…");
    }
    // Undoes the offline case, which would otherwise make the next cases fail without reaching the
    // server.
    http().setNetworkReachabilityStatus(2);
  }
}

// The server may have carried out the request even though its reply was lost, so sending it again
// could reserve or cancel twice. The service therefore reports a failure after a single attempt.
TEST_F(TCInviteServiceTest, ReserveWhoseReplyIsLostIsSentOnceAndFails) {
  for (const char* op : {"reservConference", "updateReservConference", "cancelReservConference"}) {
    SCOPED_TRACE(op);
    server->clearRequests();
    server->reply("POST", std::string("/rest/conference/conference/") + op, Reply::closeWithoutReply());
    // The first letter tells the paths apart. For "updateReservConference" the comparison is true,
    // which becomes arrange type 1; for "reservConference" it is 0.
    const auto o = std::string(op) == "cancelReservConference" ? cancel()
                                                               : arrange(op[0] == 'u' ? 5001 : 0, op[0] == 'u');
    settle();
    EXPECT_EQ(o.calls, 1);
    EXPECT_EQ(o.code, 1003);
    EXPECT_EQ(o.message, "朗越服务器出了小问题，等等再试…");
    // Counted after settle(), so a repeat sent in that time would show up here.
    EXPECT_EQ(requestsTo(op).size(), 1u);
  }
}

TEST_F(TCInviteServiceTest, JoinLinkBodyAndOnlyANonEmptyTextIsALink) {
  const auto o = link();
  ASSERT_TRUE(o.result) << o.message;
  EXPECT_EQ(*o.result, "https://meet.tvbox.example/j/5001");
  const auto sent = requestsTo("getConfLinkToUC");
  ASSERT_EQ(sent.size(), 1u);
  // The conference id travels as text here, while the reserve body carries it as an integer.
  EXPECT_EQ(sent[0].json(), (json{{"name", "张三"},
                                  {"new_name", ""},
                                  {"pcode", "112233"},
                                  {"conferenceId", "5001"},
                                  {"appId", "6"},
                                  {"productId", "60000"},
                                  {"tempUserId", ""}}));

  // A link needs status 0 and a non-empty text as the result. These replies break one condition
  // each: result absent, null, empty or an object, a status of 1, and no status at all.
  for (const json& reply : {json{{"status", 0}}, json{{"status", 0}, {"result", nullptr}},
                            json{{"status", 0}, {"result", ""}}, json{{"status", 0}, {"result", {{"link", "x"}}}},
                            json{{"status", 1}, {"result", "https://x.example/"}}, json{{"result", "https://x/"}}}) {
    SCOPED_TRACE(reply.dump());
    server->reply("POST", "/rest/conference/conference/getConfLinkToUC", Reply::json(reply));
    const auto failed = link();
    EXPECT_FALSE(failed.result.has_value());
    EXPECT_EQ(failed.code, 1003);
    EXPECT_EQ(failed.message, "朗越服务器出了小问题，等等再试…");
  }
}

// Whole numbers count even when written as floating point, so 2.0 reads as 2 while 2.5 gives
// nothing. Text must be a plain decimal number from end to end, which rules out "12a" and " 1".
// Values beyond a signed 64-bit integer, such as 1e300 or 18446744073709551615, give no status
// instead of a wrapped one. The lower case -9007199254740992.0 is -2^53, which a double holds
// exactly.
TEST_F(TCInviteServiceTest, ReplyStatusReadsIntegersAndDecimalTextOnly) {
  struct Case {
    json reply;
    // An empty optional means that no status could be read, which is different from a status of 0.
    std::optional<std::int64_t> status;
  };
  for (const auto& c : std::vector<Case>{{{{"status", 0}}, 0},
                                         {{{"status", "50502"}}, 50502},
                                         {{{"status", -3}}, -3},
                                         {{{"status", 2.0}}, 2},
                                         {{{"status", 2.5}}, std::nullopt},
                                         {{{"status", ""}}, std::nullopt},
                                         {{{"status", "12a"}}, std::nullopt},
                                         {{{"status", " 1"}}, std::nullopt},
                                         {{{"status", "99999999999999999999"}}, std::nullopt},
                                         {{{"status", 1e300}}, std::nullopt},
                                         {{{"status", -1e300}}, std::nullopt},
                                         {{{"status", 18446744073709551615u}}, std::nullopt},
                                         {{{"status", -9007199254740992.0}}, -9007199254740992},
                                         {json::object(), std::nullopt},
                                         {json(), std::nullopt}}) {
    SCOPED_TRACE(c.reply.dump());
    EXPECT_EQ(TCInviteService::replyStatus(c.reply), c.status);
  }
}

}  // namespace
