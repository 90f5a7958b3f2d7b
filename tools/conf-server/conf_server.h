#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
struct Response;
}

namespace confserver {

// One request as the server saw it. Header names are lower-cased.
struct RecordedRequest {
  struct FilePart {
    std::string name, filename, contentType, content;
  };
  std::string method;
  std::string path;    // decoded
  std::string target;  // as sent: path and query, percent escapes kept
  std::string query;   // raw, without "?"
  std::multimap<std::string, std::string> params;  // decoded query items
  std::multimap<std::string, std::string> headers;
  std::string body;
  std::vector<FilePart> files;  // multipart form parts (fields included)
  std::size_t id = 0;           // the order of arrival, from 1
  std::size_t answerOrder = 0;  // the order in which the replies (or faults) left, from 1; 0 before
  // Of a paced reply (ConfServer::paceReplies): the body bytes the connection took, and
  // whether the body is over (whole, or cut by the client or the server's stop).
  bool paced = false;
  std::size_t pacedBodySent = 0;
  bool pacedBodyEnded = false;

  bool answered() const { return answerOrder != 0; }

  std::string header(const std::string& lowerName) const;  // "" when absent
  // The body parsed as JSON; a discarded value when it is not JSON, or is JSON nested deeper
  // than the application reads it (64 levels).
  nlohmann::json json() const;
  // True when the path starts with `pathPrefix` and the body or a decoded query item
  // ("key=value") holds `text` (every request holds the empty text).
  bool matches(const std::string& pathPrefix, const std::string& text) const;
};

// A reply, or a fault instead of one.
struct Reply {
  enum class Fault {
    None,
    Delay,              // answer after `delay` (longer than the client's time-out)
    CloseWithoutReply,  // drop the connection without sending a byte
    GarbageBody,        // 200, JSON content type, bytes that are not JSON
    NonJsonContentType  // 200, the body as given, with "text/html"
  };
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  Fault fault = Fault::None;
  std::chrono::milliseconds delay{0};

  static Reply json(const nlohmann::json& body, int status = 200);
  static Reply text(std::string body, std::string contentType = "text/plain", int status = 200);
  static Reply delayed(std::chrono::milliseconds delay, Reply then);
  static Reply closeWithoutReply();
  static Reply garbage();
  static Reply nonJsonContentType(const nlohmann::json& body);
};

using Handler = std::function<Reply(const RecordedRequest&)>;

// The fake conferencing service: an HTTP server on 127.0.0.1 at an ephemeral port, with
// replies registered per method and path (exact, or by prefix for paths that callers extend),
// every request recorded. Requests without a route get 404; a body of JSON nested deeper than
// 64 levels gets 400, status 50101 and a message saying so, whatever route the path has.
// Used from any thread: routes, the record, the scripted delays and the holds are guarded by
// mutex_; handlers run on the server's worker threads, outside the lock.
class ConfServer {
 public:
  // PEM files of a certificate for 127.0.0.1 and its key: the server then speaks HTTPS.
  struct Tls {
    std::string certFile, keyFile;
  };

  ConfServer();   // listening when it returns
  // On `preferredPort` when it is free, else on an ephemeral one.
  explicit ConfServer(int preferredPort);
  explicit ConfServer(const Tls& tls);
  ~ConfServer();  // cuts pending delays short and stops
  ConfServer(const ConfServer&) = delete;
  ConfServer& operator=(const ConfServer&) = delete;

  int port() const { return port_; }
  std::string baseUrl() const;  // "http://127.0.0.1:<port>" (https with Tls)

  // Computed replies.
  void route(const std::string& method, const std::string& path, Handler handler);
  void routePrefix(const std::string& method, const std::string& prefix, Handler handler);
  // Scripted replies, served in order; the last one repeats.
  void script(const std::string& method, const std::string& path, std::vector<Reply> replies);
  void reply(const std::string& method, const std::string& path, Reply reply);
  // Holds the replies to the next `count` requests that match `pathPrefix` and `text` (see
  // RecordedRequest::matches) for `delay` before handing them out, whatever route answers
  // them: replies then come back in another order than their requests. Each request takes the
  // first delay it matches; the delays still waiting end when the server stops.
  void delayReplies(const std::string& pathPrefix, const std::string& text, std::chrono::milliseconds delay,
                    std::size_t count = 1);
  // Holds the replies to every request from now on that matches `pathPrefix` and `text`,
  // whatever route answers them, until releaseHeldReplies() or the server stops: a test sees
  // what its client shows while a request is unanswered for as long as it looks, on a machine
  // however loaded.
  void holdReplies(const std::string& pathPrefix, const std::string& text = "");
  // Lets every held reply go (after its delay, if it has one); no further request is held.
  void releaseHeldReplies();
  // Sends the bodies of the replies to the next `count` requests that match `pathPrefix` and
  // `text`, whatever route answers them, `bytesPerStep` bytes at a time with `pause` before
  // each later step, until the body ends, the client hangs up or the server stops: a reply
  // that trickles, or one whose sending shows where the client stopped reading.
  void paceReplies(const std::string& pathPrefix, const std::string& text, std::size_t bytesPerStep,
                   std::chrono::milliseconds pause, std::size_t count = 1);
  // Waits (real time) until a paced reply to `path` has begun and every one has ended.
  bool waitForPacedBodiesToEnd(const std::string& path, std::chrono::milliseconds timeout) const;

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requestsTo(const std::string& path) const;
  std::size_t requestCount() const;
  // Waits (real time) until at least n requests were recorded.
  bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;
  void clearRequests();

 private:
  struct Impl;
  void start(int preferredPort = 0);
  Reply dispatch(const RecordedRequest& req);
  // The scripted delay `req` takes, used up by it; zero when none matches. Under mutex_.
  std::chrono::milliseconds takeDelay(const RecordedRequest& req);
  // Waits `delay`, or until the server stops.
  void waitUnlessStopping(std::chrono::milliseconds delay);
  // Waits until the holds of `release` are let go, or the server stops.
  void waitForRelease(std::size_t release);
  void markAnswered(std::size_t id);
  struct Pace {
    std::string pathPrefix, text;
    std::size_t bytesPerStep;
    std::chrono::milliseconds pause;
    std::size_t remaining;
  };
  // The pace `req` takes, used up by it. Under mutex_.
  std::optional<Pace> takePace(const RecordedRequest& req);
  // Hands `reply` to `out` as a body sent at `pace`, the record of request `id` kept current.
  void sendPaced(Reply reply, std::size_t id, const Pace& pace, httplib::Response& out);
  void notePacedBody(std::size_t id, std::size_t sent, bool ended);

  struct ScriptedDelay {
    std::string pathPrefix, text;
    std::chrono::milliseconds delay;
    std::size_t remaining;
  };

  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  bool tls_ = false;
  mutable std::mutex mutex_;
  mutable std::condition_variable recorded_;
  std::map<std::pair<std::string, std::string>, Handler> exact_;
  std::vector<std::pair<std::pair<std::string, std::string>, Handler>> prefixes_;
  std::vector<RecordedRequest> requests_;
  std::size_t lastId_ = 0, lastAnswer_ = 0;
  std::vector<ScriptedDelay> delays_;
  std::vector<Pace> paces_;
  std::vector<std::pair<std::string, std::string>> holds_;  // path prefix and text
  std::size_t releases_ = 0;                                // releaseHeldReplies() calls so far
  bool stopping_ = false;
  std::condition_variable stopCv_;
  std::thread thread_;
};

}  // namespace confserver
