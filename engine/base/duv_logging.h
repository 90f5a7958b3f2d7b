// The one logger of the engine and the application, and the fatal check macros.
//
//   DUV_LOG(LS_INFO) << "started " << count;              // standard error only
//   DUV_LOG_ERRNO(LS_ERROR, errno) << "open failed";       // adds " : [0x...] <text>"
//   DUV_LOG_ERR(LS_WARNING, code) << "bad reply";          // adds " : [0x...]"
//   DUV_FLOG(LS_INFO) << "TevomarUI:...";                  // hourly "Brivane_" files, echoed
//   DUV_CHECK(ptr != nullptr) << "extra words";
//   DUV_CHECK_GE(elapsed, 0);
//
// The severity argument may be written LS_INFO, duv::LS_INFO or any int expression.
// Every call site compares the global minimum before it builds anything.
#pragma once

#include <sys/time.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

namespace duv {

class StreamInterface;

enum LoggingSeverity {
  LS_DEBUG = 0,
  LS_SENSITIVE = 1,
  LS_VERBOSE = 2,
  LS_INFO = 3,
  LS_WARNING = 4,
  LS_ERROR = 5,
};

// Error context of the console form.
enum LogErrorContext {
  ERRCTX_NONE = 0,
  ERRCTX_ERRNO = 1,  // the value is a system error number: its text is added
  ERRCTX_NUMBER = 2,  // any other non-zero context: the plain number only
};

// Rotation kinds of the file form: how long one log file lasts.
enum LogRotation {
  LOG_ROTATE_NEVER = 0,
  LOG_ROTATE_HOURLY = 1,
  LOG_ROTATE_DAILY = 2,
  LOG_ROTATE_MONTHLY = 3,
  LOG_ROTATE_YEARLY = 4,
};

// The name a line carries for a severity ("<unknown>" outside 0..5).
const char* LogSeverityName(int severity);

// The log-file side plugs in here. Without it, file-form lines have no file and reach
// only standard error (when echoed). Implementations are called from any thread.
class LogFileHooks {
 public:
  virtual ~LogFileHooks() = default;
  // The log stream of (prefix, rotation), opened or rolled as needed; nullptr when none.
  virtual StreamInterface* Attach(const std::string& prefix, int rotation) = 0;
  // Writes a finished line (newline included) into the log files. `attached` is what
  // Attach returned for this line, possibly nullptr.
  virtual void WriteLine(StreamInterface* attached, int severity, std::string_view line) = 0;
};

// Installs the hooks (nullptr removes them). The object must outlive every statement
// that may still use it; the log-file side keeps one for the life of the process.
void SetLogFileHooks(LogFileHooks* hooks);
LogFileHooks* GetLogFileHooks();

// Where lines go and which clocks stamp them. Tests replace these; empty members mean
// the defaults (standard error flushed per line, gettimeofday, the monotonic ms clock).
struct LogSeams {
  std::function<void(std::string_view line)> console;
  std::function<timeval()> wall_clock;
  std::function<uint32_t()> millis;
};
void SetLogSeams(LogSeams seams);

namespace log_internal {
// Plain process-wide switches. Atomic only so that readers on other threads are
// well defined; relaxed loads compile to one plain load.
inline std::atomic<int> g_min_severity{LS_INFO};
inline std::atomic<bool> g_log_threads{false};
inline std::atomic<bool> g_file_echo{true};
}  // namespace log_internal

// One log line, built on the caller's stack and written when it ends. Not copyable.
class LogMessage {
 public:
  static constexpr int kConsoleMinSeverity = LS_INFO;
  static constexpr int kNameThreshold = LS_WARNING;
  static constexpr uint32_t kSlowLogMs = 50;

  // Console form: standard error only. File and line are accepted, not printed.
  LogMessage(const char* file, int line, int severity, int err_ctx = ERRCTX_NONE,
             int err = 0);
  // File form: the log file of (prefix, rotation); also standard error when echoed.
  LogMessage(int severity, int rotation, const char* prefix, bool echo);
  ~LogMessage();

  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& stream() { return *print_stream_; }

  // Turns the wall-clock and thread stamp at the start of every line on or off.
  static void LogThreads(bool on) { log_internal::g_log_threads.store(on, std::memory_order_relaxed); }
  static bool LogThreadsOn() { return log_internal::g_log_threads.load(std::memory_order_relaxed); }

  // The global minimum that every call site compares before building a statement.
  static int GetMinLogSeverity() { return log_internal::g_min_severity.load(std::memory_order_relaxed); }
  static void SetMinLogSeverity(int sev) { log_internal::g_min_severity.store(sev, std::memory_order_relaxed); }

  // Whether echoed file-form lines also go to standard error (on by default).
  static void SetFileEcho(bool on) { log_internal::g_file_echo.store(on, std::memory_order_relaxed); }

 private:
  struct NoSlowLog {};
  LogMessage(NoSlowLog, int severity);  // the slow-write warning itself
  void Begin();

  // Taken from a per-thread pool: building a text stream per line costs more than
  // formatting the line itself.
  std::unique_ptr<std::ostringstream> print_stream_;
  int severity_;
  int err_ctx_ = ERRCTX_NONE;
  int err_ = 0;
  std::string extra_;  // error text, empty unless an error context was given
  uint32_t slow_log_ms_ = kSlowLogMs;
  StreamInterface* file_ = nullptr;  // owned by the log-file side
  bool file_log_ = false;
  bool echo_ = false;
};

// What a line shows of a text it did not write itself (a service's reply, a box's command, a
// stored value): at most kLogExcerptBytes of it, on one line (control characters escaped), cut
// at a whole UTF-8 character and followed, when cut, by the whole text's size. A peer decides
// how long its text is; it must not decide how long the log grows.
inline constexpr size_t kLogExcerptBytes = 1024;

// An excerpt taken piece by piece, so that a writer of a large text (a JSON value) can stop
// once it is full and never hold the whole text. One writer at a time.
class LogExcerpt {
 public:
  explicit LogExcerpt(size_t limit = kLogExcerptBytes) : limit_(limit) {}

  // Takes the next piece of the text; false once the excerpt is full (later pieces are only
  // counted).
  bool Append(std::string_view piece);
  bool full() const { return cut_; }
  // Ends the excerpt where it stands, for a text of `whole_size` bytes that goes on past it
  // (a writer that shows only a changed start of its text, a command with secrets masked).
  void CutHere(size_t whole_size) {
    seen_ = whole_size;
    cut_ = true;
  }

  // The excerpt. `whole` says every piece of the text was appended, so a cut excerpt can
  // give the text's size; a writer that stopped early passes false, and the excerpt then
  // says "more than" its bound.
  std::string Text(bool whole = true) const;

 private:
  size_t limit_;
  size_t seen_ = 0;
  bool cut_ = false;
  std::string kept_;
};

// The excerpt of a whole text.
std::string LogExcerptOf(std::string_view text, size_t limit = kLogExcerptBytes);

// Collects a fatal report; when it ends, prints it to standard error and aborts.
class FatalMessage {
 public:
  FatalMessage(const char* file, int line);
  FatalMessage(const char* file, int line, const char* condition);
  FatalMessage(const char* file, int line, std::unique_ptr<std::string> check_op);
  [[noreturn]] ~FatalMessage();

  FatalMessage(const FatalMessage&) = delete;
  FatalMessage& operator=(const FatalMessage&) = delete;

  std::ostream& stream() { return stream_; }

 private:
  void Init(const char* file, int line);
  std::ostringstream stream_;
};

// "<expression> (<a> vs. <b>)" for a failed comparison check.
template <class T1, class T2>
std::unique_ptr<std::string> MakeCheckOpString(const T1& a, const T2& b, const char* names) {
  std::ostringstream ss;
  ss << names << " (" << a << " vs. " << b << ")";
  return std::make_unique<std::string>(ss.str());
}
extern template std::unique_ptr<std::string> MakeCheckOpString<int32_t, int32_t>(
    const int32_t&, const int32_t&, const char*);
extern template std::unique_ptr<std::string> MakeCheckOpString<uint32_t, uint32_t>(
    const uint32_t&, const uint32_t&, const char*);

namespace log_internal {

// Lets the statement's stream expression sit in the false branch of ?:.
struct Voidify {
  void operator&(std::ostream&) {}
};

template <class T>
constexpr int SeverityValue(T sev) {
  return static_cast<int>(sev);
}

#define DUV_INTERNAL_CHECK_OP(name, op)                                               \
  template <class T1, class T2>                                                       \
  inline std::unique_ptr<std::string> Check##name(const T1& a, const T2& b,            \
                                                  const char* names) {                \
    if (a op b) return nullptr;                                                       \
    return ::duv::MakeCheckOpString(a, b, names);                                     \
  }
DUV_INTERNAL_CHECK_OP(EQ, ==)
DUV_INTERNAL_CHECK_OP(NE, !=)
DUV_INTERNAL_CHECK_OP(LT, <)
DUV_INTERNAL_CHECK_OP(LE, <=)
DUV_INTERNAL_CHECK_OP(GT, >)
DUV_INTERNAL_CHECK_OP(GE, >=)
#undef DUV_INTERNAL_CHECK_OP

}  // namespace log_internal
}  // namespace duv

// The severity as an int, whether written LS_INFO, duv::LS_INFO or as a variable.
#define DUV_INTERNAL_SEV(sev) \
  (::duv::log_internal::SeverityValue([&] { using namespace ::duv; return (sev); }()))

#define DUV_INTERNAL_LOG_IF_ENABLED(sev, ...)                                    \
  !(DUV_INTERNAL_SEV(sev) >= ::duv::LogMessage::GetMinLogSeverity())             \
      ? (void)0                                                                  \
      : ::duv::log_internal::Voidify() & ::duv::LogMessage(__VA_ARGS__).stream()

#define DUV_LOG(sev) \
  DUV_INTERNAL_LOG_IF_ENABLED(sev, __FILE__, __LINE__, DUV_INTERNAL_SEV(sev))
#define DUV_LOG_ERRNO(sev, err)                                              \
  DUV_INTERNAL_LOG_IF_ENABLED(sev, __FILE__, __LINE__, DUV_INTERNAL_SEV(sev), \
                              ::duv::ERRCTX_ERRNO, static_cast<int>(err))
#define DUV_LOG_ERR(sev, err)                                                \
  DUV_INTERNAL_LOG_IF_ENABLED(sev, __FILE__, __LINE__, DUV_INTERNAL_SEV(sev), \
                              ::duv::ERRCTX_NUMBER, static_cast<int>(err))
// File form: hourly files with the prefix "Brivane_", echoed to standard error.
#define DUV_FLOG(sev)                                                        \
  DUV_INTERNAL_LOG_IF_ENABLED(sev, DUV_INTERNAL_SEV(sev),                    \
                              ::duv::LOG_ROTATE_HOURLY, "Brivane_", true)

#define DUV_CHECK(cond) \
  while (!(cond)) ::duv::FatalMessage(__FILE__, __LINE__, #cond).stream()

#define DUV_INTERNAL_CHECK_OP(name, op, a, b)                                          \
  while (std::unique_ptr<std::string> duv_check_failure =                              \
             ::duv::log_internal::Check##name((a), (b), #a " " #op " " #b))            \
  ::duv::FatalMessage(__FILE__, __LINE__, std::move(duv_check_failure)).stream()

#define DUV_CHECK_EQ(a, b) DUV_INTERNAL_CHECK_OP(EQ, ==, a, b)
#define DUV_CHECK_NE(a, b) DUV_INTERNAL_CHECK_OP(NE, !=, a, b)
#define DUV_CHECK_LT(a, b) DUV_INTERNAL_CHECK_OP(LT, <, a, b)
#define DUV_CHECK_LE(a, b) DUV_INTERNAL_CHECK_OP(LE, <=, a, b)
#define DUV_CHECK_GT(a, b) DUV_INTERNAL_CHECK_OP(GT, >, a, b)
#define DUV_CHECK_GE(a, b) DUV_INTERNAL_CHECK_OP(GE, >=, a, b)
