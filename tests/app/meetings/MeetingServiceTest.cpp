/*
 * Drives MeetingService against the fake service in process and checks the path it asks for, the
 * JSON it hands back and the one failure record that bad replies become. The tests go through
 * details(), which starts a request, runs the loop until either block has fired and returns what
 * was caught.
 */
#include "app/meetings/MeetingService.h"

#include "tests/app/meetings/MeetingServiceFixture.h"

namespace {

using confserver::Reply;
using nlohmann::json;

class MeetingServiceTest : public MeetingServiceFixture {
 protected:
  // The base creates http, which the service is built on, so it has to run first.
  void SetUp() override {
    MeetingServiceFixture::SetUp();
    service = std::make_shared<MeetingService>(*http);
  }
  struct Outcome {
    std::optional<json> result;
    std::optional<FailureRecord> failure;
  };
  Outcome details(const std::string& conf, const std::string& user = "45") {
    Outcome o;
    service->requestMeetingInfoWithConfIdUserIdIsMemberLangOkBlockNgBlock(
        conf, user, "0", "zh-cn", [&o](const json& r) { o.result = r; },
        [&o](const FailureRecord& f) { o.failure = f; });
    EXPECT_TRUE(runUntil([&] { return o.result || o.failure; }));
    return o;
  }
  std::shared_ptr<MeetingService> service;
};

TEST_F(MeetingServiceTest, RequestsThePiecesAndHandsBackTheStoredConference) {
  const auto o = details("5001");
  ASSERT_TRUE(o.result);
  EXPECT_EQ((*o.result)["conferenceTitle"], "项目周会");
  EXPECT_TRUE(o.result->contains("confHostName"));
  EXPECT_EQ(server.requests().back().target, "/rest/conference/business/getClientDate/6/5001/45/0/zh-cn");

  details("123");
  EXPECT_EQ(server.requests().back().target, "/rest/conference/business/getClientDate/6/123/45/0/zh-cn");
}

TEST_F(MeetingServiceTest, EachPieceStaysOnePathLevel) {
  // Reserved characters are percent-encoded: a bare "/" would add a path level, and "?" or "#"
  // would end the path early.
  details("1/2", "4?5#6");
  EXPECT_EQ(server.requests().back().target, "/rest/conference/business/getClientDate/6/1%2F2/4%3F5%236/0/zh-cn");
}

TEST_F(MeetingServiceTest, EveryFailureIsTheServerTroubleAlert) {
  const std::string path = "/rest/conference/business/getClientDate/6/5001/45/0/zh-cn";
  // The row without a reply asks for conference 999 and gets the fake service's own answer. The
  // text "0" is no valid status, and HTTP 500 fails even though its body says 0.
  const std::vector<std::pair<const char*, std::optional<Reply>>> cases = {
      {"unknown conference", std::nullopt},
      {"no status", Reply::json({{"result", {{"conferenceTitle", "x"}}}})},
      {"text status", Reply::json({{"status", "0"}, {"result", json::object()}})},
      {"not JSON", Reply::garbage()},
      {"HTTP 500", Reply::json({{"status", 0}}, 500)},
  };
  for (const auto& [name, reply] : cases) {
    SCOPED_TRACE(name);
    if (reply) server.reply("GET", path, *reply);
    const auto o = details(reply ? "5001" : "999");
    ASSERT_TRUE(o.failure);
    EXPECT_EQ(o.failure->code, 1003);
    EXPECT_EQ(o.failure->message, "朗越服务器出了小问题，等等再试…");
  }
}

}  // namespace
