/*
 * Builds a waitable flag from a pthread mutex and condition variable. Set and Reset change the
 * flag under the mutex, while Wait and WaitUntil turn their arguments into an absolute monotonic
 * deadline, or none, for WaitLocked to sleep on. WaitLocked also takes the signal back when the
 * event resets automatically.
 */
#include "engine/base/duv_event.h"

#include <cerrno>

namespace duv {

namespace {
constexpr long kNanosPerSecond = 1000000000L;
}

// With 1500 ms added to a clock at 10 s and 700000000 ns, the sum is 11 s and 1200000000 ns,
// carried to 12 s and 200000000 ns. Both nanosecond parts are below a second, so one carry is
// enough.
timespec MonotonicDeadlineAfter(uint32_t ms) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += static_cast<time_t>(ms / 1000);
  ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (ts.tv_nsec >= kNanosPerSecond) {
    ts.tv_sec += 1;
    ts.tv_nsec -= kNanosPerSecond;
  }
  return ts;
}

Event::Event(bool manualReset, bool initiallySignaled)
    : manual_reset_(manualReset), signaled_(initiallySignaled) {
  pthread_mutex_init(&mutex_, nullptr);
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  // Condition variables time out on the realtime clock by default, which would misread these
  // deadlines.
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&cond_, &attr);
  pthread_condattr_destroy(&attr);
}

Event::~Event() {
  pthread_cond_destroy(&cond_);
  pthread_mutex_destroy(&mutex_);
}

bool Event::Set() {
  pthread_mutex_lock(&mutex_);
  signaled_ = true;
  pthread_cond_broadcast(&cond_);
  pthread_mutex_unlock(&mutex_);
  return true;
}

bool Event::Reset() {
  pthread_mutex_lock(&mutex_);
  signaled_ = false;
  pthread_mutex_unlock(&mutex_);
  return true;
}

int Event::Wait(uint32_t ms) {
  if (ms == kForever) return WaitLocked(nullptr);
  const timespec deadline = MonotonicDeadlineAfter(ms);
  return WaitLocked(&deadline);
}

int Event::WaitUntil(const timespec& monotonicDeadline) { return WaitLocked(&monotonicDeadline); }

int Event::WaitUntil(Clock::time_point deadline) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
  timespec ts{};
  if (ns > 0) {
    ts.tv_sec = static_cast<time_t>(ns / kNanosPerSecond);
    ts.tv_nsec = static_cast<long>(ns % kNanosPerSecond);
  }
  return WaitLocked(&ts);
}

int Event::WaitLocked(const timespec* deadline) {
  pthread_mutex_lock(&mutex_);
  int error = 0;
  // Looping covers spurious wakeups and a signal already consumed by another waiter.
  while (!signaled_ && error == 0) {
    error = deadline ? pthread_cond_timedwait(&cond_, &mutex_, deadline)
                     : pthread_cond_wait(&cond_, &mutex_);
  }
  // A flag set just as the deadline passed still counts as signaled.
  if (!signaled_) {
    pthread_mutex_unlock(&mutex_);
    return error == ETIMEDOUT ? kTimeout : kFailed;
  }
  if (!manual_reset_) signaled_ = false;
  pthread_mutex_unlock(&mutex_);
  return kSignaled;
}

}  // namespace duv
