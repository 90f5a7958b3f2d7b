/*
 * Keeps timers in a map and runs one thread that sleeps until the earliest due time, then calls
 * onExpire with the timer's id and user data. SetTimer, KillTimer and the thread share the map
 * under one mutex, and a new timer wakes the thread so that it picks its sleep again. Stop ends
 * and joins the thread, after which SetTimer refuses new timers.
 */
#pragma once

// A real-time timer wheel for loopback tests: one thread, expiries delivered
// outside its lock, ids refused while set.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "engine/io/io_contracts.h"

namespace duv::testing {

class ThreadTimerWheel : public IoETimerWheel {
 public:
  using Clock = std::chrono::steady_clock;
  // Runs on the wheel's thread and is read without the lock, so set it before the first timer.
  std::function<void(uint64_t, uint64_t)> onExpire;

  ThreadTimerWheel() : thread_([this] { Run(); }) {}
  ~ThreadTimerWheel() override { Stop(); }

  void Stop() {
    {
      std::lock_guard<std::mutex> g(mu_);
      if (stop_) return;
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  bool SetTimer(uint64_t id, uint32_t periodMs, uint64_t userData, bool oneShot) override {
    std::lock_guard<std::mutex> g(mu_);
    if (stop_ || timers_.count(id)) return false;
    timers_[id] = {Clock::now() + std::chrono::milliseconds(periodMs), periodMs, userData, oneShot};
    cv_.notify_all();
    return true;
  }
  bool KillTimer(uint64_t id) override {
    std::lock_guard<std::mutex> g(mu_);
    return timers_.erase(id) != 0;
  }

 private:
  struct Timer {
    Clock::time_point due;
    uint32_t period;
    uint64_t userData;
    bool oneShot;
  };
  void Run() {
    std::unique_lock<std::mutex> g(mu_);
    while (!stop_) {
      auto next = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (next == timers_.end() || it->second.due < next->second.due) next = it;
      if (next == timers_.end()) {
        cv_.wait(g);
        continue;
      }
      const Clock::time_point due = next->second.due;
      if (due > Clock::now()) {
        cv_.wait_until(g, due);
        continue;
      }
      const uint64_t id = next->first, data = next->second.userData;
      // A one-shot entry leaves the map before the callback, so onExpire may set the same id
      // again. A periodic one is next due a full period from now, so late expiries do not pile up.
      if (next->second.oneShot)
        timers_.erase(next);
      else
        next->second.due = Clock::now() + std::chrono::milliseconds(next->second.period);
      g.unlock();
      if (onExpire) onExpire(id, data);
      g.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<uint64_t, Timer> timers_;
  bool stop_ = false;
  // Declared last so that the mutex, map and stop flag exist before Run uses them.
  std::thread thread_;
};

// Polls `done` every millisecond until it holds or `ms` pass.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

}  // namespace duv::testing
