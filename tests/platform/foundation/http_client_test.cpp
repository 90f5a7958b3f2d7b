/*
 * Drives HttpClient against a scripted conference server, a raw loopback socket peer and an
 * in-process answer function, and checks what arrives at the callbacks. Requests are started from
 * the test, and callbacks run only while the test pumps the MainLoop, so each test sends, runs the
 * loop until an outcome is recorded, then inspects it. The raw peer covers replies that are
 * endless, oversized or very slow, and counts the bytes it sent to show where the client stopped.
 * Outcomes are written through references and must outlive their requests.
 */
#include "platform/foundation/http_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>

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
  // Counts rather than flags, so that a callback arriving twice, or a success beside a failure,
  // shows up in the checks.
  int successes = 0;
  int failures = 0;
  // Starts true and is and-ed in each callback, so a single call on another thread leaves it false
  // for good.
  bool onMainThread = true;
  nlohmann::json reply;
  HttpError error;
  bool finished() const { return successes + failures > 0; }
};

class HttpClientTest : public ::testing::Test {
 protected:
  // The handler keeps a reference to o, so the Outcome must stay in place until the request has
  // finished.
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
  // Runs the loop until each outcome has had a callback. A failed assertion leaves only this
  // helper, not the calling test, which then goes on to its own checks.
  void waitFor(std::vector<Outcome*> all) {
    ASSERT_TRUE(loop.runUntil([&] {
      return std::all_of(all.begin(), all.end(), [](Outcome* o) { return o->finished(); });
    }, duvtest::kHangDeadline));
    loop.runFor(50ms);  // a second callback, if any, would arrive now
  }

  // Members are destroyed in reverse order, so the client goes first, while the loop it was built
  // on still exists. Keep the loop declared before the client.
  MainLoop loop;
  ConfServer server;
  HttpClient client{loop};
};

// Binding to port 0 lets the system choose a free port. Its number is read back and the socket
// closed without ever listening, so a connection to it is refused.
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

// A server on loopback that answers one connection byte by byte as its script says, and
// counts what the connection took: for replies no HTTP server library would send (header
// lines that never end, a body that trickles or never stops).
class LoopbackPeer {
 public:
  // Writes the whole text; false once the client has gone.
  class Connection {
   public:
    // Borrows both the socket and the peer; the peer's thread closes the socket after the script
    // has ended.
    explicit Connection(int fd, LoopbackPeer& peer) : fd_(fd), peer_(peer) {}
    bool write(std::string_view bytes) {
      while (!bytes.empty()) {
        // Writing to a closed connection would normally raise SIGPIPE and end the whole test
        // process; with MSG_NOSIGNAL it comes back as an error and write returns false.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        // send may take only part of the text, so the loop goes on with the rest. The count covers
        // what the system accepted, including bytes still in socket buffers that the client never
        // reads.
        peer_.written_ += static_cast<std::size_t>(n);
        bytes.remove_prefix(static_cast<std::size_t>(n));
      }
      return true;
    }
    // Waits `pause`; false when the client went meanwhile (or the test is over).
    bool pause(std::chrono::milliseconds pause) {
      const auto until = std::chrono::steady_clock::now() + pause;
      while (!peer_.stopping_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        pollfd p{fd_, POLLIN | POLLRDHUP, 0};
        // Each wait is cut to 50 ms so that stopping_ is looked at regularly: a pause of 100 ms
        // takes at least two rounds, and the destructor is not held up by a long one.
        if (::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 50))) > 0) {
          char c;
          // MSG_PEEK looks without taking the byte. A result of 0 means the client closed its side
          // and a negative one an error; waiting data means it is still there.
          if (::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return false;
        }
      }
      return false;
    }

   private:
    int fd_;
    LoopbackPeer& peer_;
  };
  using Script = std::function<void(Connection&)>;

  // Binds and listens before the thread starts, so url() is valid as soon as the constructor
  // returns and a client connecting early waits in the listen queue until accept. One connection
  // is served, so each request needs its own peer.
  explicit LoopbackPeer(Script script) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 4);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, script = std::move(script)] {
      const int fd = ::accept(listener_, nullptr, nullptr);
      // accept fails when the destructor shuts the listener down before a client has come; the
      // script is then never run.
      if (fd < 0) return;
      // The request's head; the scripts answer GETs.
      std::string head;
      char buffer[4096];
      // The head may arrive in several pieces, so the blank line that ends it is searched for in
      // all the text so far, not in the last piece.
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
      }
      Connection connection(fd, *this);
      script(connection);
      // The client hangs up once it has given up on the reply.
      while (connection.pause(std::chrono::milliseconds(100))) {
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // pause also returns false when the peer is being destroyed, and that must not count as
        // the client hanging up.
        clientGone_ = !stopping_;
      }
      gone_.notify_all();
      ::close(fd);
    });
  }
  // The order matters: stopping_ ends a running pause, shutdown wakes a thread still waiting in
  // accept, and the listener is closed only after the join, when the thread can no longer use it.
  ~LoopbackPeer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/reply"; }
  std::size_t written() const { return written_; }
  // Waits until the client closes the connection (the server holds it open till then).
  bool waitForClientGone(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers a client that left before this call, when the notification has already
    // passed, as well as spurious wake-ups.
    return gone_.wait_for(lock, timeout, [this] { return clientGone_; });
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  // Raised on the peer's thread and read from the test's thread, hence atomic.
  std::atomic<std::size_t> written_{0};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable gone_;
  bool clientGone_ = false;  // guarded by mutex_
  std::thread thread_;
};

std::string gzipped(const std::string& text) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own,
  // which is what Content-Encoding: gzip announces.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst-case size, so one deflate call with Z_FINISH can complete; the
  // string is cut to the real length afterwards.
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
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
  // Compared as parsed JSON, so key order and spacing in the body do not matter.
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
  // A silent retry would show as a second request here, and a server could then carry out the same
  // POST twice.
  EXPECT_EQ(server.requestsTo("/reset").size(), 1u);
}

TEST_F(HttpClientTest, AnIdleWorkerSleepsUntilARequestComes) {
  server.reply("GET", "/a", Reply::json({{"status", 0}}));
  // The threads are listed before the new client exists, so its worker can be told from any other
  // of the same name, such as one of the fixture's client.
  const auto before = threadsample::SampleThreads();
  HttpClient idle{loop};
  Outcome first, second;
  idle.getJson(server.baseUrl() + "/a", ok(first), fail(first));
  waitFor({&first});
  const int worker = threadsample::NewThreadNamed("HttpClient", before);
  ASSERT_NE(worker, 0);
  ASSERT_TRUE(threadsample::WaitUntilAsleep(worker, duvtest::kHangDeadline));
  // Read once the worker is asleep. A worker that woke on a timer to look for work would raise
  // this count during the 1.2 seconds below.
  const long long asleep = threadsample::SampleThreads().at(worker).voluntary;
  loop.runFor(1200ms);
  EXPECT_EQ(threadsample::SampleThreads().at(worker).voluntary, asleep) << "woken with nothing to do";
  // The worker must still wake at once for real work after its long sleep.
  idle.getJson(server.baseUrl() + "/a", ok(second), fail(second));
  waitFor({&second});
  EXPECT_EQ(second.successes, 1);
}

TEST_F(HttpClientTest, GetAcceptsEveryJsonContentType) {
  server.reply("GET", "/a", Reply::text(R"({"status":0})", "text/javascript; charset=utf-8"));
  server.reply("GET", "/b", Reply::text(R"({"status":1})", "text/json"));
  Outcome a, b;
  // The reply is registered for /a alone: the server matches on the path and records the query
  // separately, as the last check reads it.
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
  // Sized at once, with one extra place for the refused connection. The handlers keep references
  // to the elements, so the vector must not grow after the first request.
  std::vector<Outcome> outcomes(cases.size() + 1);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    server.reply("GET", cases[i].path, cases[i].reply);
    platform::HttpRequest req;
    req.url = server.baseUrl() + cases[i].path;
    // Only the slow reply should time out, however slowly this machine runs.
    req.timeout = cases[i].expected == HttpError::TimedOut ? std::chrono::milliseconds(300) : std::chrono::milliseconds(duvtest::kHangDeadline);
    // jsonReply takes both handlers because a reply that arrived can still fail when it is read as
    // JSON; the last argument receives the failures of the request itself.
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
  // Entry 3 is the /error case: the error carries the server's status next to its own code.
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
  // The levels just at and just past the bound pin it exactly, for arrays and objects alike; the
  // very deep ones show that nesting far beyond it ends in an ordinary failure too.
  const std::vector<Case> cases = {
      {kBound, Nesting::Arrays, true},    {kBound, Nesting::Objects, true},
      {kBound + 1, Nesting::Arrays, false}, {kBound + 1, Nesting::Objects, false},
      {30000, Nesting::Objects, false},   {100000, Nesting::Arrays, false},
  };
  // The garbage reply serves as the model: the deep replies must fail with its code and message,
  // so the wording is not repeated here.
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
    // The body in the error has the full length of the reply, so it was not cut at the point where
    // reading it as JSON stopped.
    EXPECT_EQ(outcomes[i].error.body.size(), duvtest::nestedJson(c.levels, c.kind).size());
  }
}

TEST_F(HttpClientTest, CancelFailsQueuedAndRunningRequestsWithCancelledAndNeverSucceeds) {
  server.reply("GET", "/slow", Reply::delayed(30s, Reply::json({{"status", 0}})));
  server.reply("GET", "/fast", Reply::json({{"status", 0}}));
  Outcome one, two, kept;
  const auto id = client.getJson(server.baseUrl() + "/slow", ok(one), fail(one));
  client.getJson(server.baseUrl() + "/slow", ok(two), fail(two));
  // Both requests must have reached the server before the cancel, so that running transfers are
  // cancelled and not only waiting ones.
  ASSERT_TRUE(server.waitForRequests(2, duvtest::kHangDeadline));
  client.cancel(id);
  loop.runUntil([&] { return one.finished(); }, duvtest::kHangDeadline);
  // Cancelling by id must leave the other request to the same path alone.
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
  // The count includes the two slow requests above, so the third is the fast one.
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
  // The length is given because the text holds raw bytes: two letters, two control bytes and six
  // more letters make 10.
  std::ofstream(zip, std::ios::binary) << std::string("PK\x03\x04zipped", 10);
  server.reply("POST", "/upload", Reply::json({{"status", 0}}));
  Outcome o;
  // Three kinds of part: a plain value, a file read from the path in the last field, and bytes
  // handed over in memory under a file name.
  client.postMultipart(server.baseUrl() + "/upload",
                       {{"userId", "", "", "7", ""},
                        {"FILE", "logs.zip", "application/zip", "", zip},
                        {"image", "image_1.png", "image/png", std::string("\x89PNG", 4), ""}},
                       ok(o), fail(o));
  waitFor({&o});
  ASSERT_EQ(o.successes, 1) << o.error.message;
  const auto req = server.requestsTo("/upload").at(0);
  EXPECT_NE(req.header("content-type").find("multipart/form-data"), std::string::npos);
  // Indexed by name, so the checks do not depend on the order of the parts.
  std::map<std::string, confserver::RecordedRequest::FilePart> parts;
  for (const auto& f : req.files) parts[f.name] = f;
  EXPECT_EQ(parts["userId"].content, "7");
  EXPECT_EQ(parts["FILE"].filename, "logs.zip");
  EXPECT_EQ(parts["FILE"].contentType, "application/zip");
  EXPECT_EQ(parts["FILE"].content, std::string("PK\x03\x04zipped", 10));
  EXPECT_EQ(parts["image"].content, std::string("\x89PNG", 4));

  // A file that cannot be found fails through the same callback, with an error of its own.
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
  // The first URL speaks https to the port of the plain HTTP server. The handshake fails, and the
  // client must report that and not try again over http.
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
  // The address is put in subjectAltName because the client connects by IP address and the
  // certificate has to name it. -nodes leaves the key without a passphrase, so the server can load
  // it unattended.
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
  // The certificate is self-signed: with no CA file nothing vouches for it, and naming the same
  // file as the CA makes the check succeed.
  const std::vector<Case> cases = {
      {"", HttpError::ServerCertificateUntrusted},
      {dir.file("cert.pem"), 0},
  };
  for (const auto& c : cases) {
    // A new client for each case, so no connection or CA setting carries over from the one before.
    HttpClient client(loop);
    if (!c.caFile.empty()) client.setCaFile(c.caFile);
    // 1 means that no callback has run yet, 0 is success, and anything else is the code of the
    // error.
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
  // The return type is spelled out because the body returns a plain HttpResponse, which has to
  // become the variant that can also hold an error.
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
  // The cancelled request still gets its one failure callback, with Cancelled; what it never gets
  // is the reply.
  EXPECT_EQ(cancelled.failures, 1);
  EXPECT_EQ(cancelled.error.code, HttpError::Cancelled);
  // The answer was asked for both requests, so cancelling changes the outcome delivered, not
  // whether the answer is called.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(nlohmann::json::parse(seen[0].body), nlohmann::json({{"userId", 7}}));
  EXPECT_EQ(client.outstanding(), 0u);
}

TEST(HttpResponseTest, HeaderLinesAreKeptByLowerCaseNameAndAStatusLineStartsThemOver) {
  platform::HttpResponse r;
  // The second status line drops what came before it, so X-Early is gone. The blank line and the
  // line without a colon add nothing, which leaves two headers.
  for (const char* line : {"HTTP/1.1 100 Continue\r\n", "X-Early: 1\r\n", "\r\n", "HTTP/1.1 200 OK\r\n",
                           "Content-Type:  Application/JSON; charset=utf-8 \r\n", "Set-Cookie: a=b: c\r\n",
                           "no colon here\r\n"}) {
    r.addHeaderLine(line);
  }
  EXPECT_EQ(r.header("x-early"), "");
  EXPECT_EQ(r.header("content-type"), "Application/JSON; charset=utf-8");
  // Only the first colon separates name and value; later ones belong to the value.
  EXPECT_EQ(r.header("set-cookie"), "a=b: c");
  // contentType() drops the parameters and lower-cases the type, while header() keeps the value's
  // case and trims only the spaces around it.
  EXPECT_EQ(r.contentType(), "application/json");
  EXPECT_EQ(r.headers.size(), 2u);
}

}  // namespace

namespace {

constexpr std::size_t kSmallBound = 64u << 10;
// 30 MiB against a bound of 64 KiB is 480 times as much, so a client that reads on to the end is
// easy to tell from one that stops.
constexpr std::size_t kHugeReply = 30u << 20;

// A reply past its request's bound fails DataLengthExceedsMaximum without being read whole:
// a declared length before a byte of the body, a body of no declared length (or one that
// inflates) at the bound. The server's count of what the connection took shows where the
// transfer stopped; a reply of the bound's size exactly is read.
TEST(HttpReplyBoundTest, AReplyPastItsBoundFailsUnreadAndOneAtItIsRead) {
  const std::string json200 = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
  const std::string start = "{\"status\":0,\"pad\":\"";
  // The 2 leaves room for the closing quote and brace: 19 characters of start, 65515 of filling
  // and 2 at the end make 65536.
  const std::string atBound = start + std::string(kSmallBound - start.size() - 2, 'x') + "\"}";
  ASSERT_EQ(atBound.size(), kSmallBound);
  // Deflate shrinks a run of one byte about a thousandfold, so the compressed body stays below the
  // bound and only the inflated size goes past it.
  const std::string bomb = gzipped(std::string(kHugeReply, ' '));
  struct Case {
    std::string name;
    LoopbackPeer::Script script;
    bool read;
    std::size_t mostWritten;  // of the whole answer, headers included
  };
  const std::vector<Case> cases = {
      {"declared past the bound",
       [&](LoopbackPeer::Connection& c) {
         // Only the head is sent, 77 bytes in all, so the limit of 200 holds and the client has to
         // decide from the declared length alone.
         c.write(json200 + "Content-Length: " + std::to_string(kHugeReply) + "\r\n\r\n");
       },
       false, 200},
      {"streamed without a length",
       [&](LoopbackPeer::Connection& c) {
         // Without a length the body would end when the connection closes, so the client can only
         // count what it receives.
         if (!c.write(json200 + "Connection: close\r\n\r\n")) return;
         const std::string chunk(64u << 10, ' ');
         // At most 480 chunks of 64 KiB; write returns false once the client has hung up, which
         // ends the loop early.
         for (std::size_t sent = 0; sent < kHugeReply && c.write(chunk); sent += chunk.size()) {
         }
       },
       false, kHugeReply / 2},
      {"inflating past the bound",
       [&](LoopbackPeer::Connection& c) {
         // Content-Length is that of the compressed bytes, so checking the declared length is not
         // enough here.
         c.write(json200 + "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(bomb.size()) +
                 "\r\n\r\n" + bomb);
       },
       false, kHugeReply / 2},
      {"header lines that never end",
       [&](LoopbackPeer::Connection& c) {
         // The blank line that would end the headers never comes, so no body begins and the limit
         // has to act on the header lines themselves.
         if (!c.write(json200)) return;
         const std::string line = "X-Pad: " + std::string(1000, 'h') + "\r\n";
         for (std::size_t sent = 0; sent < kHugeReply && c.write(line); sent += line.size()) {
         }
       },
       false, kHugeReply / 2},
      {"the bound's size exactly",
       [&](LoopbackPeer::Connection& c) {
         c.write(json200 + "Content-Length: " + std::to_string(atBound.size()) + "\r\n\r\n" + atBound);
       },
       true, kHugeReply},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MainLoop loop;
    HttpClient client{loop};
    LoopbackPeer peer(c.script);
    platform::HttpRequest request;
    request.url = peer.url();
    request.timeout = 20s;  // only the bound may end these
    request.maxBodyBytes = kSmallBound;
    std::optional<HttpError> error;
    std::optional<nlohmann::json> reply;
    client.send(request, HttpClient::jsonReply([&](const nlohmann::json& j) { reply = j; },
                                               [&](const HttpError& e) { error = e; }, request.url),
                [&](const HttpError& e) { error = e; });
    ASSERT_TRUE(loop.runUntil([&] { return error || reply; }, 30s));
    if (c.read) {
      EXPECT_FALSE(error) << error->message;
      ASSERT_TRUE(reply);
      EXPECT_EQ((*reply)["status"], 0);
      continue;
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, HttpError::DataLengthExceedsMaximum) << error->message;
    // The client hung up on the server rather than read on.
    ASSERT_TRUE(peer.waitForClientGone(30s));
    // Half the huge reply, 15 MiB, leaves ample room for bytes that sat in socket buffers when the
    // client stopped. The count is read after the client has gone, when the script's writes can no
    // longer succeed.
    EXPECT_LT(peer.written(), c.mostWritten);
  }
}

std::string repeated(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// The silence time-out sees a byte now and then; the request's deadline ends it however it
// trickles, header lines alike. A request naming no deadline takes the client's default.
TEST(HttpDeadlineTest, AReplyThatTricklesFailsAsTimedOutAtTheDeadline) {
  struct Case {
    std::string name;
    std::string head;  // sent at once, then the trickle, a byte each pause
    std::string trickle;
    bool clientDefault;
  };
  // At one byte every 40 ms, 100000 bytes would take over an hour, so none of these replies can
  // finish before the deadline.
  const std::vector<Case> cases = {
      {"header lines", "HTTP/1.1 200 OK\r\n", repeated("X-Slow: 1\r\n", 10000), false},
      {"the body",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100012\r\n\r\n",
       "{\"status\":0,\"p\":\"" + std::string(100000, ' '), false},
      {"the body, by the client's default deadline",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100012\r\n\r\n",
       "{\"status\":0,\"p\":\"" + std::string(100000, ' '), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MainLoop loop;
    HttpClient client{loop};
    LoopbackPeer peer([&](LoopbackPeer::Connection& conn) {
      if (!conn.write(c.head)) return;
      for (const char byte : c.trickle) {
        // Either call returning false means that the client has left or the test is over, and the
        // script ends there.
        if (!conn.pause(40ms) || !conn.write(std::string_view(&byte, 1))) return;
      }
    });
    std::optional<HttpError> error;
    bool succeeded = false;
    const auto began = std::chrono::steady_clock::now();
    // About 37 bytes can arrive in this time, so the transfer is under way when it is ended. The
    // 20 s silence limit is far longer and cannot be what ends it.
    constexpr auto kDeadline = 1500ms;
    if (c.clientDefault) {
      client.setDefaultTimeout(20s);
      client.setDefaultDeadline(kDeadline);
      client.getJson(peer.url(), [&](const nlohmann::json&) { succeeded = true; },
                     [&](const HttpError& e) { error = e; });
    } else {
      platform::HttpRequest request;
      request.url = peer.url();
      request.timeout = 20s;  // never reached: a byte comes every 40 ms
      request.deadline = kDeadline;
      client.send(request, [&](platform::HttpResponse) { succeeded = true; }, [&](const HttpError& e) { error = e; });
    }
    ASSERT_TRUE(loop.runUntil([&] { return error || succeeded; }, 30s)) << "still trickling";
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, HttpError::TimedOut);
    // A silence time-out gives the same code, so the message is what shows that the deadline ended
    // the request.
    EXPECT_EQ(error->message, "the request passed its deadline");
    // The clock was started before the request was sent, so this shows that the client did not
    // give up early.
    EXPECT_GE(std::chrono::steady_clock::now() - began, kDeadline);
    ASSERT_TRUE(peer.waitForClientGone(30s));
  }
}

}  // namespace
