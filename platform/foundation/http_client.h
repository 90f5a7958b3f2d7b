#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/runloop/main_loop.h"

namespace platform {

// A failed request. `code` uses the phone's URL-loading error numbers, which callers test
// (-999 is a cancelled request).
struct HttpError {
  enum Code : int {
    Unknown = -1,
    Cancelled = -999,
    BadUrl = -1000,
    TimedOut = -1001,
    UnsupportedUrl = -1002,
    CannotFindHost = -1003,
    CannotConnectToHost = -1004,
    NetworkConnectionLost = -1005,
    BadServerResponse = -1011,        // HTTP status outside 200..299
    CannotDecodeContentData = -1016,  // a content type the JSON reader does not accept
    CannotParseResponse = -1017,      // the body is not JSON (or nests past kJsonMostDepth)
    FileDoesNotExist = -1100,
    DataLengthExceedsMaximum = -1103,
    SecureConnectionFailed = -1200,
    ServerCertificateUntrusted = -1202,
  };
  int code = Unknown;
  std::string message;
  std::string url;
  int httpStatus = 0;  // when a reply arrived
  std::string body;    // when a reply arrived
};

struct HttpResponse {
  int status = 0;
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;
  std::string header(const std::string& lowerName) const;
  std::string contentType() const;  // media type only, lower-cased, without parameters
  // One header line as the transport hands it over ("Name: value" with its line end); a
  // status line starts the headers over (a redirect or an interim reply came first).
  void addHeaderLine(std::string_view line);
};

struct MultipartPart {
  std::string name;
  std::string filename;  // empty for a plain form field
  std::string contentType;
  std::string data;      // the bytes, unless filePath is given
  std::string filePath;  // read when the request is sent
};

struct HttpRequest {
  // The most any reply may hold, whatever the request.
  static constexpr std::size_t kMostBodyBytes = 64u << 20;

  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::vector<MultipartPart> multipart;  // sent as multipart/form-data when not empty
  // Fails with TimedOut when nothing moves (connect, send or receive) for this long.
  std::chrono::milliseconds timeout{5000};
  // Fails with TimedOut when the whole request (connect to last byte) takes longer, however
  // steadily its reply trickles in; zero takes the client's default deadline.
  std::chrono::milliseconds deadline{0};
  // Fails with DataLengthExceedsMaximum when the reply's body would pass this many bytes, as
  // declared or as it arrives (decoded): the transfer stops there, unread.
  std::size_t maxBodyBytes = kMostBodyBytes;
};

// HTTP(S) client on libcurl: a queue of requests run by one worker thread, completions on the
// main loop (exactly one of the two callbacks per request). HTTPS checks the peer's
// certificate and host name. Requests go only to http/https URLs; loopback is never proxied.
// Used from any thread: the queue and the table of calls are guarded by mutex_; curl handles
// live on the worker thread only.
class HttpClient {
 public:
  using RequestId = std::uint64_t;
  // The reply is handed over: a handler may keep its body without copying it.
  using ResponseHandler = std::function<void(HttpResponse)>;
  using JsonHandler = std::function<void(const nlohmann::json&)>;
  using ErrorHandler = std::function<void(const HttpError&)>;

  explicit HttpClient(MainLoop& loop = MainLoop::shared());
  // A client without a network: `answer` gives each request's reply or transport failure
  // on the thread that sends it, and the callbacks come on the loop as ever. For fuzzers
  // and tests that drive a service's replies without sockets.
  using Answer = std::function<std::variant<HttpResponse, HttpError>(const HttpRequest&)>;
  HttpClient(MainLoop& loop, Answer answer);
  ~HttpClient();  // drops outstanding requests without calling back
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  static HttpClient& shared();

  // Any HTTP reply is a success here; only transport failures (and cancel) fail.
  RequestId send(HttpRequest request, ResponseHandler ok, ErrorHandler fail);

  // JSON replies: accepted when the status is 200..299 and the content type is
  // application/json, text/json or text/javascript; the body is parsed and handed over. A
  // body that is not JSON, or nests deeper than kJsonMostDepth, fails CannotParseResponse;
  // one past `maxBodyBytes` fails DataLengthExceedsMaximum unread.
  RequestId getJson(const std::string& url, JsonHandler ok, ErrorHandler fail,
                    std::size_t maxBodyBytes = HttpRequest::kMostBodyBytes);
  // POST of `params` as compact UTF-8 JSON ("application/json"); params are copied.
  RequestId postJson(const std::string& url, const nlohmann::json& params, JsonHandler ok, ErrorHandler fail,
                     std::size_t maxBodyBytes = HttpRequest::kMostBodyBytes);
  RequestId postMultipart(const std::string& url, std::vector<MultipartPart> parts, JsonHandler ok,
                          ErrorHandler fail, std::chrono::milliseconds timeout = std::chrono::seconds(60),
                          std::size_t maxBodyBytes = HttpRequest::kMostBodyBytes);
  // Wraps a JSON handler with the acceptance rules above (usable with send()).
  static ResponseHandler jsonReply(JsonHandler ok, ErrorHandler fail, std::string url);

  // The request fails with Cancelled, unless its callback already ran.
  void cancel(RequestId id);
  void cancelAll();

  void setDefaultTimeout(std::chrono::milliseconds timeout);
  // The deadline of every request that names none (kDefaultDeadline unless set).
  static constexpr std::chrono::milliseconds kDefaultDeadline{60000};
  void setDefaultDeadline(std::chrono::milliseconds deadline);
  // Trusted certificates (PEM file) used instead of the system's, e.g. a test authority;
  // DUV_CA_BUNDLE sets it for the shared client. Peer and host checks stay on either way.
  void setCaFile(const std::string& path);
  std::size_t outstanding() const;

 private:
  struct Call;
  struct Registry;
  struct Worker;

  std::shared_ptr<Registry> registry_;
  Answer answer_;                   // set for a client without a network
  std::unique_ptr<Worker> worker_;  // null for a client without a network
  std::atomic<long long> defaultTimeoutMs_{5000};
  std::atomic<long long> defaultDeadlineMs_{kDefaultDeadline.count()};
};

}  // namespace platform
