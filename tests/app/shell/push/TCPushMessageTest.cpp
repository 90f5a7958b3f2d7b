#include "app/shell/push/TCPushMessage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/infra/TCReplyTextLimits.h"
#include "platform/foundation/http_client.h"
#include "platform/foundation/json_util.h"
#include "platform/foundation/settings_store.h"
#include "platform/runloop/main_loop.h"
#include "platform/ui/application.h"
#include "tests/app/box/services/LogCapture.h"
#include "tests/support/hang_deadline.h"
#include "tests/support/nested_json.h"
#include "tests/support/scratch.h"
#include "tools/conf-server/conf_server.h"
#include "tools/conf-server/rest_routes.h"

namespace {

using confserver::Reply;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Outcome = TCPushMessage::ReplyOutcome;

constexpr const char* kSignPath = "/rest/message/message/signMessage";

class PushMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loop.reset();
    loop.useManualClock();
    store = std::make_unique<platform::SettingsStore>(scratch.file("settings.plist"));
    TCPushMessage::setSettingsStore(store.get());
    client = std::make_unique<platform::HttpClient>(loop);
    TCPushMessage::setHttpClient(client.get());
    confserver::installRestDefaults(server);
  }
  void TearDown() override {
    TCPushMessage::setHttpClient(nullptr);
    TCPushMessage::setSettingsStore(nullptr);
    client.reset();
    loop.reset();
  }
  std::string signUrl() const { return server.baseUrl() + "/rest"; }
  std::size_t signIns() const { return server.requestsTo(kSignPath).size(); }
  // Pumps the loop (its clock stands still) until the server saw `n` sign-ins and their
  // replies were handled.
  void waitForSignIns(std::size_t n) {
    ASSERT_TRUE(loop.runUntil([&] { return signIns() >= n && client->outstanding() == 0; }, duvtest::kHangDeadline));
    loop.runPending();
  }
  void advance(double s) {
    loop.advance(std::chrono::duration_cast<platform::MainLoop::Duration>(std::chrono::duration<double>(s)));
  }
  std::optional<std::string> stored(const std::string& key) const { return store->string(key); }

  platform::MainLoop& loop = platform::MainLoop::shared();
  duvtest::ScratchDir scratch{"push"};
  std::unique_ptr<platform::SettingsStore> store;
  std::unique_ptr<platform::HttpClient> client;
  confserver::ConfServer server;
};

TEST_F(PushMessageTest, RequestUrlHasDeviceTokenItemOnlyWhenOneIsStoredAndEncodesValues) {
  EXPECT_EQ(TCPushMessage::signInUrl("http://h/rest", "10001", std::nullopt),
            "http://h/rest/message/message/signMessage?cb=cb&cname=10001");
  EXPECT_EQ(TCPushMessage::signInUrl("http://h/rest", "a&dt=x y", std::string("t/k+=")),
            "http://h/rest/message/message/signMessage?cb=cb&cname=a%26dt%3Dx%20y&dt=t%2Fk%2B%3D");
}

TEST_F(PushMessageTest, SignInWithoutDeviceTokenStoresHostAndChannel) {
  TCPushMessage::startPushMsgServerUserIdSignUrl("10001", signUrl());
  waitForSignIns(1);
  const auto request = server.requestsTo(kSignPath).at(0);
  EXPECT_EQ(request.method, "GET");
  EXPECT_TRUE(request.target.ends_with("&cname=10001")) << request.target;
  EXPECT_EQ(request.target.find("&dt="), std::string::npos);
  EXPECT_EQ(stored("kRequestHostURL"), signUrl());
  EXPECT_EQ(stored("sub_url"), server.baseUrl() + "/message/sub");
  EXPECT_EQ(stored("cname"), "10001");
  EXPECT_TRUE(stored("token").has_value());
  EXPECT_EQ(stored("seq"), "0");
}

TEST_F(PushMessageTest, StoredDeviceTokenIsSentAndNeitherTokenIsLogged) {
  store->set("divicetoken", platform::PlistValue("devtok-secret"));
  server.reply("GET", kSignPath, Reply::text(R"(cb({"sub_url":"http://s/sub","cname":"10001","token":"chan-secret"}))"));
  LogCapture log;
  TCPushMessage::startPushMsgServerUserIdSignUrl("10001", signUrl());
  waitForSignIns(1);
  EXPECT_TRUE(server.requestsTo(kSignPath).at(0).target.ends_with("&cname=10001&dt=devtok-secret"));
  EXPECT_EQ(stored("token"), "chan-secret");
  EXPECT_FALSE(log.contains("devtok-secret"));
  EXPECT_FALSE(log.contains("chan-secret"));
  EXPECT_TRUE(log.contains("push sign-in"));  // the capture does see the sign-in's lines
}

// Each reply body, read against a store holding an earlier channel.
TEST_F(PushMessageTest, RepliesStoreDropOrFailAsTheyShould) {
  struct Case {
    std::string body;
    Outcome outcome;
    std::optional<std::string> subUrl, cname, token, seq;
  };
  const std::optional<std::string> none;
  using TCReplyTextLimits::kIdentifierBytes, TCReplyTextLimits::kSecretBytes, TCReplyTextLimits::kUrlBytes;
  auto channel = [](const std::string& subUrl, const std::string& cname, const std::string& token) {
    return "cb(" + nlohmann::json{{"sub_url", subUrl}, {"cname", cname}, {"token", token}}.dump() + ")";
  };
  // An address of `bytes` bytes.
  auto url = [](std::size_t bytes) { return "http://h/" + std::string(bytes - 9, 's'); };
  // The channel with one more member, a list that makes the object `levels` deep.
  auto nestedTo = [](int levels) {
    return R"(cb({"sub_url":"u","cname":"c","token":"t","x":)" +
           duvtest::nestedJson(levels - 1, duvtest::Nesting::Arrays) + "})";
  };
  const std::vector<Case> cases = {
      {R"(cb({"sub_url":"u","cname":"c","token":"t"}))", Outcome::Stored, "u", "c", "t", "0"},
      // A missing token removes the old one; the other two and seq are stored.
      {R"(cb({"sub_url":"u","cname":"c"}))", Outcome::Stored, "u", "c", none, "0"},
      // A "}" inside a value does not cut the object.
      {R"(cb({"sub_url":"http://h/{x}","cname":"c","token":"t}"}))", Outcome::Stored, "http://h/{x}", "c", "t}", "0"},
      // No "{", or "}" before "{": dropped, nothing changes.
      {"cb()", Outcome::Dropped, "old-u", "old-c", "old-t", "7"},
      {"cb}({\"cname\":\"c\"})", Outcome::Dropped, "old-u", "old-c", "old-t", "7"},
      // Failed sign-ins: nothing changes.
      {R"({"sub_url":"u","cname":"c","token":"t"})", Outcome::Failed, "old-u", "old-c", "old-t", "7"},
      {"cb({not json})", Outcome::Failed, "old-u", "old-c", "old-t", "7"},
      {R"(cb({"sub_url":"u","cname":5,"token":"t"}))", Outcome::Failed, "old-u", "old-c", "old-t", "7"},
      // The object never closes (its only "}" lies inside a text).
      {R"(cb({"sub_url":"u}","cname":"c")", Outcome::Failed, "old-u", "old-c", "old-t", "7"},
      // Nested up to the bound of what is read from outside, and past it.
      {nestedTo(platform::kJsonMostDepth), Outcome::Stored, "u", "c", "t", "0"},
      {nestedTo(platform::kJsonMostDepth + 1), Outcome::Failed, "old-u", "old-c", "old-t", "7"},
      {nestedTo(30000), Outcome::Failed, "old-u", "old-c", "old-t", "7"},
      // Each value at its bound is stored; a byte past it fails the sign-in.
      {channel(url(kUrlBytes), "c", "t"), Outcome::Stored, url(kUrlBytes), "c", "t", "0"},
      {channel(url(kUrlBytes + 1), "c", "t"), Outcome::Failed, "old-u", "old-c", "old-t", "7"},
      {channel("u", std::string(kIdentifierBytes, 'c'), "t"), Outcome::Stored, "u", std::string(kIdentifierBytes, 'c'), "t", "0"},
      {channel("u", std::string(kIdentifierBytes + 1, 'c'), "t"), Outcome::Failed, "old-u", "old-c", "old-t", "7"},
      {channel("u", "c", std::string(kSecretBytes, 't')), Outcome::Stored, "u", "c", std::string(kSecretBytes, 't'), "0"},
      {channel("u", "c", std::string(kSecretBytes + 1, 't')), Outcome::Failed, "old-u", "old-c", "old-t", "7"},
      {channel(url(30'000'000), "c", "t"), Outcome::Failed, "old-u", "old-c", "old-t", "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 80));
    store->set("sub_url", platform::PlistValue("old-u"));
    store->set("cname", platform::PlistValue("old-c"));
    store->set("token", platform::PlistValue("old-t"));
    store->set("seq", platform::PlistValue("7"));
    EXPECT_EQ(TCPushMessage::handleSignInReply(c.body, *store), c.outcome);
    EXPECT_EQ(stored("sub_url"), c.subUrl);
    EXPECT_EQ(stored("cname"), c.cname);
    EXPECT_EQ(stored("token"), c.token);
    EXPECT_EQ(stored("seq"), c.seq);
  }
}

TEST_F(PushMessageTest, DroppedReplyIsNotRetried) {
  server.reply("GET", kSignPath, Reply::text("cb()"));
  TCPushMessage::startPushMsgServerUserIdSignUrl("10001", signUrl());
  waitForSignIns(1);
  advance(60);
  loop.runFor(milliseconds(0));
  EXPECT_FALSE(loop.runUntil([&] { return signIns() > 1; }, milliseconds(300)));
  EXPECT_FALSE(stored("cname").has_value());
}

TEST_F(PushMessageTest, FailedSignInIsRetriedThreeTimesAfter2And4And8Seconds) {
  server.reply("GET", kSignPath, Reply::text("no callback here"));
  TCPushMessage::startPushMsgServerUserIdSignUrl("10001", signUrl());
  waitForSignIns(1);
  const double delays[] = {2, 4, 8};
  for (std::size_t i = 0; i < 3; ++i) {
    advance(delays[i] - 0.01);
    EXPECT_FALSE(loop.runUntil([&] { return signIns() > i + 1; }, milliseconds(200))) << "retry " << i + 1 << " early";
    advance(0.01);
    waitForSignIns(i + 2);
  }
  advance(3600);
  EXPECT_FALSE(loop.runUntil([&] { return signIns() > 4; }, milliseconds(300)));
  EXPECT_EQ(signIns(), 4u);
}

TEST_F(PushMessageTest, RetryThatSucceedsStoresTheChannel) {
  server.script("GET", kSignPath,
                {Reply::closeWithoutReply(), Reply::text(R"(cb({"sub_url":"u","cname":"c","token":"t"}))")});
  TCPushMessage::startPushMsgServerUserIdSignUrl("10001", signUrl());
  waitForSignIns(1);
  EXPECT_FALSE(stored("cname").has_value());
  advance(2);
  waitForSignIns(2);
  EXPECT_EQ(stored("cname"), "c");
  EXPECT_EQ(stored("seq"), "0");
}

// A channel reply that is not JSON and names 401 means the channel forgot us: the sign-in
// runs again. A reply nested past the bound is not JSON either.
TEST_F(PushMessageTest, AChannelReplyThatIsNotJsonAndNames401SignsInAgain) {
  struct Case {
    std::string body;
    std::size_t signInsAfter;
  };
  const std::vector<Case> cases = {
      {"401 Unauthorized", 1},
      {R"({"code":401})", 0},
      {"[200]", 0},
      {R"({"code":401,"x":)" + duvtest::nestedJson(platform::kJsonMostDepth - 1, duvtest::Nesting::Arrays) + "}", 0},
      {R"({"code":401,"x":)" + duvtest::nestedJson(platform::kJsonMostDepth, duvtest::Nesting::Arrays) + "}", 1},
      {R"({"code":401,"x":)" + duvtest::nestedJson(100000, duvtest::Nesting::Objects) + "}", 1},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].body.substr(0, 40));
    // A sign-in stores a channel of its own: each case starts from this one.
    store->set("kRequestHostURL", platform::PlistValue(signUrl()));
    store->set("sub_url", platform::PlistValue(server.baseUrl() + "/channel"));
    store->set("cname", platform::PlistValue("10001"));
    store->set("token", platform::PlistValue("t"));
    server.clearRequests();
    server.reply("GET", "/channel", Reply::text(cases[i].body, "application/json"));
    TCPushMessage::getMessageFromServer();
    // The channel's reply handled, and the sign-in it started, if any, answered too.
    ASSERT_TRUE(loop.runUntil([&] { return !server.requestsTo("/channel").empty() && client->outstanding() == 0; },
                              duvtest::kHangDeadline));
    EXPECT_EQ(signIns(), cases[i].signInsAfter);
  }
}

// A channel reply past its bounds (an address of 30 MB) signs in to nothing: the settings
// file stays the size it was, with the channel it held.
TEST_F(PushMessageTest, AChannelPastItsBoundsLeavesTheSettingsFileAsItWas) {
  store->set("sub_url", platform::PlistValue("old-u"));
  server.reply("GET", kSignPath,
               Reply::text(R"(cb({"sub_url":"http://h/)" + std::string(30'000'000, 's') + R"(","cname":"c","token":"t"}))"));
  TCPushMessage::startPushMsgServerUserIdSignUrl("10001", signUrl());
  // 30 MB is read in seconds in a sanitizer's build at load: a deadline for a hang only.
  ASSERT_TRUE(loop.runUntil([&] { return signIns() >= 1 && client->outstanding() == 0; }, seconds(120)));
  loop.runPending();
  EXPECT_EQ(stored("sub_url"), "old-u");
  EXPECT_FALSE(stored("cname").has_value());
  ASSERT_TRUE(store->synchronize());
  EXPECT_LT(std::filesystem::file_size(store->path()), 4096u);
}

// The long poll asks for the message after the stored sequence number; at every stored value
// the number is one a channel can hand out.
TEST_F(PushMessageTest, TheLongPollAsksForTheNextSequenceNumberAtEveryStoredValue) {
  struct Case {
    std::optional<platform::PlistValue> stored;
    std::string asked;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "1"},
      {platform::PlistValue("0"), "1"},
      {platform::PlistValue("7"), "8"},
      {platform::PlistValue(std::int64_t{9223372036854775806}), "9223372036854775807"},
      // No number follows the largest: the sequence starts over.
      {platform::PlistValue("9223372036854775807"), "1"},
      {platform::PlistValue(std::int64_t{9223372036854775807}), "1"},
      {platform::PlistValue("99999999999999999999"), "1"},  // read as the largest
      {platform::PlistValue(std::uint64_t{18446744073709551615u}), "1"},
      {platform::PlistValue("-1"), "1"},
      {platform::PlistValue(std::int64_t{-9223372036854775807 - 1}), "1"},
      {platform::PlistValue("not a number"), "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? platform::jsonFromPlist(*c.stored).dump() : "none");
    store->set("sub_url", platform::PlistValue(server.baseUrl() + "/channel"));
    store->set("cname", platform::PlistValue("10001"));
    store->set("token", platform::PlistValue("t"));
    if (c.stored) {
      store->set("seq", *c.stored);
    } else {
      store->remove("seq");
    }
    server.clearRequests();
    server.reply("GET", "/channel", Reply::text("{}", "application/json"));
    TCPushMessage::getMessageFromServer();
    ASSERT_TRUE(loop.runUntil([&] { return !server.requestsTo("/channel").empty() && client->outstanding() == 0; },
                              duvtest::kHangDeadline));
    const auto request = server.requestsTo("/channel").at(0);
    const auto seq = request.params.find("seq");
    ASSERT_NE(seq, request.params.end()) << request.target;
    EXPECT_EQ(seq->second, c.asked);
  }
}

TEST_F(PushMessageTest, ReadMessageOnlyInBackgroundAndOnlyWithANumber) {
  auto& app = platform::Application::shared();
  app.reset();
  store->set("kRequestHostURL", platform::PlistValue(server.baseUrl() + "/rest"));
  const nlohmann::json payload = {{"custom", {{"data", {{"msgId", 42}}}}}};
  app.launch();  // active: nothing is read
  TCPushMessage::handlePushMessage(payload);
  app.enterBackground();
  TCPushMessage::handlePushMessage({{"custom", {{"data", {{"msgId", 0}}}}}});
  TCPushMessage::handlePushMessage({{"other", 1}});
  TCPushMessage::handlePushMessage(payload);
  ASSERT_TRUE(server.waitForRequests(1, duvtest::kHangDeadline));
  ASSERT_TRUE(loop.runUntil([&] { return client->outstanding() == 0; }, duvtest::kHangDeadline));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/rest/message/mobile/readMsgbyId/42");
  app.reset();
}

}  // namespace
