#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "engine/base/duv_criticalsection.h"
#include "engine/base/duv_event.h"
#include "engine/base/duv_thread.h"

namespace duv {

class MMTimer;

// The tick thread of an MMTimer. Deadlines are absolute on the monotonic clock,
// so ticks do not drift and a wall-clock change never freezes them.
class MMTimerImpl : public Runnable {
 public:
  MMTimerImpl(MMTimer* owner, bool changeable);
  ~MMTimerImpl() override;

  bool Start(int periodMs);
  bool Stop();
  bool IsRunning() { return thread_.IsRunning(); }
  void Run(Thread* thread) override;

 private:
  using Clock = std::chrono::steady_clock;
  // One tick; false ends the thread.
  bool TickStep();

  MMTimer* const owner_;
  Event stop_{false, false};
  Event restart_{false, false};
  std::atomic<bool> running_{false};
  const bool changeable_;
  int period_ = 0;          // guarded by crit_
  uint32_t ticks_ = 0;      // guarded by crit_
  Clock::time_point start_; // guarded by crit_
  bool started_ = false;    // guarded by crit_
  CriticalSection crit_;     // tick state
  CriticalSection control_;  // Start / Stop (never held by the tick thread)
  Thread thread_;
};

// A tick source: calls OnTimer on its own thread every period ms. A subclass
// must Stop the timer in its own destructor (the tick calls its OnTimer).
class MMTimer {
 public:
  // Every user in the engine passes changeable = false; a changeable timer
  // fires once per Start.
  explicit MMTimer(bool changeable = false, bool unused = false);
  virtual ~MMTimer();
  MMTimer(const MMTimer&) = delete;
  MMTimer& operator=(const MMTimer&) = delete;

  bool Start(int periodMs);
  bool Stop();
  bool IsRunning();

  // Called on the tick thread.
  virtual void OnTimer() = 0;

 private:
  std::unique_ptr<MMTimerImpl> impl_;
};

}  // namespace duv
