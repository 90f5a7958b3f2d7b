#pragma once

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <cstdint>

namespace duv {

// A waitable event with manual or automatic reset. Safe from any thread; the
// flags are guarded by the event's own mutex. Deadlines are on the monotonic
// clock, so setting the wall clock back never freezes a wait.
class Event {
 public:
  enum WaitResult { kSignaled = 1, kFailed = 2, kTimeout = 3 };
  static constexpr uint32_t kForever = 0xFFFFFFFFu;
  using Clock = std::chrono::steady_clock;

  Event(bool manualReset, bool initiallySignaled);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Signals and wakes every waiter; an automatic event is consumed by the
  // first waiter to see it.
  bool Set();
  bool Reset();

  // Returns kSignaled, kTimeout or kFailed. kForever waits without a deadline.
  int Wait(uint32_t ms);
  // Absolute deadline on the monotonic clock (CLOCK_MONOTONIC).
  int WaitUntil(const timespec& monotonicDeadline);
  int WaitUntil(Clock::time_point deadline);

  bool IsManualReset() const { return manual_reset_; }

 private:
  int WaitLocked(const timespec* deadline);

  const bool manual_reset_;
  bool signaled_;
  pthread_mutex_t mutex_;
  pthread_cond_t cond_;
};

// Deadline helper: now on CLOCK_MONOTONIC plus ms, normalised.
timespec MonotonicDeadlineAfter(uint32_t ms);

}  // namespace duv
