#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/runloop/main_loop.h"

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

// Watches a main loop for stalls: work that has waited for the loop longer than the
// time-out, a task that runs that long included, in real time whatever clock the loop's
// timers run on (a thread held under a test's manual clock is held all the same). Reported
// once per stall, which lasts until a look finds the loop keeping up again. It costs nothing
// while the loop rests: the loop's turn to busy arms it, and an armed watchdog looks at the
// loop once per time-out until the loop has rested for a whole time-out. Without a thread
// of its own (tests) the owner calls step() where the thread would look.
// Any thread: guarded by the shared state's mutex; onStall runs outside it.
class StallWatchdog {
 public:
  using Duration = MainLoop::Duration;
  // The real clock it measures by: steady time unless a test makes a stall without
  // holding a thread for it. Called on the looking thread.
  using RealClock = std::function<MainLoop::TimePoint()>;
  StallWatchdog(MainLoop& loop, Duration timeout, std::function<void(Duration stalled)> onStall,
                RealClock clock = {});
  ~StallWatchdog();
  void startThread();
  // One look at the loop: reports a stall once. Answers how long until the next look is
  // due while the loop is busy, none when it rests.
  std::optional<Duration> step();

 private:
  struct State;
  void watch();

  MainLoop& loop_;
  const Duration timeout_;
  std::function<void(Duration)> onStall_;
  const RealClock clock_;
  std::shared_ptr<State> state_;
  MainLoop::ListenerId listener_ = 0;
  std::thread thread_;
};

// Records uncaught C++ exceptions, recorded exceptions and main-loop stalls as report files
// in the "crash" folder of the application's data folder (owner-only files; nothing is
// sent anywhere). Any thread: guarded by mutex_; the delegate is called outside it.
class CrashReporter {
 public:
  static CrashReporter& shared();
  // Stalls are those of `loop` (none: the application's). With `watchdogThread` false no
  // thread watches the loop: stepWatchdog() does. `watchdogClock` replaces the watchdog's
  // real clock (tests).
  explicit CrashReporter(MainLoop* loop = nullptr, bool watchdogThread = true,
                         StallWatchdog::RealClock watchdogClock = {});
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
  MainLoop& loop_;
  const bool watchdogThread_;
  const StallWatchdog::RealClock watchdogClock_;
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
