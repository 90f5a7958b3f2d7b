#include "platform/foundation/http_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "platform/foundation/json_util.h"
#include "temp_dir.h"
#include "tests/support/hang_deadline.h"
#include "tests/support/nested_json.h"
#include "tools/conf-server/conf_server.h"
#include "tools/thread-sample/thread_sample.h"

using namespace std::chrono_literals;
using confserver::ConfServer;
using confserver::Reply;
using platform::HttpClient;
using platform::HttpError;
using platform::MainLoop;

namespace {

// The outcome of one request as the main loop saw it.
struct Outcome {
  int successes = 0;
  int failures = 0;
  bool onMainThread = true;
  nlohmann::json reply;
  HttpError error;
  bool finished() const { return successes + failures > 0; }
};

class HttpClientTest : public ::testing::Test {
 protected:
  HttpClient::JsonHandler ok(Outcome& o) {
    return [this, &o](const nlohmann::json& j) {
      ++o.successes;
      o.onMainThread = o.onMainThread && loop.isMainThread();
      o.reply = j;
    };
  }
  HttpClient::ErrorHandler fail(Outcome& o) {
    return [this, &o](const HttpError& e) {
      ++o.failures;
      o.onMainThread = o.onMainThread && loop.isMainThread();
      o.error = e;
    };
  }
  void waitFor(std::vector<Outcome*> all) {
    ASSERT_TRUE(loop.runUntil([&] {
      return std::all_of(all.begin(), all.end(), [](Outcome* o) { return o->finished(); });
    }, duvtest::kHangDeadline));
    loop.runFor(50ms);  // a second callback, if any, would arrive now
  }

  MainLoop loop;
  ConfServer server;
  HttpClient client{loop};
};

int unusedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

TEST_F(HttpClientTest, JsonPostArrivesWithBodyAndHeadersAndTheReplyRunsOnTheMainLoop) {
  server.reply("POST", "/rest/conference/business/getConferenceList",
               Reply::json({{"status", 0}, {"result", {{"list", nlohmann::json::array({1, 2})}}}}));
  const nlohmann::json params = {{"userId", 7}, {"startDate", "2024-03-05 00:00:00"}, {"name", "张三"}};
  Outcome o;
  client.postJson(server.baseUrl() + "/rest/conference/business/getConferenceList", params, ok(o), fail(o));
  waitFor({&o});
  EXPECT_EQ(o.successes, 1);
  EXPECT_EQ(o.failures, 0);
  EXPECT_TRUE(o.onMainThread);
  EXPECT_EQ(o.reply["result"]["list"], nlohmann::json::array({1, 2}));

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].json(), params);
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  EXPECT_EQ(seen[0].header("accept"), "application/json");
}

TEST_F(HttpClientTest, APostTheServerDroppedIsNotSentAgainOnAFreshConnection) {
  // A first exchange leaves a connection that a later request could reuse.
  server.reply("GET", "/warm", Reply::json({{"status", 0}}));
  server.reply("POST", "/reset", Reply::closeWithoutReply());
  Outcome warm, dropped;
  client.getJson(server.baseUrl() + "/warm", ok(warm), fail(warm));
  waitFor({&warm});
  client.postJson(server.baseUrl() + "/reset", {{"mobile", "139"}}, ok(dropped), fail(dropped));
  waitFor({&dropped});
  EXPECT_EQ(dropped.failures, 1);
  EXPECT_EQ(server.requestsTo("/reset").size(), 1u);
}

TEST_F(HttpClientTest, AnIdleWorkerSleepsUntilARequestComes) {
  server.reply("GET", "/a", Reply::json({{"status", 0}}));
  const auto before = threadsample::SampleThreads();
  HttpClient idle{loop};
  Outcome first, second;
  idle.getJson(server.baseUrl() + "/a", ok(first), fail(first));
  waitFor({&first});
  const int worker = threadsample::NewThreadNamed("HttpClient", before);
  ASSERT_NE(worker, 0);
  ASSERT_TRUE(threadsample::WaitUntilAsleep(worker, duvtest::kHangDeadline));
  const long long asleep = threadsample::SampleThreads().at(worker).voluntary;
  loop.runFor(1200ms);
  EXPECT_EQ(threadsample::SampleThreads().at(worker).voluntary, asleep) << "woken with nothing to do";
  idle.getJson(server.baseUrl() + "/a", ok(second), fail(second));
  waitFor({&second});
  EXPECT_EQ(second.successes, 1);
}

TEST_F(HttpClientTest, GetAcceptsEveryJsonContentType) {
  server.reply("GET", "/a", Reply::text(R"({"status":0})", "text/javascript; charset=utf-8"));
  server.reply("GET", "/b", Reply::text(R"({"status":1})", "text/json"));
  Outcome a, b;
  client.getJson(server.baseUrl() + "/a?x=1", ok(a), fail(a));
  client.getJson(server.baseUrl() + "/b", ok(b), fail(b));
  waitFor({&a, &b});
  EXPECT_EQ(a.reply["status"], 0);
  EXPECT_EQ(b.reply["status"], 1);
  EXPECT_EQ(server.requestsTo("/a").at(0).query, "x=1");
}

TEST_F(HttpClientTest, EachKindOfFailureReachesTheFailureCallbackWithItsOwnError) {
  struct Case {
    std::string path;
    Reply reply;
    int expected;
  };
  const std::vector<Case> cases = {
      {"/slow", Reply::delayed(30s, Reply::json({{"status", 0}})), HttpError::TimedOut},
      {"/garbage", Reply::garbage(), HttpError::CannotParseResponse},
      {"/html", Reply::nonJsonContentType({{"status", 0}}), HttpError::CannotDecodeContentData},
      {"/error", Reply::json({{"status", 0}}, 500), HttpError::BadServerResponse},
      {"/close", Reply::closeWithoutReply(), HttpError::NetworkConnectionLost},
  };
  std::vector<Outcome> outcomes(cases.size() + 1);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    server.reply("GET", cases[i].path, cases[i].reply);
    platform::HttpRequest req;
    req.url = server.baseUrl() + cases[i].path;
    // Only the slow reply should time out, however slowly this machine runs.
    req.timeout = cases[i].expected == HttpError::TimedOut ? std::chrono::milliseconds(300) : std::chrono::milliseconds(duvtest::kHangDeadline);
    client.send(req, HttpClient::jsonReply(ok(outcomes[i]), fail(outcomes[i]), req.url), fail(outcomes[i]));
  }
  Outcome& refused = outcomes.back();
  client.getJson("http://127.0.0.1:" + std::to_string(unusedPort()) + "/x", ok(refused), fail(refused));

  std::vector<Outcome*> all;
  for (auto& o : outcomes) all.push_back(&o);
  waitFor(all);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(outcomes[i].successes, 0) << cases[i].path;
    EXPECT_EQ(outcomes[i].failures, 1) << cases[i].path;
    EXPECT_EQ(outcomes[i].error.code, cases[i].expected) << cases[i].path << ": " << outcomes[i].error.message;
    EXPECT_TRUE(outcomes[i].onMainThread);
  }
  EXPECT_EQ(refused.failures, 1);
  EXPECT_EQ(refused.error.code, HttpError::CannotConnectToHost) << refused.error.message;
  EXPECT_EQ(outcomes[3].error.httpStatus, 500);
}

// A reply nested deeper than replies are read fails as a reply that is not JSON does, with
// its status and body; one at the bound is handed over.
TEST_F(HttpClientTest, AReplyNestedPastTheBoundFailsAsOneThatIsNotJson) {
  using duvtest::Nesting;
  constexpr int kBound = platform::kJsonMostDepth;
  struct Case {
    int levels;
    Nesting kind;
    bool read;
  };
  const std::vector<Case> cases = {
      {kBound, Nesting::Arrays, true},    {kBound, Nesting::Objects, true},
      {kBound + 1, Nesting::Arrays, false}, {kBound + 1, Nesting::Objects, false},
      {30000, Nesting::Objects, false},   {100000, Nesting::Arrays, false},
  };
  server.reply("GET", "/garbage", Reply::garbage());
  Outcome garbage;
  client.getJson(server.baseUrl() + "/garbage", ok(garbage), fail(garbage));
  std::vector<Outcome> outcomes(cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string path = "/deep" + std::to_string(i);
    server.reply("GET", path, Reply::text(duvtest::nestedJson(cases[i].levels, cases[i].kind), "application/json"));
    client.getJson(server.baseUrl() + path, ok(outcomes[i]), fail(outcomes[i]));
  }
  std::vector<Outcome*> all = {&garbage};
  for (auto& o : outcomes) all.push_back(&o);
  waitFor(all);
  ASSERT_EQ(garbage.error.code, HttpError::CannotParseResponse);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::to_string(c.levels) + (c.kind == Nesting::Arrays ? " arrays" : " objects"));
    EXPECT_EQ(outcomes[i].successes, c.read ? 1 : 0);
    EXPECT_EQ(outcomes[i].failures, c.read ? 0 : 1);
    if (c.read) {
      EXPECT_TRUE(outcomes[i].reply.is_structured());
      continue;
    }
    EXPECT_EQ(outcomes[i].error.code, garbage.error.code);
    EXPECT_EQ(outcomes[i].error.message, garbage.error.message);
    EXPECT_EQ(outcomes[i].error.httpStatus, 200);
    EXPECT_EQ(outcomes[i].error.body.size(), duvtest::nestedJson(c.levels, c.kind).size());
  }
}

TEST_F(HttpClientTest, CancelFailsQueuedAndRunningRequestsWithCancelledAndNeverSucceeds) {
  server.reply("GET", "/slow", Reply::delayed(30s, Reply::json({{"status", 0}})));
  server.reply("GET", "/fast", Reply::json({{"status", 0}}));
  Outcome one, two, kept;
  const auto id = client.getJson(server.baseUrl() + "/slow", ok(one), fail(one));
  client.getJson(server.baseUrl() + "/slow", ok(two), fail(two));
  ASSERT_TRUE(server.waitForRequests(2, duvtest::kHangDeadline));
  client.cancel(id);
  loop.runUntil([&] { return one.finished(); }, duvtest::kHangDeadline);
  EXPECT_FALSE(two.finished());
  client.cancelAll();
  waitFor({&one, &two});
  for (Outcome* o : {&one, &two}) {
    EXPECT_EQ(o->successes, 0);
    EXPECT_EQ(o->failures, 1);
    EXPECT_EQ(o->error.code, HttpError::Cancelled);
  }
  // A reply that arrived but was not yet delivered still turns into a cancel.
  const auto late = client.getJson(server.baseUrl() + "/fast", ok(kept), fail(kept));
  ASSERT_TRUE(server.waitForRequests(3, duvtest::kHangDeadline));
  std::this_thread::sleep_for(200ms);  // let the reply reach the (unpumped) main loop
  client.cancel(late);
  waitFor({&kept});
  EXPECT_EQ(kept.successes, 0);
  EXPECT_EQ(kept.error.code, HttpError::Cancelled);
  EXPECT_EQ(client.outstanding(), 0u);
}

TEST_F(HttpClientTest, MultipartUploadCarriesFieldsAndFiles) {
  platform_test::TempDir dir;
  const std::string zip = dir.file("logs.zip");
  std::ofstream(zip, std::ios::binary) << std::string("PK\x03\x04zipped", 10);
  server.reply("POST", "/upload", Reply::json({{"status", 0}}));
  Outcome o;
  client.postMultipart(server.baseUrl() + "/upload",
                       {{"userId", "", "", "7", ""},
                        {"FILE", "logs.zip", "application/zip", "", zip},
                        {"image", "image_1.png", "image/png", std::string("\x89PNG", 4), ""}},
                       ok(o), fail(o));
  waitFor({&o});
  ASSERT_EQ(o.successes, 1) << o.error.message;
  const auto req = server.requestsTo("/upload").at(0);
  EXPECT_NE(req.header("content-type").find("multipart/form-data"), std::string::npos);
  std::map<std::string, confserver::RecordedRequest::FilePart> parts;
  for (const auto& f : req.files) parts[f.name] = f;
  EXPECT_EQ(parts["userId"].content, "7");
  EXPECT_EQ(parts["FILE"].filename, "logs.zip");
  EXPECT_EQ(parts["FILE"].contentType, "application/zip");
  EXPECT_EQ(parts["FILE"].content, std::string("PK\x03\x04zipped", 10));
  EXPECT_EQ(parts["image"].content, std::string("\x89PNG", 4));

  Outcome missing;
  client.postMultipart(server.baseUrl() + "/upload", {{"FILE", "x.zip", "application/zip", "", dir.file("none.zip")}},
                       ok(missing), fail(missing));
  waitFor({&missing});
  EXPECT_EQ(missing.error.code, HttpError::FileDoesNotExist);
}

TEST_F(HttpClientTest, OnlyWebSchemesAreFetchedAndHttpsIsNeverDowngraded) {
  struct Case {
    std::string url;
    int expected;
  };
  const std::vector<Case> cases = {
      {"https://127.0.0.1:" + std::to_string(server.port()) + "/plain-http", HttpError::SecureConnectionFailed},
      {"file:///etc/passwd", HttpError::UnsupportedUrl},
      {"not a url", HttpError::BadUrl},
  };
  std::vector<Outcome> outcomes(cases.size());
  std::vector<Outcome*> all;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    client.getJson(cases[i].url, ok(outcomes[i]), fail(outcomes[i]));
    all.push_back(&outcomes[i]);
  }
  waitFor(all);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(outcomes[i].successes, 0) << cases[i].url;
    EXPECT_EQ(outcomes[i].error.code, cases[i].expected) << cases[i].url << ": " << outcomes[i].error.message;
  }
}

}  // namespace

namespace {

// A throw-away certificate for 127.0.0.1, made with the openssl tool.
bool makeLoopbackCertificate(const std::string& dir) {
  const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
                          " -addext subjectAltName=IP:127.0.0.1 -keyout " + dir + "/key.pem -out " + dir +
                          "/cert.pem >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

TEST(HttpsTest, ServerCertificatesAreCheckedAndATrustedOneIsAccepted) {
  platform_test::TempDir dir;
  if (!makeLoopbackCertificate(dir.path())) GTEST_SKIP() << "the openssl tool is not installed";
  ConfServer server(ConfServer::Tls{dir.file("cert.pem"), dir.file("key.pem")});
  server.reply("GET", "/version", Reply::json({{"status", 0}}));
  MainLoop loop;

  struct Case {
    std::string caFile;
    int expectedError;  // 0: success
  };
  const std::vector<Case> cases = {
      {"", HttpError::ServerCertificateUntrusted},
      {dir.file("cert.pem"), 0},
  };
  for (const auto& c : cases) {
    HttpClient client(loop);
    if (!c.caFile.empty()) client.setCaFile(c.caFile);
    int code = 1;
    client.getJson(server.baseUrl() + "/version", [&](const nlohmann::json&) { code = 0; },
                   [&](const HttpError& e) { code = e.code; });
    ASSERT_TRUE(loop.runUntil([&] { return code != 1; }, duvtest::kHangDeadline));
    EXPECT_EQ(code, c.expectedError) << "CA file: " << c.caFile;
  }
}

}  // namespace

namespace {

// A client without a network hands each request to its answer and calls back on the loop
// as ever: only once the loop runs, once per request, and not at all once cancelled.
TEST(HttpClientAnswerTest, RepliesComeFromTheAnswerOnTheLoop) {
  MainLoop loop;
  std::vector<platform::HttpRequest> seen;
  HttpClient client(loop, [&seen](const platform::HttpRequest& r) -> std::variant<platform::HttpResponse, HttpError> {
    seen.push_back(r);
    platform::HttpResponse response;
    response.status = 200;
    response.headers.emplace("content-type", "application/json");
    response.body = R"({"status":0})";
    return response;
  });
  Outcome answered, cancelled;
  auto record = [](Outcome& o) {
    return std::make_pair(HttpClient::JsonHandler([&o](const nlohmann::json& j) { ++o.successes, o.reply = j; }),
                          HttpClient::ErrorHandler([&o](const HttpError& e) { ++o.failures, o.error = e; }));
  };
  auto [ok, ng] = record(answered);
  client.postJson("https://rest.example/rest/x", {{"userId", 7}}, ok, ng);
  auto [ok2, ng2] = record(cancelled);
  client.cancel(client.getJson("https://rest.example/rest/y", ok2, ng2));
  EXPECT_FALSE(answered.finished());
  loop.runPending();
  EXPECT_EQ(answered.successes, 1);
  EXPECT_EQ(answered.reply["status"], 0);
  EXPECT_EQ(cancelled.failures, 1);
  EXPECT_EQ(cancelled.error.code, HttpError::Cancelled);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(nlohmann::json::parse(seen[0].body), nlohmann::json({{"userId", 7}}));
  EXPECT_EQ(client.outstanding(), 0u);
}

TEST(HttpResponseTest, HeaderLinesAreKeptByLowerCaseNameAndAStatusLineStartsThemOver) {
  platform::HttpResponse r;
  for (const char* line : {"HTTP/1.1 100 Continue\r\n", "X-Early: 1\r\n", "\r\n", "HTTP/1.1 200 OK\r\n",
                           "Content-Type:  Application/JSON; charset=utf-8 \r\n", "Set-Cookie: a=b: c\r\n",
                           "no colon here\r\n"}) {
    r.addHeaderLine(line);
  }
  EXPECT_EQ(r.header("x-early"), "");
  EXPECT_EQ(r.header("content-type"), "Application/JSON; charset=utf-8");
  EXPECT_EQ(r.header("set-cookie"), "a=b: c");
  EXPECT_EQ(r.contentType(), "application/json");
  EXPECT_EQ(r.headers.size(), 2u);
}

}  // namespace
