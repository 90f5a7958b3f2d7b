/*
 * Writes text reports into a folder, for exceptions handed in or found at std::terminate and for a
 * main loop that falls behind. A StallWatchdog compares the loop's busySince() with a real clock,
 * either on its own thread, armed by the loop's busy listener, or one look at a time through
 * stepWatchdog(), and a stall it finds ends in writeReport(). The block monitor settings must be
 * in place before startWithAppId(), which builds the watchdog from them. writeReport() takes
 * mutex_, so that lock is released before the watchdog is stepped or joined.
 */
#include "platform/services/crash_reporter.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <sstream>
#include <typeinfo>

#include "platform/foundation/system_folders.h"
#include "platform/runloop/main_loop.h"

namespace platform {
namespace {

// The reporter whose start installed the terminate handler: the handler has no other way
// to find it.
std::atomic<CrashReporter*> terminateReporter{nullptr};

std::string timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

// What the watchdog shares with the loop's busy listener.
struct StallWatchdog::State {
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  bool armed = false;   // the thread looks at the loop; else it sleeps until the loop turns busy
  bool kicked = false;  // the loop turned busy since the last look
  bool stalled = false;  // the last look found a stall (reported)
};

// An empty clock falls back to the steady clock, the one busySince() counts in, since the two
// readings are subtracted.
StallWatchdog::StallWatchdog(MainLoop& loop, Duration timeout, std::function<void(Duration)> onStall,
                             RealClock clock)
    : loop_(loop),
      timeout_(timeout),
      onStall_(std::move(onStall)),
      clock_(clock ? std::move(clock) : RealClock([] { return MainLoop::Clock::now(); })),
      state_(std::make_shared<State>()) {}

// The order matters. Removing the listener waits for a call in progress, so nothing arms the
// thread afterwards; then the thread is told to stop and joined, because it uses this object's
// members until it returns.
StallWatchdog::~StallWatchdog() {
  if (listener_) loop_.removeBusyListener(listener_);
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stop = true;
    state_->wake.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

void StallWatchdog::startThread() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { watch(); });
  // Runs on the pumping thread, so it does as little as it can. An armed thread wakes by its own
  // time-out and needs only the flag; a sleeping one has to be notified. The listener holds the
  // state itself and not this.
  listener_ = loop_.addBusyListener([state = state_] {
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->armed) {
      state->kicked = true;
    } else {
      state->armed = true;
      state->wake.notify_one();
    }
  });
}

// The outer loop sleeps without a time limit while the main loop rests; the inner one looks at it
// at intervals until a look finds it resting and no turn to busy was noted.
void StallWatchdog::watch() {
  pthread_setname_np(pthread_self(), "StallWatchdog");
  std::unique_lock<std::mutex> lock(state_->mutex);
  for (;;) {
    state_->wake.wait(lock, [&] { return state_->stop || state_->armed; });
    Duration next = timeout_;  // nothing can have waited longer before then
    for (;;) {
      if (state_->wake.wait_for(lock, next, [&] { return state_->stop; })) return;
      // Taken before the lock is released. A turn to busy during step() sets the flag anew and is
      // seen by the test below; otherwise the thread could go to sleep having missed it, as the
      // listener does not notify while armed is set.
      const bool kicked = state_->kicked;
      state_->kicked = false;
      // step() locks the same mutex and may write a report, which must not hold up the listener on
      // the main thread.
      lock.unlock();
      const std::optional<Duration> busyFor = step();
      lock.lock();
      if (busyFor) {
        next = *busyFor;
      } else if (kicked || state_->kicked) {
        next = timeout_;  // busy now and then: a look per time-out costs less than arming each turn
      } else {
        // Cleared under the same lock as the test above, so the next turn to busy finds it false
        // and notifies.
        state_->armed = false;
        break;
      }
    }
  }
}

std::optional<StallWatchdog::Duration> StallWatchdog::step() {
  const std::optional<MainLoop::TimePoint> since = loop_.busySince();
  // Both in real time: the loop's own clock may be a test's, frozen while the thread is held.
  const Duration waited = since ? std::max(clock_() - *since, Duration::zero()) : Duration::zero();
  const bool stalled = since && waited > timeout_;
  {
    // A stall lasts until a look finds the loop keeping up: one report however long it
    // lasts, be it one task or a queue of them.
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Looks that find late, late, resting, late report twice: the second is part of a known stall,
    // and the resting one clears the flag.
    const bool known = state_->stalled;
    state_->stalled = stalled;
    if (!since) return std::nullopt;
    // Looked at again just past the time-out, when the work would have waited too long.
    if (!stalled) return timeout_ - waited + std::chrono::milliseconds(1);
    if (known) return timeout_;
  }
  if (onStall_) onStall_(waited);
  return timeout_;
}

CrashReporter& CrashReporter::shared() {
  // Never deleted, so the terminate handler still finds a live reporter while static objects are
  // being destroyed.
  static CrashReporter* reporter = new CrashReporter;
  return *reporter;
}

CrashReporter::CrashReporter(MainLoop* loop, bool watchdogThread, StallWatchdog::RealClock watchdogClock)
    : loop_(loop ? *loop : MainLoop::shared()),
      watchdogThread_(watchdogThread),
      watchdogClock_(std::move(watchdogClock)) {}

CrashReporter::~CrashReporter() {
  // The exchange clears the handler's pointer only if it still names this reporter; one started
  // later keeps its place. A copy of this is needed because a failed exchange overwrites its first
  // argument.
  CrashReporter* self = this;
  terminateReporter.compare_exchange_strong(self, nullptr);
  std::shared_ptr<StallWatchdog> watchdog;  // joined outside the lock its reports take
  {
    std::lock_guard<std::mutex> lock(mutex_);
    watchdog = std::move(watchdog_);
  }
}

// A new channel shows in the next report, but the block monitor settings take effect only at the
// next startWithAppId().
void CrashReporter::setConfig(const CrashReporterConfig& config) {
  std::lock_guard<std::mutex> lock(mutex_);
  config_ = config;
}

CrashReporterConfig CrashReporter::config() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return config_;
}

void CrashReporter::setDelegate(std::weak_ptr<CrashReporterDelegate> delegate) {
  std::lock_guard<std::mutex> lock(mutex_);
  delegate_ = std::move(delegate);
}

void CrashReporter::startWithAppId(const std::string& appId) {
  std::shared_ptr<StallWatchdog> old;  // joined outside the lock its reports take
  {
    std::lock_guard<std::mutex> lock(mutex_);
    appId_ = appId;
    started_ = true;
    // Taken out even when monitoring is now off, so starting again with it disabled ends the
    // former watchdog. The thread is joined when old goes out of scope, after the lock.
    old = std::move(watchdog_);
    if (config_.blockMonitorEnabled && config_.blockMonitorTimeout > 0) {
      const auto timeout = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(config_.blockMonitorTimeout));
      watchdog_ = std::make_shared<StallWatchdog>(loop_, timeout, [this](StallWatchdog::Duration d) {
        std::ostringstream body;
        body << "Main thread blocked for more than " << seconds(d) << " s\n";
        writeReport("stall", body.str());
      }, watchdogClock_);
      // Without the thread, the loop is looked at only when stepWatchdog() is called.
      if (watchdogThread_) watchdog_->startThread();
    }
  }
  // The latest start wins. The pointer is set before the handler goes in, so the handler finds a
  // reporter from the first moment.
  terminateReporter = this;
  std::set_terminate(&CrashReporter::onTerminate);
}

bool CrashReporter::isStarted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return started_;
}

void CrashReporter::setUserIdentifier(const std::string& user) {
  std::lock_guard<std::mutex> lock(mutex_);
  user_ = user;
}

void CrashReporter::setUserValueForKey(const std::string& value, const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  values_[key] = value;
}

void CrashReporter::setReportFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  folder_ = folder;
}

std::string CrashReporter::reportFolder() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return folder_.empty() ? SystemFolders::home() + "/crash" : folder_;
}

void CrashReporter::stepWatchdog() {
  std::shared_ptr<StallWatchdog> watchdog;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The copy keeps the watchdog alive through the step if startWithAppId() replaces it
    // meanwhile.
    watchdog = watchdog_;
  }
  if (watchdog) watchdog->step();  // a stall report takes mutex_
}

std::string CrashReporter::recordException(const std::string& name, const std::string& reason,
                                           const nlohmann::json& userInfo) {
  std::shared_ptr<CrashReporterDelegate> delegate;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Held for the length of the call and used outside the lock, so the delegate may call back
    // into the reporter.
    delegate = delegate_.lock();
  }
  const CrashException exception{name, reason, userInfo};
  std::string attachment;
  if (delegate) attachment = delegate->attachmentForException(exception);
  std::ostringstream body;
  body << "Name: " << name << "\nReason: " << reason << "\n";
  // Invalid UTF-8 is replaced instead of making dump() throw, which matters when this runs inside
  // the terminate handler.
  if (!userInfo.is_null()) body << "UserInfo: " << userInfo.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  if (!attachment.empty()) body << "Attachment:\n" << attachment << "\n";
  return writeReport("exception", body.str());
}

std::string CrashReporter::writeReport(const std::string& kind, const std::string& body) {
  std::ostringstream text;
  std::string path;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string folder = folder_.empty() ? SystemFolders::home() + "/crash" : folder_;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
    // The process id and the running count keep names apart when reports fall in the same second;
    // O_EXCL below refuses a name that is already taken.
    path = folder + "/" + timestamp() + "-" + std::to_string(::getpid()) + "-" + std::to_string(++reports_) + "-" + kind +
           ".txt";
    text << "Report: " << kind << "\nApplication: " << appId_ << "\nChannel: " << config_.channel
         << "\nUser: " << user_ << "\n";
    for (const auto& [key, value] : values_) text << "Value " << key << ": " << value << "\n";
  }
  text << body;
  const std::string data = text.str();
  // Reports hold user identifiers and texts: readable by the user only.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return {};
  // write() may take only part of the data, so the loop goes on from where it stopped. The path is
  // returned only if everything was written; otherwise the result is empty.
  size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  ::close(fd);
  return written == data.size() ? path : std::string();
}

void CrashReporter::onTerminate() {
  if (CrashReporter* reporter = terminateReporter.load()) {
    std::string name = "unknown", reason;
    if (auto current = std::current_exception()) {
      try {
        std::rethrow_exception(current);
      } catch (const std::exception& e) {
        int status = 0;
        // The demangled name comes from malloc and is freed here. If demangling fails the raw type
        // name is used, and freeing null does nothing.
        char* readable = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
        name = status == 0 && readable ? readable : typeid(e).name();
        std::free(readable);
        reason = e.what();
      } catch (...) {
        name = "non-standard exception";
      }
    } else {
      name = "terminate";
      reason = "terminate called without an exception";
    }
    reporter->recordException(name, reason);
  }
  // A terminate handler must not return. This is also reached when no reporter is registered.
  std::abort();
}

}  // namespace platform
