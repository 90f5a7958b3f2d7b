#include "tools/conf-server/conf_server.h"

#include <dirent.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <httplib.h>

#include "tools/peer-json/peer_json.h"

namespace confserver {

namespace {

constexpr std::size_t kWorkers = 32;
// A request the service refuses to read: "请求方式不合法" in the application's tables.
constexpr int kNestedTooDeep = 50101;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

int portOf(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return -1;
}

// The handler API hides the socket; find the connections by their ports (a remote port
// of 0: any) and shut them as `how` says.
void shutConnections(int localPort, int remotePort, int how) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  while (dirent* e = ::readdir(dir)) {
    const int fd = std::atoi(e->d_name);
    if (fd <= 2) continue;
    sockaddr_storage local{}, peer{};
    socklen_t ll = sizeof local, pl = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0) continue;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
    if (portOf(local) == localPort && (remotePort == 0 || portOf(peer) == remotePort)) ::shutdown(fd, how);
  }
  ::closedir(dir);
}

// So the client sees the connection end before any byte of a reply.
void shutConnection(int localPort, int remotePort) { shutConnections(localPort, remotePort, SHUT_RDWR); }

}  // namespace

std::string RecordedRequest::header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? std::string() : it->second;
}

nlohmann::json RecordedRequest::json() const { return peerjson::parseOrDiscarded(body); }

bool RecordedRequest::matches(const std::string& pathPrefix, const std::string& text) const {
  if (path.compare(0, pathPrefix.size(), pathPrefix) != 0) return false;
  if (body.find(text) != std::string::npos) return true;
  for (const auto& [key, value] : params) {
    if ((key + "=" + value).find(text) != std::string::npos) return true;
  }
  return false;
}

Reply Reply::json(const nlohmann::json& body, int status) {
  Reply r;
  r.status = status;
  r.body = body.dump();
  return r;
}

Reply Reply::text(std::string body, std::string contentType, int status) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.contentType = std::move(contentType);
  return r;
}

Reply Reply::delayed(std::chrono::milliseconds delay, Reply then) {
  then.fault = Fault::Delay;
  then.delay = delay;
  return then;
}

Reply Reply::closeWithoutReply() {
  Reply r;
  r.fault = Fault::CloseWithoutReply;
  return r;
}

Reply Reply::garbage() {
  Reply r;
  r.fault = Fault::GarbageBody;
  r.body = std::string("\x00\xff{\"status\":", 12) + "<<not json>>";
  return r;
}

Reply Reply::nonJsonContentType(const nlohmann::json& body) {
  Reply r = json(body);
  r.fault = Fault::NonJsonContentType;
  r.contentType = "text/html";
  return r;
}

struct ConfServer::Impl {
  std::unique_ptr<httplib::Server> server;
};

ConfServer::ConfServer() : impl_(std::make_unique<Impl>()) {
  impl_->server = std::make_unique<httplib::Server>();
  start();
}

ConfServer::ConfServer(int preferredPort) : impl_(std::make_unique<Impl>()) {
  impl_->server = std::make_unique<httplib::Server>();
  start(preferredPort);
}

ConfServer::ConfServer(const Tls& tls) : impl_(std::make_unique<Impl>()), tls_(true) {
  impl_->server = std::make_unique<httplib::SSLServer>(tls.certFile.c_str(), tls.keyFile.c_str());
  start();
}

void ConfServer::start(int preferredPort) {
  auto handle = [this](const httplib::Request& in, httplib::Response& out) {
    RecordedRequest req;
    req.method = in.method;
    req.path = in.path;
    req.target = in.target;
    const auto q = in.target.find('?');
    if (q != std::string::npos) req.query = in.target.substr(q + 1);
    req.params.insert(in.params.begin(), in.params.end());
    for (const auto& [k, v] : in.headers) req.headers.emplace(lower(k), v);
    req.body = in.body;
    for (const auto& [name, part] : in.files) {
      req.files.push_back({part.name, part.filename, part.content_type, part.content});
    }
    std::chrono::milliseconds held{0};
    std::optional<std::size_t> heldUntil;  // the release that lets this reply go
    std::optional<Pace> pace;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      req.id = ++lastId_;
      pace = takePace(req);
      req.paced = pace.has_value();
      requests_.push_back(req);
      held = takeDelay(req);
      const auto holds = [&req](const auto& hold) { return req.matches(hold.first, hold.second); };
      if (std::any_of(holds_.begin(), holds_.end(), holds)) heldUntil = releases_;
    }
    recorded_.notify_all();

    // What no route reads is refused before any of them, in words: a body nested deeper than
    // the service reads JSON would only pass for one that is not JSON.
    Reply reply = peerjson::parse(req.body).outcome == peerjson::Parsed::Outcome::TooDeep
                      ? Reply::json({{"status", kNestedTooDeep},
                                     {"message", "the body is " + peerjson::refusal(peerjson::Parsed::Outcome::TooDeep)}},
                                    400)
                      : dispatch(req);
    if (heldUntil) waitForRelease(*heldUntil);
    if (reply.fault == Reply::Fault::Delay) held += reply.delay;
    if (held.count() > 0) waitUnlessStopping(held);
    if (reply.fault == Reply::Fault::CloseWithoutReply) {
      shutConnection(in.local_port, in.remote_port);
      markAnswered(req.id);
      return;
    }
    if (pace) {
      sendPaced(std::move(reply), req.id, *pace, out);
      markAnswered(req.id);
      return;
    }
    out.status = reply.status;
    for (const auto& [k, v] : reply.headers) out.set_header(k, v);
    out.set_content(reply.body, reply.contentType);
    markAnswered(req.id);
  };
  auto& s = *impl_->server;
  // Each kept-alive connection holds a worker while it idles, and a held reply holds one
  // too: the library's few workers would leave a burst of new connections (a search typed
  // letter by letter) waiting for seconds, past the client's time-out.
  s.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  s.Get(".*", handle);
  s.Post(".*", handle);
  s.Put(".*", handle);
  s.Delete(".*", handle);
  s.Patch(".*", handle);
  // The library's default shares a port with whoever else listens on it (SO_REUSEPORT); a port
  // in use must stay taken, so only time-wait connections are let go.
  s.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  port_ = preferredPort > 0 && preferredPort < 65536 && s.bind_to_port("127.0.0.1", preferredPort) ? preferredPort : 0;
  if (port_ == 0) port_ = s.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) std::fprintf(stderr, "conf-server: cannot bind 127.0.0.1\n");
  thread_ = std::thread([this] {
    // The library's workers start from this thread and inherit its name, so a measure of
    // the application this serves in-process can leave them all out.
    pthread_setname_np(pthread_self(), "conf-server");
    impl_->server->listen_after_bind();
  });
  // The socket listens from bind on, so connections made before accept() starts just queue.
  // But stop() only reaches a server that already runs: a server destroyed before its loop
  // started would block in accept() for ever, so wait for the loop.
  // A loaded machine may take seconds to start the thread; only a hang takes a minute.
  if (port_ > 0) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!impl_->server->is_running() && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

ConfServer::~ConfServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stopCv_.notify_all();
  impl_->server->stop();
  // A worker waiting for the next request on a kept-alive connection (a client that keeps
  // its connections, as the application's does) would wait out the library's keep-alive
  // time-out, 5 s, before the server could stop: it reads the connection's end now. Replies
  // still being written go out whole.
  if (port_ > 0) shutConnections(port_, 0, SHUT_RD);
  if (thread_.joinable()) thread_.join();
}

std::string ConfServer::baseUrl() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void ConfServer::route(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  exact_[{method, path}] = std::move(handler);
}

void ConfServer::routePrefix(const std::string& method, const std::string& prefix, Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  prefixes_.push_back({{method, prefix}, std::move(handler)});
}

void ConfServer::script(const std::string& method, const std::string& path, std::vector<Reply> replies) {
  if (replies.empty()) replies.push_back(Reply::json({{"status", 0}}));
  auto queue = std::make_shared<std::vector<Reply>>(std::move(replies));
  auto next = std::make_shared<std::size_t>(0);
  auto m = std::make_shared<std::mutex>();
  route(method, path, [queue, next, m](const RecordedRequest&) {
    std::lock_guard<std::mutex> lock(*m);
    const std::size_t i = std::min(*next, queue->size() - 1);
    ++*next;
    return (*queue)[i];
  });
}

void ConfServer::reply(const std::string& method, const std::string& path, Reply r) {
  script(method, path, {std::move(r)});
}

void ConfServer::delayReplies(const std::string& pathPrefix, const std::string& text,
                              std::chrono::milliseconds delay, std::size_t count) {
  if (count == 0 || delay.count() <= 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  delays_.push_back({pathPrefix, text, delay, count});
}

void ConfServer::holdReplies(const std::string& pathPrefix, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  holds_.emplace_back(pathPrefix, text);
}

void ConfServer::releaseHeldReplies() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    holds_.clear();
    ++releases_;
  }
  stopCv_.notify_all();
}

void ConfServer::waitForRelease(std::size_t release) {
  std::unique_lock<std::mutex> lock(mutex_);
  stopCv_.wait(lock, [this, release] { return stopping_ || releases_ != release; });
}

std::chrono::milliseconds ConfServer::takeDelay(const RecordedRequest& req) {
  for (auto it = delays_.begin(); it != delays_.end(); ++it) {
    if (!req.matches(it->pathPrefix, it->text)) continue;
    const auto delay = it->delay;
    if (--it->remaining == 0) delays_.erase(it);
    return delay;
  }
  return std::chrono::milliseconds(0);
}

void ConfServer::waitUnlessStopping(std::chrono::milliseconds delay) {
  std::unique_lock<std::mutex> lock(mutex_);
  stopCv_.wait_for(lock, delay, [this] { return stopping_; });
}

void ConfServer::markAnswered(std::size_t id) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Newest first: the request is usually among the last ones (a cleared record lacks it).
    for (auto it = requests_.rbegin(); it != requests_.rend(); ++it) {
      if (it->id != id) continue;
      it->answerOrder = ++lastAnswer_;
      break;
    }
  }
  recorded_.notify_all();
}

void ConfServer::paceReplies(const std::string& pathPrefix, const std::string& text, std::size_t bytesPerStep,
                             std::chrono::milliseconds pause, std::size_t count) {
  if (count == 0 || bytesPerStep == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  paces_.push_back({pathPrefix, text, bytesPerStep, pause, count});
}

std::optional<ConfServer::Pace> ConfServer::takePace(const RecordedRequest& req) {
  for (auto it = paces_.begin(); it != paces_.end(); ++it) {
    if (!req.matches(it->pathPrefix, it->text)) continue;
    Pace pace = *it;
    if (--it->remaining == 0) paces_.erase(it);
    return pace;
  }
  return std::nullopt;
}

void ConfServer::sendPaced(Reply reply, std::size_t id, const Pace& pace, httplib::Response& out) {
  out.status = reply.status;
  for (const auto& [k, v] : reply.headers) out.set_header(k, v);
  auto body = std::make_shared<const std::string>(std::move(reply.body));
  out.set_content_provider(
      body->size(), reply.contentType,
      [this, body, id, pace](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        if (offset > 0 && pace.pause.count() > 0) {
          waitUnlessStopping(pace.pause);
          std::lock_guard<std::mutex> lock(mutex_);
          if (stopping_) return false;
        }
        const std::size_t n = std::min(pace.bytesPerStep, length);
        // A write fails once the client has hung up.
        if (!sink.is_writable() || !sink.write(body->data() + offset, n)) return false;
        notePacedBody(id, offset + n, false);
        return true;
      },
      [this, id](bool) { notePacedBody(id, 0, true); });
}

void ConfServer::notePacedBody(std::size_t id, std::size_t sent, bool ended) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = requests_.rbegin(); it != requests_.rend(); ++it) {
      if (it->id != id) continue;
      if (ended) {
        it->pacedBodyEnded = true;
      } else {
        it->pacedBodySent = sent;
      }
      break;
    }
  }
  recorded_.notify_all();
}

bool ConfServer::waitForPacedBodiesToEnd(const std::string& path, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return recorded_.wait_for(lock, timeout, [&] {
    bool any = false;
    for (const auto& r : requests_) {
      if (r.path != path || !r.paced) continue;
      if (!r.pacedBodyEnded) return false;
      any = true;
    }
    return any;
  });
}

Reply ConfServer::dispatch(const RecordedRequest& req) {
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = exact_.find({req.method, req.path});
    if (it != exact_.end()) {
      handler = it->second;
    } else {
      std::size_t best = 0;
      for (const auto& [key, h] : prefixes_) {
        if (key.first == req.method && req.path.compare(0, key.second.size(), key.second) == 0 &&
            key.second.size() >= best) {
          best = key.second.size();
          handler = h;
        }
      }
    }
  }
  if (!handler) return Reply::text("no route", "text/plain", 404);
  return handler(req);
}

std::vector<RecordedRequest> ConfServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> ConfServer::requestsTo(const std::string& path) const {
  std::vector<RecordedRequest> out;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& r : requests_) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

std::size_t ConfServer::requestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.size();
}

bool ConfServer::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return recorded_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

void ConfServer::clearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

}  // namespace confserver

// The packaged HTTP server library is not built with ThreadSanitizer, so its own locking is
// invisible to it and every request shows up as a race inside the library. Our code stays
// checked; only reports from within the library are silenced.
extern "C" __attribute__((used, visibility("default"))) const char* __tsan_default_suppressions() {
  return "called_from_lib:libcpp-httplib.so\nrace:libcpp-httplib.so\n";
}
