#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace platform {

struct CrashReporterConfig {
  int reportLogLevel = 0;
  // Main-thread stall monitoring: a stall longer than the time-out is reported.
  bool blockMonitorEnabled = false;
  double blockMonitorTimeout = 3.0;  // seconds
  std::string channel;
};

struct CrashException {
  std::string name;
  std::string reason;
  nlohmann::json userInfo;  // null when there is none
};

// Asked for what a report of an exception carries besides the reporter's own fields.
class CrashReporterDelegate {
 public:
  virtual ~CrashReporterDelegate() = default;
  // On the thread that records the exception.
  virtual std::string attachmentForException(const CrashException& /*exception*/) { return {}; }
};

// Watches the main loop: a heartbeat is posted to it, and one not answered within the
// time-out is a stall, reported once. The clock is injected; with no thread of its own
// (tests) the owner calls step() where the watching thread would.
// Any thread: guarded by mutex_; onStall runs outside it.
class StallWatchdog {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  StallWatchdog(Clock clock, std::chrono::steady_clock::duration timeout,
                std::function<void(std::chrono::steady_clock::duration stalled)> onStall);
  ~StallWatchdog();
  // A thread that steps every `interval` of real time until destruction.
  void startThread(std::chrono::steady_clock::duration interval);
  // Posts a heartbeat when none is waiting, and reports a stall once when it waits too long.
  void step();

 private:
  struct State;
  Clock clock_;
  const std::chrono::steady_clock::duration timeout_;
  std::function<void(std::chrono::steady_clock::duration)> onStall_;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

// Records uncaught C++ exceptions, recorded exceptions and main-loop stalls as report files
// in the "crash" folder of the application's data folder (owner-only files; nothing is
// sent anywhere). Any thread: guarded by mutex_; the delegate is called outside it.
class CrashReporter {
 public:
  static CrashReporter& shared();
  // With `watchdogThread` false no thread watches the main loop: stepWatchdog() does.
  explicit CrashReporter(StallWatchdog::Clock clock = nullptr, bool watchdogThread = true);
  ~CrashReporter();
  CrashReporter(const CrashReporter&) = delete;
  CrashReporter& operator=(const CrashReporter&) = delete;

  void setConfig(const CrashReporterConfig& config);
  CrashReporterConfig config() const;
  void setDelegate(std::weak_ptr<CrashReporterDelegate> delegate);
  // Starts reporting: uncaught exceptions end the process with a report, and, when
  // configured, main-loop stalls are reported.
  void startWithAppId(const std::string& appId);
  bool isStarted() const;
  void setUserIdentifier(const std::string& user);
  void setUserValueForKey(const std::string& value, const std::string& key);
  // Defaults to <data folder>/crash.
  void setReportFolder(const std::string& folder);
  std::string reportFolder() const;

  // Writes the report of an exception; answers its path, or "" when it could not be written.
  std::string recordException(const std::string& name, const std::string& reason,
                              const nlohmann::json& userInfo = nullptr);
  // One step of the stall watchdog (when it has no thread of its own).
  void stepWatchdog();

 private:
  std::string writeReport(const std::string& kind, const std::string& body);
  static void onTerminate();

  mutable std::mutex mutex_;
  StallWatchdog::Clock clock_;
  const bool watchdogThread_;
  CrashReporterConfig config_;
  std::weak_ptr<CrashReporterDelegate> delegate_;
  std::string appId_;
  bool started_ = false;
  std::string user_;
  std::map<std::string, std::string> values_;
  std::string folder_;
  unsigned reports_ = 0;
  std::shared_ptr<StallWatchdog> watchdog_;
};

}  // namespace platform
