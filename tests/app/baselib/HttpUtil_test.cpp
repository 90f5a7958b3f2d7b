/*
 * Runs the HTTP helper against a real local server and checks what it sends and how it reports the
 * result. A request goes out with a success and a failure block that write into an Outcome; the
 * test then pumps the main loop until one of them has run, and reads the Outcome or the requests
 * the server recorded. Without pumping the loop a test would wait in vain, because callbacks are
 * expected on the main loop's thread.
 */
#include "app/baselib/HttpUtil.h"

#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "platform/media/image.h"
#include "tests/support/hang_deadline.h"
#include "tools/conf-server/conf_server.h"

using namespace std::chrono_literals;
using confserver::ConfServer;
using confserver::Reply;

namespace {

// Both blocks raise the same counter, so a request that reported success and failure, or one of
// them twice, shows up as more than one call. The thread flag is combined with "and": one callback
// off the main thread leaves it false for good.
struct Outcome {
  std::optional<nlohmann::json> ok;
  std::optional<FailureRecord> ng;
  int calls = 0;
  bool onMainThread = true;
  bool done() const { return calls > 0; }
};

class HttpUtilTest : public ::testing::Test {
 protected:
  // The block keeps a reference to the Outcome, which therefore has to outlive the callback; tests
  // wait for the call before the Outcome goes out of scope.
  HttpUtil::OkBlock okInto(Outcome& o) {
    return [this, &o](const nlohmann::json& j) {
      o.ok = j;
      ++o.calls;
      o.onMainThread = o.onMainThread && loop_.isMainThread();
    };
  }
  HttpUtil::NgBlock ngInto(Outcome& o) {
    return [this, &o](const FailureRecord& f) {
      o.ng = f;
      ++o.calls;
      o.onMainThread = o.onMainThread && loop_.isMainThread();
    };
  }
  // Returns false if no callback came within the limit, so a hang ends as a failed assertion.
  bool wait(const Outcome& o, std::chrono::milliseconds t = duvtest::kHangDeadline) {
    return loop_.runUntil([&] { return o.done(); }, t);
  }

  // The order of these members matters: the helper is built on the loop and so must follow it, and
  // it is destroyed first, while the loop and the server still exist.
  platform::MainLoop loop_;
  ConfServer server_;
  HttpUtil util_{loop_};
};

TEST_F(HttpUtilTest, AcceptsJsonContentTypesOnlyAndCallsBackOnTheMainLoop) {
  struct Case {
    const char* contentType;
    bool succeeds;
  };
  // The body is the same valid JSON in all cases, so the content type alone decides the outcome.
  const std::vector<Case> cases = {{"application/json", true}, {"text/json", true},
                                   {"text/javascript", true},  {"text/html", false},
                                   {"text/plain", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contentType);
    server_.reply("GET", "/rest/x", Reply::text(R"({"status":0})", c.contentType));
    Outcome o;
    util_.requestUrlOkBlockNgBlock(server_.baseUrl() + "/rest/x", okInto(o), ngInto(o));
    ASSERT_TRUE(wait(o));
    EXPECT_EQ(o.calls, 1);
    EXPECT_TRUE(o.onMainThread);
    EXPECT_EQ(o.ok.has_value(), c.succeeds);
    if (c.succeeds) {
      EXPECT_EQ((*o.ok)["status"], 0);
    }
  }
}

TEST_F(HttpUtilTest, ErrorStatusesAndBodiesThatAreNotJsonFail) {
  struct Case {
    const char* name;
    Reply reply;
    int code;
  };
  // The 500 reply carries well-formed JSON, so its failure can come from the status alone; the
  // garbage reply covers a body that cannot be parsed.
  const std::vector<Case> cases = {{"500", Reply::json({{"status", 0}}, 500), platform::HttpError::BadServerResponse},
                                   {"garbage", Reply::garbage(), platform::HttpError::CannotParseResponse}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.reply("GET", "/rest/e", c.reply);
    Outcome o;
    util_.requestUrlOkBlockNgBlock(server_.baseUrl() + "/rest/e", okInto(o), ngInto(o));
    ASSERT_TRUE(wait(o));
    ASSERT_TRUE(o.ng.has_value());
    EXPECT_EQ(o.ng->code, c.code);
    EXPECT_EQ(o.ng->domain, NSURLErrorDomain);
  }
}

TEST_F(HttpUtilTest, PostSendsACopyOfTheParametersAsJson) {
  server_.reply("POST", "/rest/p", Reply::json({{"status", 0}}));
  nlohmann::json para = {{"userId", "7"}, {"n", 1}};
  Outcome o;
  util_.postRequestUrlParaOkBlockNgBlock(server_.baseUrl() + "/rest/p", para, okInto(o), ngInto(o));
  // Changed after the call but before the loop runs: the server must still see "7", so the helper
  // may not read the caller's object later.
  para["userId"] = "changed";
  ASSERT_TRUE(wait(o));
  ASSERT_TRUE(o.ok.has_value());
  const auto reqs = server_.requestsTo("/rest/p");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("content-type"), "application/json");
  EXPECT_EQ(reqs[0].json(), (nlohmann::json{{"userId", "7"}, {"n", 1}}));
}

// The time-out is told from the server's own late reply, 7.5 s after the request: a client
// that waited longer gets the reply instead of failing. No stopwatch of the test's bounds it
// from above, so a busy machine that is slow to hand the failure over changes nothing; the
// time-out cannot come early, however busy the machine.
TEST_F(HttpUtilTest, ASilentServerFailsWithTheTimeOutAfterFiveSeconds) {
  server_.reply("GET", "/rest/slow", Reply::delayed(7500ms, Reply::json({{"status", 0}})));
  Outcome o;
  const auto start = std::chrono::steady_clock::now();
  util_.requestUrlOkBlockNgBlock(server_.baseUrl() + "/rest/slow", okInto(o), ngInto(o));
  ASSERT_TRUE(wait(o));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(o.ng.has_value()) << "the late reply came before the time-out";
  EXPECT_EQ(o.ng->code, platform::HttpError::TimedOut);
  // Half a second of slack below five seconds; a failure sooner than this would have another cause
  // than the time-out.
  EXPECT_GE(took, 4500ms);
}

TEST_F(HttpUtilTest, CancelFailsEveryQueuedRequestWithMinus999AndNeverSucceedsLater) {
  server_.reply("GET", "/rest/slow", Reply::delayed(2s, Reply::json({{"status", 0}})));
  Outcome a, b;
  util_.requestUrlOkBlockNgBlock(server_.baseUrl() + "/rest/slow", okInto(a), ngInto(a));
  util_.postRequestUrlParaOkBlockNgBlock(server_.baseUrl() + "/rest/slow", {}, okInto(b), ngInto(b));
  util_.cancel();
  ASSERT_TRUE(loop_.runUntil([&] { return a.done() && b.done(); }, duvtest::kHangDeadline));
  loop_.runFor(2500ms);  // the delayed replies would have arrived by now
  for (const Outcome* o : {&a, &b}) {
    // Still one call after the extra wait: a cancelled request neither succeeds later nor reports
    // its failure twice.
    EXPECT_EQ(o->calls, 1);
    EXPECT_FALSE(o->ok.has_value());
    ASSERT_TRUE(o->ng.has_value());
    EXPECT_EQ(o->ng->code, -999);
  }
}

TEST_F(HttpUtilTest, MultipartUploadsNameTheirPartsAndKeepTheFields) {
  // The stream that writes this file is a temporary, destroyed at the end of its statement, so the
  // bytes are flushed and the file closed before the upload reads it.
  const std::string path = ::testing::TempDir() + "/upload_test.zip";
  { std::ofstream(path, std::ios::binary) << "PK\x03\x04zipbytes"; }
  server_.reply("POST", "/rest/up", Reply::json({{"status", 0}}));

  Outcome file;
  util_.postRequestUrlParaFileOkBlockNgBlock(server_.baseUrl() + "/rest/up", {{"userId", "7"}, {"n", 2}}, path,
                                             okInto(file), ngInto(file));
  ASSERT_TRUE(wait(file));
  ASSERT_TRUE(file.ok.has_value());

  Outcome image;
  util_.postRequestUrlParaImageKeyImageOkBlockNgBlock(server_.baseUrl() + "/rest/up", {{"userId", "7"}}, "avatar",
                                                      platform::Image(2, 2), okInto(image), ngInto(image));
  ASSERT_TRUE(wait(image));
  ASSERT_TRUE(image.ok.has_value());

  const auto reqs = server_.requestsTo("/rest/up");
  ASSERT_EQ(reqs.size(), 2u);
  // Finds a part by name and returns a copy, or an empty optional if there is none. The server
  // lists plain form fields among the files too, which is why "n" and "userId" can be looked up
  // here.
  auto part = [](const confserver::RecordedRequest& r, const std::string& name) {
    for (const auto& f : r.files) {
      if (f.name == name) return std::optional(f);
    }
    return std::optional<confserver::RecordedRequest::FilePart>();
  };
  // A file upload takes no part name from the caller and uses "image" even for a zip; the image
  // upload below uses the key it was given.
  const auto filePart = part(reqs[0], "image");
  ASSERT_TRUE(filePart.has_value());
  EXPECT_EQ(filePart->filename, "upload_test.zip");
  EXPECT_EQ(filePart->contentType, "application/zip");
  EXPECT_EQ(filePart->content, std::string("PK\x03\x04zipbytes"));
  ASSERT_TRUE(part(reqs[0], "n").has_value());
  // Form fields carry text, so the number 2 arrives as "2".
  EXPECT_EQ(part(reqs[0], "n")->content, "2");
  EXPECT_EQ(part(reqs[0], "userId")->content, "7");

  const auto imagePart = part(reqs[1], "avatar");
  ASSERT_TRUE(imagePart.has_value());
  EXPECT_EQ(imagePart->contentType, "image/png");
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test; the rest of the name is left open.
  EXPECT_EQ(imagePart->filename.rfind("image_", 0), 0u);
  // A PNG file starts with one non-text byte followed by the letters PNG, hence the offset of 1.
  EXPECT_EQ(imagePart->content.substr(1, 3), "PNG");
}

TEST_F(HttpUtilTest, AbsentCallbacksAreSkipped) {
  server_.reply("GET", "/rest/x", Reply::json({{"status", 0}}));
  server_.reply("GET", "/rest/bad", Reply::json({}, 404));
  util_.requestUrlOkBlockNgBlock(server_.baseUrl() + "/rest/x", nullptr, nullptr);
  util_.requestUrlOkBlockNgBlock(server_.baseUrl() + "/rest/bad", nullptr, nullptr);
  util_.postRequestUrlParaOkBlockNgBlock(server_.baseUrl() + "/rest/x", {}, nullptr, nullptr);
  ASSERT_TRUE(server_.waitForRequests(3, duvtest::kHangDeadline));
  // Arrival at the server is not enough: the missing blocks would be called when the replies are
  // handled, so the test also waits until no request is outstanding.
  EXPECT_TRUE(loop_.runUntil([&] { return util_.manager()->outstanding() == 0; }, duvtest::kHangDeadline));
}

}  // namespace
