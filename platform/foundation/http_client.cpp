/*
 * Runs HTTP requests through libcurl on one worker thread and reports the outcomes on a main loop.
 * send() enters a call in the registry's table and queues it; the worker starts it, drives the
 * transfers and ends them on completion, cancel, silence or deadline. deliver() then posts the
 * result, and the loop's turn picks the callback. The table and the worker's queue have separate
 * mutexes, while the curl handles stay on the worker thread. A client built with an answer
 * function has no worker and delivers that answer by the same route.
 */
#include "platform/foundation/http_client.h"

#include <curl/curl.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <set>
#include <variant>

#include "platform/foundation/json_util.h"

namespace platform {

namespace {

// Header lines of one request, redirects included: a server's few hundred bytes, never an
// endless stream that the body bound would not see.
constexpr std::size_t kMostHeaderBytes = 256u << 10;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 may be.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Text of blanks alone gives an empty string. For "  ab\r\n" b is 2 and e is 3, so the length is 3
// - 2 + 1 = 2 and "ab" is left.
std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

HttpError makeError(int code, std::string message, std::string url) {
  HttpError e;
  e.code = code;
  e.message = std::move(message);
  e.url = std::move(url);
  return e;
}

// Folds libcurl's result codes into the error numbers callers test. A code not listed, such as the
// one for too many redirects, becomes Unknown, and finish() still passes on curl's message for it.
int codeForCurl(CURLcode rc) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpError::TimedOut;
    case CURLE_COULDNT_CONNECT:
      return HttpError::CannotConnectToHost;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpError::CannotFindHost;
    case CURLE_URL_MALFORMAT:
      return HttpError::BadUrl;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return HttpError::UnsupportedUrl;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      return HttpError::NetworkConnectionLost;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return HttpError::ServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
      return HttpError::SecureConnectionFailed;
    case CURLE_READ_ERROR:
    case CURLE_FILE_COULDNT_READ_FILE:
      return HttpError::FileDoesNotExist;
    case CURLE_FILESIZE_EXCEEDED:  // a declared length past the request's bound
      return HttpError::DataLengthExceedsMaximum;
    default:
      return HttpError::Unknown;
  }
}

}  // namespace

// The lookup is exact, so the name must already be lower-cased as addHeaderLine() stores it. An
// absent header and an empty one both give "", and of a repeated header just one value is
// returned.
std::string HttpResponse::header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? std::string() : it->second;
}

void HttpResponse::addHeaderLine(std::string_view text) {
  const std::string line(text);
  // rfind with position 0 tests the prefix only, so a value that contains "HTTP/" further on does
  // not clear the headers.
  if (line.rfind("HTTP/", 0) == 0) {
    headers.clear();
  } else if (const auto colon = line.find(':'); colon != std::string::npos) {
    // The split is at the first colon, so "Host: a:80\r\n" is stored as "host" with "a:80".
    // Repeated names each keep their entry, and the blank line that ends the headers has no colon
    // and is ignored.
    headers.emplace(lower(trim(line.substr(0, colon))), trim(line.substr(colon + 1)));
  }
}

// "Text/JSON; charset=utf-8" gives "text/json". With no such header the result is empty, which
// jsonReply() refuses.
std::string HttpResponse::contentType() const {
  std::string ct = header("content-type");
  const auto semi = ct.find(';');
  if (semi != std::string::npos) ct.resize(semi);
  return lower(trim(ct));
}

// The state of one request, held jointly by the registry's table, the worker and the posted
// completion. The url is kept here as well because the request itself moves to the worker, while a
// late cancel still needs it for its error.
struct HttpClient::Call {
  RequestId id = 0;
  ResponseHandler ok;
  ErrorHandler fail;
  std::string url;
  // Atomic, since cancel() may set it from one thread while the loop's turn reads it on another.
  std::atomic<bool> cancelled{false};
  // Set by the first completion to run, or by the client's destructor; whoever finds it already
  // set must not call back.
  std::atomic<bool> done{false};
};

// Shared with the completions posted to the main loop, which may outlive the client.
struct HttpClient::Registry : std::enable_shared_from_this<Registry> {
  explicit Registry(MainLoop& l) : loop(l) {}
  MainLoop& loop;
  // Guards calls and next.
  std::mutex mutex;
  std::map<RequestId, std::shared_ptr<Call>> calls;
  // Ids start at 1, so 0 never names a request.
  RequestId next = 1;

  // Callable from the worker or from the sending thread; the callback itself runs only in the
  // posted turn. The closure holds the registry and the call by shared_ptr, so both last until
  // that turn even when the client is gone.
  void deliver(const std::shared_ptr<Call>& call, std::variant<HttpResponse, HttpError> result) {
    auto self = shared_from_this();
    loop.post([self, call, result = std::move(result)]() mutable {
      if (call->done.exchange(true)) return;
      {
        // The lock covers the erase alone. The handler below runs without it, because it may call
        // send() or cancel(), which take this same mutex.
        std::lock_guard<std::mutex> lock(self->mutex);
        self->calls.erase(call->id);
      }
      // A cancel that came after the transfer ended but before this turn still wins.
      if (call->cancelled) {
        call->fail(makeError(HttpError::Cancelled, "cancelled", call->url));
      } else if (auto* r = std::get_if<HttpResponse>(&result)) {
        call->ok(std::move(*r));
      } else {
        call->fail(std::get<HttpError>(result));
      }
    });
  }
};

struct HttpClient::Worker {
  struct Pending {
    std::shared_ptr<Call> call;
    HttpRequest request;
  };
  // One running transfer and the owner of its curl objects, which release() frees. It lives on the
  // heap because libcurl keeps pointers into it (the callbacks' argument, the error buffer, the
  // body), so its address must not change while the handle exists.
  struct Active {
    std::shared_ptr<Call> call;
    HttpRequest request;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    curl_mime* mime = nullptr;
    HttpResponse response;
    std::size_t headerBytes = 0;
    MainLoop::Clock::time_point started;
    MainLoop::Clock::time_point lastActivity;
    // -1 is no real byte count, so the first progress report always counts as activity.
    curl_off_t lastDown = -1, lastUp = -1;
    const char* tooLarge = nullptr;  // what passed its bound
    char error[CURL_ERROR_SIZE] = {0};
  };

  explicit Worker(std::shared_ptr<Registry> r) : registry(std::move(r)), multi(curl_multi_init()) {
    // The thread starts in the constructor's body, when all members are built, since run() uses
    // them at once.
    thread = std::thread([this] { run(); });
  }

  ~Worker() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    curl_multi_wakeup(multi);
    // The join comes before the cleanup: run() takes its handles off the multi handle on its way
    // out, and only then may that be freed.
    thread.join();
    curl_multi_cleanup(multi);
  }

  void enqueue(Pending p) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      queue.push_back(std::move(p));
    }
    // libcurl remembers a wake-up that comes while the worker is not polling, so the next poll
    // returns at once and the request does not wait.
    curl_multi_wakeup(multi);
  }

  // Only notes the id; run() matches it against its requests on the next pass. An id that has
  // already finished matches nothing.
  void cancel(RequestId id) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      cancels.push_back(id);
    }
    curl_multi_wakeup(multi);
  }

  static size_t onBody(char* data, size_t size, size_t n, void* user) {
    auto* a = static_cast<Active*>(user);
    const size_t len = size * n;
    // The body never grows past the bound, so the subtraction cannot wrap. With a bound of 100 and
    // 90 bytes held, a chunk of 10 fits and one of 11 is refused.
    if (len > a->request.maxBodyBytes - a->response.body.size()) {
      a->tooLarge = "reply too large";
      // Returning less than was offered makes libcurl abort the transfer; finish() then reads
      // tooLarge to tell this from other write failures.
      return 0;
    }
    a->response.body.append(data, len);
    a->lastActivity = MainLoop::Clock::now();
    return len;
  }

  static size_t onHeader(char* data, size_t size, size_t n, void* user) {
    auto* a = static_cast<Active*>(user);
    const size_t len = size * n;
    // The count goes on across redirects although addHeaderLine() clears the stored headers, so a
    // chain of replies shares one bound.
    a->headerBytes += len;
    if (a->headerBytes > kMostHeaderBytes) {
      a->tooLarge = "reply headers too large";
      return 0;
    }
    a->lastActivity = MainLoop::Clock::now();
    a->response.addHeaderLine(std::string_view(data, len));
    return len;
  }

  static int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* a = static_cast<Active*>(user);
    // libcurl also calls this when nothing moves, so only a changed count renews lastActivity.
    // This is what keeps a long upload alive while no reply bytes arrive yet.
    if (dlnow != a->lastDown || ulnow != a->lastUp) {
      a->lastDown = dlnow;
      a->lastUp = ulnow;
      a->lastActivity = MainLoop::Clock::now();
    }
    return 0;
  }

  void start(Pending p) {
    auto a = std::make_unique<Active>();
    a->call = std::move(p.call);
    a->request = std::move(p.request);
    const HttpRequest& req = a->request;
    for (const auto& part : req.multipart) {
      std::error_code ec;
      // The error_code overload returns false instead of throwing, so a missing path, a folder and
      // a failed look all end here. No curl object exists yet, so there is nothing to release.
      if (!part.filePath.empty() && !std::filesystem::is_regular_file(part.filePath, ec)) {
        registry->deliver(a->call, makeError(HttpError::FileDoesNotExist, "no such file: " + part.filePath, req.url));
        return;
      }
    }
    CURL* e = curl_easy_init();
    a->easy = e;
    curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirect targets are limited too; otherwise a reply could lead the transfer to another
    // scheme.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    // A sixth redirect fails the request, and codeForCurl() reports it as Unknown.
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    // Keeps libcurl from using signals for its time-outs, which is unsuitable in a process with
    // several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caInUse.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, caInUse.c_str());
    curl_easy_setopt(e, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.timeout.count()));
    // A declared length past the bound fails before a byte of the body is read.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(req.maxBodyBytes));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Worker::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, a.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Worker::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, a.get());
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Worker::onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, a.get());
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, a->error);
    curl_easy_setopt(e, CURLOPT_PRIVATE, a.get());

    // curl_slist_append copies the text, so the temporary string may go. The list itself is not
    // copied by the handle and has to live until release().
    for (const auto& [k, v] : req.headers) a->headers = curl_slist_append(a->headers, (k + ": " + v).c_str());
    a->headers = curl_slist_append(a->headers, "Expect:");  // no 100-continue round trip

    if (!req.multipart.empty()) {
      a->mime = curl_mime_init(e);
      for (const auto& part : req.multipart) {
        curl_mimepart* m = curl_mime_addpart(a->mime);
        curl_mime_name(m, part.name.c_str());
        if (!part.filePath.empty()) {
          curl_mime_filedata(m, part.filePath.c_str());
        } else {
          curl_mime_data(m, part.data.data(), part.data.size());
        }
        if (!part.filename.empty()) curl_mime_filename(m, part.filename.c_str());
        if (!part.contentType.empty()) curl_mime_type(m, part.contentType.c_str());
      }
      curl_easy_setopt(e, CURLOPT_MIMEPOST, a->mime);
      // A mime body implies POST; another method changes only the verb sent.
      if (req.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    } else if (req.method == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
      if (req.method == "POST") {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
      } else {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
      }
      // Without this curl would wait for the body that the reply's headers announce but a HEAD
      // reply never carries.
      if (req.method == "HEAD") curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
      if (!req.body.empty() || req.method == "POST") {
        // The explicit size lets the body hold zero bytes. curl does not copy the data; it reads
        // it from the request kept in Active.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, req.body.data());
      }
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, a->headers);
    if (req.method != "GET" && req.method != "HEAD") {
      // On a reused connection that the server closed, curl sends the request once more by
      // itself; a POST may already have taken effect (an SMS sent, a password changed), so
      // it goes on a connection of its own and is never resent behind the caller's back.
      curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
      curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    }
    // Both clocks start here and not in send(), so time spent in the queue does not count.
    a->started = a->lastActivity = MainLoop::Clock::now();
    if (curl_multi_add_handle(multi, e) != CURLM_OK) {
      registry->deliver(a->call, makeError(HttpError::Unknown, "cannot start the request", req.url));
      // The handle never joined the multi handle, so it is freed directly, without finish().
      release(*a);
      return;
    }
    // Moving the unique_ptr leaves the Active at the same address, so the pointers given to curl
    // above stay valid.
    active.emplace(e, std::move(a));
  }

  // Call it only for a handle that is not in the multi handle. The pointers are nulled, so a
  // second call does nothing.
  static void release(Active& a) {
    if (a.mime) curl_mime_free(a.mime);
    if (a.headers) curl_slist_free_all(a.headers);
    if (a.easy) curl_easy_cleanup(a.easy);
    a.mime = nullptr;
    a.headers = nullptr;
    a.easy = nullptr;
  }

  // Ends an active transfer; no result means the transfer finished with `rc`.
  void finish(CURL* e, CURLcode rc, std::optional<HttpError> forced = std::nullopt) {
    auto it = active.find(e);
    if (it == active.end()) return;
    // Taken out of the map but kept alive to the end of the function, because release() needs the
    // handle and the handle still points into this object.
    std::unique_ptr<Active> a = std::move(it->second);
    active.erase(it);
    curl_multi_remove_handle(multi, e);
    if (forced) {
      registry->deliver(a->call, std::move(*forced));
    } else if (rc == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
      a->response.status = static_cast<int>(status);
      registry->deliver(a->call, std::move(a->response));
    } else if (a->tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
      registry->deliver(a->call, makeError(HttpError::DataLengthExceedsMaximum,
                                           a->tooLarge ? a->tooLarge : "reply too large", a->request.url));
    } else {
      // The buffer starts zeroed, so a first byte of 0 means curl left no detail and its generic
      // text is used.
      std::string msg = a->error[0] ? a->error : curl_easy_strerror(rc);
      registry->deliver(a->call, makeError(codeForCurl(rc), std::move(msg), a->request.url));
    }
    release(*a);
  }

  void run() {
    pthread_setname_np(pthread_self(), "HttpClient");
    for (;;) {
      std::deque<Pending> starting;
      std::vector<RequestId> cancelling;
      {
        std::lock_guard<std::mutex> lock(mutex);
        // Tested before the queue is taken: at shutdown, requests still waiting are dropped
        // without a delivery.
        if (stop) break;
        // Swapping empties the shared lists in a moment, so senders are not held up while
        // transfers start. The certificate path is copied under the same lock, so start() can read
        // its copy without one.
        starting.swap(queue);
        cancelling.swap(cancels);
        caInUse = caFile;
      }
      const std::set<RequestId> cancelSet(cancelling.begin(), cancelling.end());
      for (auto& p : starting) {
        // A request cancelled while it was still queued is answered here and never opens a
        // connection.
        if (cancelSet.count(p.call->id)) {
          registry->deliver(p.call, makeError(HttpError::Cancelled, "cancelled", p.request.url));
        } else {
          start(std::move(p));
        }
      }
      // Handles are collected first and ended afterwards, because finish() erases from active and
      // would invalidate the loop over it.
      std::vector<CURL*> ending;
      for (const auto& [e, a] : active) {
        if (cancelSet.count(a->call->id)) ending.push_back(e);
      }
      for (CURL* e : ending) {
        finish(e, CURLE_OK, makeError(HttpError::Cancelled, "cancelled", active[e]->request.url));
      }

      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        // The handle and the result are passed by value, since msg is no longer valid once
        // finish() removes the handle.
        if (msg->msg == CURLMSG_DONE) finish(msg->easy_handle, msg->data.result);
      }

      // Time-outs are judged after the completions, so a reply that finished in this pass is
      // delivered even if its deadline has just passed.
      const auto now = MainLoop::Clock::now();
      ending.clear();
      // Silence ends a request, and so does its deadline: a reply trickling a byte now and
      // then is never silent for long.
      for (const auto& [e, a] : active) {
        // With a timeout of 5 s and a deadline of 60 s, a byte every 2 s keeps renewing
        // lastActivity, yet the request ends at 60 s.
        if (now - a->lastActivity >= a->request.timeout || now - a->started >= a->request.deadline) {
          ending.push_back(e);
        }
      }
      for (CURL* e : ending) {
        // The reference is good only while the arguments are built; finish() destroys the object.
        // When both limits have passed, the message names the silence.
        const Active& a = *active[e];
        finish(e, CURLE_OK,
               makeError(HttpError::TimedOut,
                         now - a.lastActivity >= a.request.timeout ? "the request timed out"
                                                                    : "the request passed its deadline",
                         a.request.url));
      }
      // Idle, the worker sleeps until a request or a cancel wakes it; busy, it looks at the
      // transfers' time-outs often enough.
      curl_multi_poll(multi, nullptr, 0, active.empty() ? std::numeric_limits<int>::max() : 20, nullptr);
    }
    // Transfers still running at shutdown are freed without a result; each handle leaves the multi
    // handle before its cleanup.
    for (auto& [e, a] : active) {
      curl_multi_remove_handle(multi, e);
      release(*a);
    }
    active.clear();
  }

  std::shared_ptr<Registry> registry;
  CURLM* multi;
  std::mutex mutex;
  std::deque<Pending> queue;
  std::vector<RequestId> cancels;
  bool stop = false;
  std::string caFile;   // guarded by mutex
  std::string caInUse;  // worker thread only
  std::map<CURL*, std::unique_ptr<Active>> active;  // worker thread only
  std::thread thread;
};

HttpClient::HttpClient(MainLoop& loop) {
  static std::once_flag once;
  // curl's global set-up must run before any handle is made, and call_once keeps clients built on
  // several threads from running it twice.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  registry_ = std::make_shared<Registry>(loop);
  worker_ = std::make_unique<Worker>(registry_);
}

HttpClient::HttpClient(MainLoop& loop, Answer answer)
    : registry_(std::make_shared<Registry>(loop)), answer_(std::move(answer)) {}

HttpClient::~HttpClient() {
  {
    std::lock_guard<std::mutex> lock(registry_->mutex);
    // Marking comes before the worker is stopped: a result already posted, or posted while the
    // thread winds down, finds done set and returns.
    for (auto& [id, call] : registry_->calls) call->done = true;  // no callbacks after this
    registry_->calls.clear();
  }
  worker_.reset();
}

HttpClient& HttpClient::shared() {
  // This client is never deleted, so its thread is not joined at exit and static destructors can
  // still reach it.
  static HttpClient* client = [] {
    auto* c = new HttpClient(MainLoop::shared());
    if (const char* ca = std::getenv("DUV_CA_BUNDLE"); ca && *ca) c->setCaFile(ca);
    return c;
  }();
  return *client;
}

HttpClient::RequestId HttpClient::send(HttpRequest request, ResponseHandler ok, ErrorHandler fail) {
  auto call = std::make_shared<Call>();
  // Empty handlers become ones that do nothing, so deliver() can call either without a test.
  call->ok = ok ? std::move(ok) : [](const HttpResponse&) {};
  call->fail = fail ? std::move(fail) : [](const HttpError&) {};
  call->url = request.url;
  {
    std::lock_guard<std::mutex> lock(registry_->mutex);
    call->id = registry_->next++;
    // Entered before the request is queued or answered, so that a cancel or a completion finds the
    // call in the table.
    registry_->calls.emplace(call->id, call);
  }
  // Copied now, because call is moved away below.
  const RequestId id = call->id;
  // Zero and negative deadlines both take the default.
  if (request.deadline <= std::chrono::milliseconds::zero()) {
    request.deadline = std::chrono::milliseconds(defaultDeadlineMs_.load());
  }
  if (answer_) {
    registry_->deliver(call, answer_(request));
  } else {
    worker_->enqueue({std::move(call), std::move(request)});
  }
  return id;
}

// The checks run in order of status, content type and parse. A 404 with a JSON body fails as
// BadServerResponse with the body in the error; a 204 without a content type passes the first
// check and fails the second. The handlers may be empty and are tested here, as send() only fills
// in the outer pair.
HttpClient::ResponseHandler HttpClient::jsonReply(JsonHandler ok, ErrorHandler fail, std::string url) {
  return [ok = std::move(ok), fail = std::move(fail), url = std::move(url)](const HttpResponse& r) {
    auto failWith = [&](int code, std::string message) {
      HttpError e = makeError(code, std::move(message), url);
      e.httpStatus = r.status;
      e.body = r.body;
      if (fail) fail(e);
    };
    if (r.status < 200 || r.status > 299) return failWith(HttpError::BadServerResponse, "request failed: " + std::to_string(r.status));
    const std::string ct = r.contentType();
    if (ct != "application/json" && ct != "text/json" && ct != "text/javascript") {
      return failWith(HttpError::CannotDecodeContentData, "unacceptable content type: " + ct);
    }
    auto json = parseJson(r.body);
    if (!json) return failWith(HttpError::CannotParseResponse, "the reply is not JSON");
    if (ok) ok(*json);
  };
}

HttpClient::RequestId HttpClient::getJson(const std::string& url, JsonHandler ok, ErrorHandler fail,
                                          std::size_t maxBodyBytes) {
  HttpRequest req;
  req.url = url;
  req.maxBodyBytes = maxBodyBytes;
  req.timeout = std::chrono::milliseconds(defaultTimeoutMs_.load());
  req.headers = {{"Accept", "application/json"}};
  // fail is given twice: the wrapper calls it for a reply it refuses, send() for a transport
  // failure or a cancel. Only one of these paths runs for a request.
  return send(std::move(req), jsonReply(std::move(ok), fail, url), fail);
}

HttpClient::RequestId HttpClient::postJson(const std::string& url, const nlohmann::json& params, JsonHandler ok,
                                           ErrorHandler fail, std::size_t maxBodyBytes) {
  HttpRequest req;
  req.method = "POST";
  req.url = url;
  req.maxBodyBytes = maxBodyBytes;
  req.timeout = std::chrono::milliseconds(defaultTimeoutMs_.load());
  req.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  req.body = dumpJson(params);
  return send(std::move(req), jsonReply(std::move(ok), fail, url), fail);
}

HttpClient::RequestId HttpClient::postMultipart(const std::string& url, std::vector<MultipartPart> parts, JsonHandler ok,
                                                ErrorHandler fail, std::chrono::milliseconds timeout,
                                                std::size_t maxBodyBytes) {
  HttpRequest req;
  req.method = "POST";
  req.url = url;
  // Only the silence limit comes from the caller. The deadline stays at zero and takes the
  // default, so with a timeout of 120 s and a default deadline of 60 s an upload still ends at 60
  // s.
  req.timeout = timeout;
  req.maxBodyBytes = maxBodyBytes;
  // No Content-Type is set, because curl writes the multipart one itself with the boundary it
  // chose.
  req.headers = {{"Accept", "application/json"}};
  req.multipart = std::move(parts);
  return send(std::move(req), jsonReply(std::move(ok), fail, url), fail);
}

void HttpClient::cancel(RequestId id) {
  {
    std::lock_guard<std::mutex> lock(registry_->mutex);
    auto it = registry_->calls.find(id);
    if (it == registry_->calls.end()) return;
    // The flag decides the outcome, as deliver()'s turn reads it; telling the worker only ends the
    // transfer sooner. A client without a worker relies on the flag alone.
    it->second->cancelled = true;
  }
  if (worker_) worker_->cancel(id);
}

void HttpClient::cancelAll() {
  // The ids are gathered under the registry's lock and passed on after it is released, so the two
  // mutexes are never held together. Requests sent after this snapshot are not cancelled.
  std::vector<RequestId> ids;
  {
    std::lock_guard<std::mutex> lock(registry_->mutex);
    for (auto& [id, call] : registry_->calls) {
      call->cancelled = true;
      ids.push_back(id);
    }
  }
  if (worker_) {
    for (RequestId id : ids) worker_->cancel(id);
  }
}

// Read when getJson() or postJson() builds its request; send() and postMultipart() use the timeout
// they are given.
void HttpClient::setDefaultTimeout(std::chrono::milliseconds timeout) { defaultTimeoutMs_ = timeout.count(); }

void HttpClient::setDefaultDeadline(std::chrono::milliseconds deadline) { defaultDeadlineMs_ = deadline.count(); }

void HttpClient::setCaFile(const std::string& path) {
  if (!worker_) return;
  std::lock_guard<std::mutex> lock(worker_->mutex);
  // The worker copies this under the lock with which it takes the queue, so requests sent after
  // this call use it, while running transfers keep what they started with.
  worker_->caFile = path;
}

std::size_t HttpClient::outstanding() const {
  std::lock_guard<std::mutex> lock(registry_->mutex);
  // Counts a call until its turn on the loop begins, so a finished transfer still waiting for that
  // turn is included and one whose handler is running is not.
  return registry_->calls.size();
}

}  // namespace platform
