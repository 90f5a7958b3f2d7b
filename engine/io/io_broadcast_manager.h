#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "engine/base/duv_mmtimer.h"
#include "engine/io/io_base.h"
#include "engine/io/io_contracts.h"
#include "engine/io/io_session.h"

namespace duv {

// Sends one output buffer to many sessions, spread over a 1 ms tick so that a
// large broadcast never holds the tick thread: at most two sessions per step,
// one step every second pass, one pass per 100 pending jobs.
// Callers append jobs under pendingLock_; the active jobs belong to the tick
// thread (and to Stop once the tick has been joined); controlLock_ orders
// Start and Stop.
class IoEBroadcastManager : public MMTimer {
 public:
  static constexpr int kSessionsPerJob = 200;
  static constexpr int kSessionsPerStep = 2;
  static constexpr int64_t kBackOffMs = 50;
  // A session whose sends keep failing is given up after this many back-offs,
  // so it cannot hold every later broadcast for ever.
  static constexpr int kDefaultMaxRetries = 100;

  // `ownTicks` false leaves the ticks to the caller (tests drive OnTimer).
  explicit IoEBroadcastManager(IoESharedServices* shared, bool ownTicks = true);
  ~IoEBroadcastManager() override;

  bool Start();
  // -1 for a null array, no sessions, or a manager that cannot start; else 0.
  int Broadcast(IoSession* const* sessions, int count, OutBuffer* buffer);
  void Stop();

  // The broadcast tick.
  void OnTimer() override;

  void set_maxRetries(int n) { maxRetries_.store(n); }
  size_t PendingJobs();
  size_t ActiveJobs() const { return active_.size(); }

 private:
  struct BroadcastNode {
    OutBufferRef buffer;
    uint32_t ids[kSessionsPerJob] = {};
    int count = 0;
    int progress = 0;
    int failures = 0;  // back-offs of the session at `progress`
  };
  void Step();

  IoESharedServices* shared_;
  const bool ownTicks_;
  std::atomic<bool> started_{false};
  int64_t backOffStamp_ = 0;  // tick thread only
  std::atomic<uint32_t> steps_{0};
  std::atomic<int> maxRetries_{kDefaultMaxRetries};
  CriticalSection controlLock_;  // Start and Stop
  CriticalSection pendingLock_;
  std::deque<std::unique_ptr<BroadcastNode>> pending_;
  std::deque<std::unique_ptr<BroadcastNode>> active_;
};

}  // namespace duv
