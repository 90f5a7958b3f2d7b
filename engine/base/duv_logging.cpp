#include "engine/base/duv_logging.h"

#include <pthread.h>
#include <sys/time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "engine/base/duv_time.h"

namespace duv {
namespace {

std::atomic<LogFileHooks*> g_file_hooks{nullptr};

// Tests install seams while engine threads log. A seam is called under this lock, so
// replacing it waits for a call in progress (the capture it points to may be going
// away); recursive, because a seam may log. A process that never installs one pays one
// load per line.
std::atomic<bool> g_seams_in_use{false};

std::recursive_mutex& SeamsLock() {
  static auto* lock = new std::recursive_mutex;  // never destroyed: threads log at exit
  return *lock;
}

LogSeams& Seams() {
  static LogSeams seams;
  return seams;
}

void WriteConsole(std::string_view line) {
  if (g_seams_in_use.load(std::memory_order_acquire)) {
    std::lock_guard<std::recursive_mutex> lock(SeamsLock());
    const LogSeams& seams = Seams();
    if (seams.console) {
      seams.console(line);
      return;
    }
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

timeval WallClock() {
  if (g_seams_in_use.load(std::memory_order_acquire)) {
    std::lock_guard<std::recursive_mutex> lock(SeamsLock());
    const LogSeams& seams = Seams();
    if (seams.wall_clock) return seams.wall_clock();
  }
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return tv;
}

uint32_t Millis() {
  if (g_seams_in_use.load(std::memory_order_acquire)) {
    std::lock_guard<std::recursive_mutex> lock(SeamsLock());
    const LogSeams& seams = Seams();
    if (seams.millis) return seams.millis();
  }
  return Time();
}

// The system's text for an error number, without the thread-unsafe strerror.
std::string ErrnoText(int err) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  const char* text = strerror_r(err, buf, sizeof(buf));
  return text ? std::string(text) : std::string();
}

// Per-thread free text streams. A statement may be built while another one of the
// same thread is alive (a warning about a slow write, a value that logs), so this is a
// list, not one stream. After the pool of a thread is gone (thread or process exit),
// statements fall back to a stream of their own.
struct StreamPool {
  std::vector<std::unique_ptr<std::ostringstream>> free;
  ~StreamPool();
};
thread_local bool t_pool_gone = false;
thread_local StreamPool t_pool;
StreamPool::~StreamPool() { t_pool_gone = true; }

// Keeps a few streams per thread; their buffers keep their capacity.
constexpr size_t kMaxPooledStreams = 4;
constexpr size_t kMaxPooledCapacity = 4096;

std::unique_ptr<std::ostringstream> AcquireStream() {
  if (!t_pool_gone && !t_pool.free.empty()) {
    std::unique_ptr<std::ostringstream> stream = std::move(t_pool.free.back());
    t_pool.free.pop_back();
    return stream;
  }
  return std::make_unique<std::ostringstream>();
}

// `used` is the length of the line it held: a stream grown for a huge line is dropped.
void ReleaseStream(std::unique_ptr<std::ostringstream> stream, size_t used) {
  if (t_pool_gone || t_pool.free.size() >= kMaxPooledStreams || used > kMaxPooledCapacity) {
    return;
  }
  // Back to the state of a new stream: empty, decimal, default width, fill and precision.
  // The text is taken out and put back empty, so its buffer keeps its capacity (setting
  // a new empty text would drop it, and the next line would grow it again).
  std::string text = std::move(*stream).str();
  text.clear();
  stream->str(std::move(text));
  stream->clear();
  stream->flags(std::ios_base::dec | std::ios_base::skipws);
  stream->width(0);
  stream->precision(6);
  stream->fill(' ');
  t_pool.free.push_back(std::move(stream));
}

}  // namespace

const char* LogSeverityName(int severity) {
  switch (severity) {
    case LS_DEBUG: return "Debug";
    case LS_SENSITIVE: return "Sensitive";
    case LS_VERBOSE: return "Verbose";
    case LS_INFO: return "Info";
    case LS_WARNING: return "*W*";
    case LS_ERROR: return "*E*";
    default: return "<unknown>";
  }
}

void SetLogFileHooks(LogFileHooks* hooks) { g_file_hooks.store(hooks, std::memory_order_release); }

LogFileHooks* GetLogFileHooks() { return g_file_hooks.load(std::memory_order_acquire); }

void SetLogSeams(LogSeams seams) {
  std::lock_guard<std::recursive_mutex> lock(SeamsLock());
  const bool any = seams.console || seams.wall_clock || seams.millis;
  Seams() = std::move(seams);
  g_seams_in_use.store(any, std::memory_order_release);
}

LogMessage::LogMessage(const char* /*file*/, int /*line*/, int severity, int err_ctx, int err)
    : severity_(severity), err_ctx_(err_ctx), err_(err) {
  Begin();
}

LogMessage::LogMessage(int severity, int rotation, const char* prefix, bool echo)
    : severity_(severity), file_log_(true), echo_(echo) {
  Begin();
  if (LogFileHooks* hooks = GetLogFileHooks()) {
    file_ = hooks->Attach(prefix ? std::string(prefix) : std::string(), rotation);
  }
}

LogMessage::LogMessage(NoSlowLog, int severity)
    : severity_(severity), slow_log_ms_(UINT32_MAX) {
  Begin();
}

void LogMessage::Begin() {
  print_stream_ = AcquireStream();
  if (LogThreadsOn()) {
    const timeval tv = WallClock();
    // The local-time conversion takes a process-wide lock; one per second and thread.
    thread_local time_t t_last_secs = -1;
    thread_local tm t_last_local{};
    const time_t secs = tv.tv_sec;
    if (secs != t_last_secs) {
      localtime_r(&secs, &t_last_local);
      t_last_secs = secs;
    }
    const tm& local = t_last_local;
    char stamp[64];
    std::snprintf(stamp, sizeof(stamp), "[%d-%d-%d:%ld,%p]", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<long>(tv.tv_usec / 1000),
                  reinterpret_cast<void*>(pthread_self()));
    *print_stream_ << stamp;
  }
  if (severity_ >= kNameThreshold) {
    *print_stream_ << LogSeverityName(severity_) << ":";
  }
  if (err_ctx_ != ERRCTX_NONE) {
    char num[16];
    std::snprintf(num, sizeof(num), "[0x%08x]", static_cast<uint32_t>(err_));
    extra_ = num;
    if (err_ctx_ == ERRCTX_ERRNO) {
      extra_ += " ";
      extra_ += ErrnoText(err_);
    }
  }
}

LogMessage::~LogMessage() {
  if (!extra_.empty()) {
    *print_stream_ << " : " << extra_;
  }
  *print_stream_ << "\n";
  const std::string_view line = print_stream_->view();

  const bool to_console = file_log_ ? (echo_ && log_internal::g_file_echo.load(std::memory_order_relaxed))
                                    : severity_ >= kConsoleMinSeverity;
  if (to_console) WriteConsole(line);

  const uint32_t start = Millis();
  if (file_log_) {
    if (LogFileHooks* hooks = GetLogFileHooks()) hooks->WriteLine(file_, severity_, line);
  }
  const uint32_t elapsed = Millis() - start;
  if (elapsed >= slow_log_ms_) {
    LogMessage warning(NoSlowLog{}, LS_WARNING);
    warning.stream() << "Slow log: took " << elapsed << "ms to write " << line.size()
                     << " bytes.";
  }
  ReleaseStream(std::move(print_stream_), line.size());
}

bool LogExcerpt::Append(std::string_view piece) {
  seen_ += piece.size();
  size_t i = 0;
  while (!cut_ && i < piece.size()) {
    // A run of bytes that stand as they are, then one control character escaped.
    size_t run = i;
    while (run < piece.size() && static_cast<unsigned char>(piece[run]) >= 0x20 && piece[run] != 0x7f) ++run;
    const size_t room = limit_ - kept_.size();
    if (run - i > room) {
      kept_.append(piece.substr(i, room));
      cut_ = true;
      break;
    }
    kept_.append(piece.substr(i, run - i));
    i = run;
    if (i == piece.size()) break;
    char escaped[8];
    const char c = piece[i];
    const int n = c == '\n'   ? std::snprintf(escaped, sizeof escaped, "\\n")
                  : c == '\r' ? std::snprintf(escaped, sizeof escaped, "\\r")
                  : c == '\t' ? std::snprintf(escaped, sizeof escaped, "\\t")
                              : std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
    if (static_cast<size_t>(n) > limit_ - kept_.size()) {
      cut_ = true;
      break;
    }
    kept_.append(escaped, static_cast<size_t>(n));
    ++i;
  }
  return !cut_;
}

std::string LogExcerpt::Text(bool whole) const {
  if (!cut_) return kept_;
  // Back to the start of a character the cut left unfinished.
  size_t end = kept_.size();
  size_t lead = end;
  while (lead > 0 && end - lead < 4 && (static_cast<unsigned char>(kept_[lead - 1]) & 0xC0) == 0x80) --lead;
  if (lead > 0) {
    const auto first = static_cast<unsigned char>(kept_[lead - 1]);
    const size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    if (length > 1 && end - (lead - 1) < length) end = lead - 1;
  }
  std::string text = kept_.substr(0, end);
  text += whole ? "... (" + std::to_string(seen_) + " bytes)" : "... (more than " + std::to_string(limit_) + " bytes)";
  return text;
}

std::string LogExcerptOf(std::string_view text, size_t limit) {
  LogExcerpt excerpt(limit);
  excerpt.Append(text);
  return excerpt.Text();
}

FatalMessage::FatalMessage(const char* file, int line) { Init(file, line); }

FatalMessage::FatalMessage(const char* file, int line, const char* condition) {
  Init(file, line);
  stream_ << "Check failed: " << condition << "\n# ";
}

FatalMessage::FatalMessage(const char* file, int line, std::unique_ptr<std::string> check_op) {
  Init(file, line);
  stream_ << "Check failed: " << (check_op ? *check_op : std::string()) << "\n# ";
}

void FatalMessage::Init(const char* file, int line) {
  stream_ << "\n\n#\n# Fatal error in " << file << ", line " << line << "\n# ";
}

FatalMessage::~FatalMessage() {
  std::fflush(stdout);
  std::fflush(stderr);
  stream_ << "\n#\n";
  const std::string report = std::move(stream_).str();
  // Written as bytes, never as a format: the report may hold '%'.
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

template std::unique_ptr<std::string> MakeCheckOpString<int32_t, int32_t>(const int32_t&,
                                                                          const int32_t&,
                                                                          const char*);
template std::unique_ptr<std::string> MakeCheckOpString<uint32_t, uint32_t>(const uint32_t&,
                                                                            const uint32_t&,
                                                                            const char*);

}  // namespace duv
