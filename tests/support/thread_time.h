// What a thread did with its time, as the kernel's scheduler accounts it: on a processor,
// runnable but waiting for one, or asleep. A test that must know whether a call *waited* (on
// a lock, an event, a reply, a sleep) reads the sleep: a busy machine lengthens the waits for
// a processor, never the sleep, so the answer does not change with the load. A test that
// must know whether a call *returned at once* reads the time it held the thread, running or
// asleep: a call that spins instead of sleeping holds it just as long.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>

namespace duvtest {

class ThreadTime {
 public:
  using Duration = std::chrono::nanoseconds;

  // Where the time of the calling thread went between begin() and end(), summed over every
  // such span. Both calls on the same thread.
  void begin() {
    // Readings ordered so that a wait for a processor between them never counts as sleep.
    queuedAt_ = queuedNow();
    ranAt_ = ranNow();
    wallAt_ = std::chrono::steady_clock::now();
  }
  void end() {
    const auto wall = std::chrono::steady_clock::now();
    const Duration ran = ranNow();
    const Duration queued = queuedNow();
    wall_ += wall - wallAt_;
    ran_ += ran - ranAt_;
    queued_ += queued - queuedAt_;
  }
  template <class Work>
  decltype(auto) measure(Work&& work) {
    struct Span {
      ThreadTime& t;
      ~Span() { t.end(); }
    };
    begin();
    Span span{*this};
    return work();
  }

  Duration wall() const { return std::chrono::duration_cast<Duration>(wall_); }
  Duration ran() const { return ran_; }
  Duration queued() const { return queued_; }
  // Neither on a processor nor waiting for one. A kernel without scheduler statistics
  // (/proc/thread-self/schedstat) reports no waits for a processor: they count as sleep there.
  Duration slept() const { return std::max(Duration::zero(), wall() - ran_ - queued_); }
  // The thread's own time: on a processor or asleep, without what a busy machine adds.
  Duration held() const { return ran_ + slept(); }

 private:
  static Duration ranNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
  }
  // The second field of the thread's schedstat: nanoseconds spent runnable on a run queue.
  static Duration queuedNow() {
    std::ifstream in("/proc/thread-self/schedstat");
    std::uint64_t onCpu = 0, waiting = 0;
    if (!(in >> onCpu >> waiting)) return Duration::zero();
    return Duration(waiting);
  }

  std::chrono::steady_clock::duration wall_{};
  Duration ran_{}, queued_{};
  std::chrono::steady_clock::time_point wallAt_{};
  Duration ranAt_{}, queuedAt_{};
};

}  // namespace duvtest
