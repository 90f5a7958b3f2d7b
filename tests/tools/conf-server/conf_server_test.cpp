#include "tools/conf-server/conf_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/hang_deadline.h"
#include "tests/support/joined_threads.h"
#include "tests/support/nested_json.h"
#include "tests/tools/conf-server/loopback_client.h"

using namespace std::chrono_literals;
using confserver::ConfServer;
using confserver::Reply;

namespace {

using confservertest::client;

TEST(ConfServerTest, ScriptedRepliesAreServedInOrderAndTheLastRepeats) {
  ConfServer server;
  server.script("POST", "/rest/user/login/loginAccount",
                {Reply::json({{"status", 50402}}), Reply::json({{"status", 0}, {"result", {{"userId", 7}}}})});
  auto c = client(server);
  std::vector<int> statuses;
  for (int i = 0; i < 3; ++i) {
    auto res = c.Post("/rest/user/login/loginAccount", R"({"loginid":"a"})", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    statuses.push_back(nlohmann::json::parse(res->body)["status"].get<int>());
  }
  EXPECT_EQ(statuses, (std::vector<int>{50402, 0, 0}));
}

TEST(ConfServerTest, RecordsMethodPathQueryHeadersAndBody) {
  ConfServer server;
  server.routePrefix("GET", "/rest/contacts/organization/getNodeInfoById/", [](const confserver::RecordedRequest& r) {
    return Reply::json({{"status", 0}, {"node", r.path.substr(r.path.rfind('/') + 1)}});
  });
  auto c = client(server);
  auto res = c.Get("/rest/contacts/organization/getNodeInfoById/42?deployment=d%201&x=1", {{"X-Token", "t"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(nlohmann::json::parse(res->body)["node"], "42");
  ASSERT_TRUE(c.Post("/rest/a", R"({"k":"v"})", "application/json"));

  const auto all = server.requests();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].method, "GET");
  EXPECT_EQ(all[0].path, "/rest/contacts/organization/getNodeInfoById/42");
  EXPECT_EQ(all[0].query, "deployment=d%201&x=1");
  EXPECT_EQ(all[0].params.find("deployment")->second, "d 1");
  EXPECT_EQ(all[0].header("x-token"), "t");
  EXPECT_EQ(all[1].json()["k"], "v");
  EXPECT_EQ(all[1].header("content-type"), "application/json");
  EXPECT_EQ(server.requestsTo("/rest/a").size(), 1u);
}

// A body nested deeper than the application reads JSON is refused before any route, in words,
// and recorded as the text it came as; one at the bound reaches the route. Whatever reads the
// record copies and writes what it reads.
TEST(ConfServerTest, ABodyNestedPastTheBoundIsRefusedAndRecordedAsText) {
  ConfServer server;
  server.reply("POST", "/rest/user/login/loginAccount", Reply::json({{"status", 0}}));
  struct Case {
    std::string name;
    std::string body;
    bool read;
  };
  const std::vector<Case> cases = {
      {"arrays at the bound", duvtest::nestedJson(64, duvtest::Nesting::Arrays), true},
      {"objects at the bound", duvtest::nestedJson(64, duvtest::Nesting::Objects), true},
      {"arrays one past it", duvtest::nestedJson(65, duvtest::Nesting::Arrays), false},
      {"arrays 100,000 deep", duvtest::nestedJson(100000, duvtest::Nesting::Arrays), false},
      {"objects 100,000 deep", duvtest::nestedJson(100000, duvtest::Nesting::Objects), false},
  };
  auto c = client(server);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    server.clearRequests();
    auto res = c.Post("/rest/user/login/loginAccount", k.body, "application/json");
    ASSERT_TRUE(res);
    const auto reply = nlohmann::json::parse(res->body, nullptr, false);
    if (k.read) {
      EXPECT_EQ(res->status, 200);
      EXPECT_EQ(reply, (nlohmann::json{{"status", 0}}));
    } else {
      EXPECT_EQ(res->status, 400);
      EXPECT_EQ(reply, (nlohmann::json{{"status", 50101}, {"message", "the body is JSON nested deeper than 64 levels"}}));
    }
    const auto all = server.requests();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(all[0].body == k.body);
    const nlohmann::json read = all[0].json();
    EXPECT_EQ(read.is_discarded(), !k.read);
    if (k.read) {
      EXPECT_EQ(nlohmann::json::parse(read.dump()), read);
    }
  }
}

TEST(ConfServerTest, UnroutedPathsGet404) {
  ConfServer server;
  auto c = client(server);
  auto res = c.Get("/nothing");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
}

TEST(ConfServerTest, FaultsBreakTheReplyAsAsked) {
  ConfServer server;
  server.reply("GET", "/close", Reply::closeWithoutReply());
  server.reply("GET", "/garbage", Reply::garbage());
  server.reply("GET", "/html", Reply::nonJsonContentType({{"status", 0}}));
  server.reply("GET", "/slow", Reply::delayed(30s, Reply::json({{"status", 0}})));
  auto c = client(server);

  auto closed = c.Get("/close");
  EXPECT_FALSE(closed);

  auto garbage = c.Get("/garbage");
  ASSERT_TRUE(garbage);
  EXPECT_EQ(garbage->status, 200);
  EXPECT_TRUE(nlohmann::json::parse(garbage->body, nullptr, false).is_discarded());

  auto html = c.Get("/html");
  ASSERT_TRUE(html);
  EXPECT_EQ(html->get_header_value("Content-Type"), "text/html");
  EXPECT_EQ(nlohmann::json::parse(html->body)["status"], 0);

  httplib::Client impatient("127.0.0.1", server.port());
  impatient.set_read_timeout(200ms);
  EXPECT_FALSE(impatient.Get("/slow"));
  EXPECT_TRUE(server.waitForRequests(4, duvtest::kHangDeadline));
  // Destroying the server cuts the 30 s delay short (the test would otherwise hang).
}

// A scripted delay holds the replies to the next matching requests, whatever their route:
// later requests are answered first. It is used up by as many requests as it was given for.
TEST(ConfServerTest, DelayedRepliesAreOvertakenByLaterOnes) {
  auto server = std::make_unique<ConfServer>();
  server->reply("GET", "/rest/search", Reply::json({{"status", 0}}));
  server->reply("POST", "/rest/other", Reply::json({{"status", 0}}));
  // Longer than a loaded machine takes to answer the three requests after it.
  server->delayReplies("/rest/search", "keyword=old", 20s);
  std::optional<std::string> heldBody;
  auto heldClient = client(*server);
  // The server's end cuts the delay short.
  duvtest::JoinedThreads threads([&] { server.reset(); });
  threads.start([&] {
    if (auto res = heldClient.Get("/rest/search?keyword=old")) heldBody = res->body;
  });
  ASSERT_TRUE(server->waitForRequests(1, duvtest::kHangDeadline));

  auto c = client(*server);
  // The delay is used up; another text, path or body is never held.
  auto again = c.Get("/rest/search?keyword=old");
  auto other = c.Get("/rest/search?keyword=new");
  auto elsewhere = c.Post("/rest/other", R"({"keyword":"old"})", "application/json");
  ASSERT_TRUE(again && other && elsewhere);
  auto all = server->requests();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].id, 1u);
  EXPECT_EQ(all[3].id, 4u);
  EXPECT_FALSE(all[0].answered()) << "still held";
  EXPECT_EQ(all[1].answerOrder, 1u);
  EXPECT_EQ(all[2].answerOrder, 2u);
  EXPECT_EQ(all[3].answerOrder, 3u);
  // Matching reads the path's start and the decoded query items or the body.
  EXPECT_TRUE(all[0].matches("/rest/se", "keyword=old"));
  EXPECT_TRUE(all[3].matches("/rest/other", "\"old\""));
  EXPECT_FALSE(all[3].matches("/rest/search", ""));

  threads.join();
  ASSERT_TRUE(heldBody);
  EXPECT_EQ(nlohmann::json::parse(*heldBody)["status"], 0);
  EXPECT_EQ(server->requests()[0].answerOrder, 4u) << "answered last";
}

}  // namespace

namespace {

TEST(ConfServerTest, HeldRepliesWaitForTheirReleaseAndTheServersStop) {
  auto server = std::make_unique<ConfServer>();
  server->reply("POST", "/rest/upload", Reply::json({{"status", 0}}));
  server->reply("POST", "/rest/other", Reply::json({{"status", 0}}));
  server->holdReplies("/rest/upload");
  std::optional<std::string> heldBody;
  // The clients are made here: a thread must not read `server` while it is reset.
  auto heldClient = client(*server);
  auto strandedClient = client(*server);
  // However the test ends, the server's end lets every held reply go before the threads
  // are joined.
  duvtest::JoinedThreads threads([&] { server.reset(); });
  threads.start([&] {
    if (auto res = heldClient.Post("/rest/upload", "{}", "application/json")) heldBody = res->body;
  });
  ASSERT_TRUE(server->waitForRequests(1, duvtest::kHangDeadline));

  auto c = client(*server);
  ASSERT_TRUE(c.Post("/rest/other", "{}", "application/json")) << "another path is not held";
  EXPECT_FALSE(server->requests()[0].answered()) << "answered before its release";
  server->releaseHeldReplies();
  threads.join();
  ASSERT_TRUE(heldBody);
  EXPECT_EQ(nlohmann::json::parse(*heldBody)["status"], 0);
  EXPECT_EQ(server->requests()[0].answerOrder, 2u);
  ASSERT_TRUE(c.Post("/rest/upload", "{}", "application/json")) << "nothing is held after a release";

  // A reply still held when the server stops does not keep it from stopping.
  server->holdReplies("/rest/upload");
  threads.start([&] { strandedClient.Post("/rest/upload", "{}", "application/json"); });
  ASSERT_TRUE(server->waitForRequests(4, duvtest::kHangDeadline));
  server.reset();
  threads.join();
}

}  // namespace

namespace {

// Paced bodies come whole to a client that reads them, and a client that hangs up early
// leaves a record of how little it took; other requests are not paced.
TEST(ConfServerTest, PacedRepliesComeInStepsAndRecordWhereTheClientHungUp) {
  ConfServer server;
  const std::string small(1000, 's');
  const std::string large(30u << 20, 'l');
  server.reply("GET", "/rest/small", Reply::text(small));
  server.reply("GET", "/rest/large", Reply::text(large));
  server.paceReplies("/rest/small", "", 100, 5ms);
  server.paceReplies("/rest/large", "", 256u << 10, 5ms);

  auto c = client(server);
  auto whole = c.Get("/rest/small");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->body, small);
  auto unpaced = c.Get("/rest/small");
  ASSERT_TRUE(unpaced);
  EXPECT_EQ(unpaced->body, small);

  // A client that reads the start of the large body and goes.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(server.port()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const std::string get = "GET /rest/large HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(::send(fd, get.data(), get.size(), MSG_NOSIGNAL), static_cast<ssize_t>(get.size()));
  std::size_t got = 0;
  char buffer[4096];
  while (got < (100u << 10)) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);

  ASSERT_TRUE(server.waitForPacedBodiesToEnd("/rest/large", 30s));
  ASSERT_TRUE(server.waitForPacedBodiesToEnd("/rest/small", 30s));
  const auto smalls = server.requestsTo("/rest/small");
  ASSERT_EQ(smalls.size(), 2u);
  EXPECT_TRUE(smalls[0].paced);
  EXPECT_EQ(smalls[0].pacedBodySent, small.size());
  EXPECT_FALSE(smalls[1].paced) << "the pace was used up";
  const auto larges = server.requestsTo("/rest/large");
  ASSERT_EQ(larges.size(), 1u);
  EXPECT_TRUE(larges[0].pacedBodyEnded);
  EXPECT_GE(larges[0].pacedBodySent, 64u << 10);
  EXPECT_LT(larges[0].pacedBodySent, large.size() / 2) << "sent on after the client went";
}

}  // namespace
