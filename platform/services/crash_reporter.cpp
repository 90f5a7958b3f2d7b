#include "platform/services/crash_reporter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cxxabi.h>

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

// What the watchdog shares with the heartbeats it posts, which may run after it is gone.
struct StallWatchdog::State {
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  bool waiting = false;   // a heartbeat is posted and not yet answered
  bool reported = false;  // the current stall was reported
  std::chrono::steady_clock::time_point sentAt{};
};

StallWatchdog::StallWatchdog(Clock clock, std::chrono::steady_clock::duration timeout,
                             std::function<void(std::chrono::steady_clock::duration)> onStall)
    : clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      timeout_(timeout),
      onStall_(std::move(onStall)),
      state_(std::make_shared<State>()) {}

StallWatchdog::~StallWatchdog() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stop = true;
    state_->wake.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

void StallWatchdog::startThread(std::chrono::steady_clock::duration interval) {
  if (thread_.joinable()) return;
  thread_ = std::thread([this, interval] {
    std::unique_lock<std::mutex> lock(state_->mutex);
    while (!state_->stop) {
      lock.unlock();
      step();
      lock.lock();
      state_->wake.wait_for(lock, interval, [&] { return state_->stop; });
    }
  });
}

void StallWatchdog::step() {
  std::chrono::steady_clock::duration stalled{};
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const auto now = clock_();
    if (!state_->waiting) {
      state_->waiting = true;
      state_->reported = false;
      state_->sentAt = now;
      std::weak_ptr<State> weak = state_;
      MainLoop::shared().post([weak] {
        if (auto s = weak.lock()) {
          std::lock_guard<std::mutex> guard(s->mutex);
          s->waiting = false;
        }
      });
      return;
    }
    if (state_->reported || now - state_->sentAt <= timeout_) return;
    state_->reported = true;
    stalled = now - state_->sentAt;
  }
  if (onStall_) onStall_(stalled);
}

CrashReporter& CrashReporter::shared() {
  static CrashReporter* reporter = new CrashReporter;
  return *reporter;
}

CrashReporter::CrashReporter(StallWatchdog::Clock clock, bool watchdogThread)
    : clock_(std::move(clock)), watchdogThread_(watchdogThread) {}

CrashReporter::~CrashReporter() {
  CrashReporter* self = this;
  terminateReporter.compare_exchange_strong(self, nullptr);
  std::shared_ptr<StallWatchdog> watchdog;  // joined outside the lock its reports take
  {
    std::lock_guard<std::mutex> lock(mutex_);
    watchdog = std::move(watchdog_);
  }
}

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
    old = std::move(watchdog_);
    if (config_.blockMonitorEnabled && config_.blockMonitorTimeout > 0) {
      const auto timeout = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(config_.blockMonitorTimeout));
      watchdog_ = std::make_shared<StallWatchdog>(clock_, timeout, [this](std::chrono::steady_clock::duration d) {
        std::ostringstream body;
        body << "Main thread blocked for more than " << seconds(d) << " s\n";
        writeReport("stall", body.str());
      });
      if (watchdogThread_) watchdog_->startThread(std::chrono::milliseconds(100));
    }
  }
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
    watchdog = watchdog_;
  }
  if (watchdog) watchdog->step();  // a stall report takes mutex_
}

std::string CrashReporter::recordException(const std::string& name, const std::string& reason,
                                           const nlohmann::json& userInfo) {
  std::shared_ptr<CrashReporterDelegate> delegate;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate = delegate_.lock();
  }
  const CrashException exception{name, reason, userInfo};
  std::string attachment;
  if (delegate) attachment = delegate->attachmentForException(exception);
  std::ostringstream body;
  body << "Name: " << name << "\nReason: " << reason << "\n";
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
  std::abort();
}

}  // namespace platform
