#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "engine/base/duv_criticalsection.h"
#include "engine/base/duv_messagequeue.h"
#include "engine/base/duv_mmtimer.h"
#include "engine/base/duv_orderedidmap.h"
#include "engine/base/duv_slabpool.h"
#include "engine/base/duv_thread.h"
#include "engine/base/duv_time.h"

namespace duv {

// Receives the wheel's expiries, on a worker thread, outside the wheel lock
// (so it may set and kill timers, its own included).
class MultipleTimerSink {
 public:
  virtual ~MultipleTimerSink() = default;
  virtual void OnTimer(uint64_t timerId, uint64_t userData) = 0;
};

// One expiry queued for the workers.
class TimerMsgData : public MessageData {
 public:
  TimerMsgData(uint64_t id, uint64_t userData) : id_(id), user_data_(userData) {}
  uint64_t id() const { return id_; }
  uint64_t user_data() const { return user_data_; }

 private:
  uint64_t id_;
  uint64_t user_data_;
};

constexpr uint32_t kTimerExpiryMessageId = 275;

// A hierarchical timing wheel (1 ms slots: 256 at level 0, 64 at levels 1-4)
// driven by a tick source, handing expiries to a pool of workers. Any thread
// may set and kill timers; crit_ guards the wheel and the index.
//
// A timer counts from the wheel time (the last tick's reading), so it may fire up
// to one tick period before its length after the call; never from earlier than one
// tick period before the call, which holds that bound when ticks come late. A
// periodic timer counts each next expiry from the tick that served it.
class MultipleTimer : public MMTimer, public RunnableEx {
 public:
  // Monotonic nanoseconds, not negative.
  using Clock = std::function<int64_t()>;

  MultipleTimer();
  ~MultipleTimer() override;

  // Set before BeginMTimer.
  void SetSink(MultipleTimerSink* sink) { sink_ = sink; }
  // Replaces the clock; for tests, before BeginMTimer.
  void SetClockForTesting(Clock clock) { clock_ = std::move(clock); }

  // A period of 0 or fewer than one worker is a fatal error. False when running.
  bool BeginMTimer(unsigned int periodMs, int threadCount);
  bool EndMTimer();
  // False when the wheel is stopped, the id is in use (kill it first), or a
  // periodic timer has a period of 0 (it would never leave its slot).
  bool SetTimer(uint64_t id, uint32_t ms, uint64_t userData, bool oneShot);
  bool KillTimer(uint64_t id);
  bool IsWheelRunning();
  size_t TimerCount();
  // Expiries handed to the workers so far.
  uint64_t ExpiryCount() const { return expiries_.load(); }

  // For single-threaded tests and fuzzers: begins the wheel without the tick thread and
  // the workers. The caller ticks it (OnTimer), meant every periodMs, and hands the
  // queued expiries to the sink with DeliverQueuedForTesting, which EndMTimer also does.
  // False when running.
  bool BeginByHandForTesting(unsigned int periodMs);
  // Only on a wheel begun by hand; returns how many expiries reached the sink.
  size_t DeliverQueuedForTesting();

  // The tick (on the tick thread; tests with an injected clock call it directly).
  void OnTimer() override;
  // A worker's body.
  void Run(ThreadRecord* record) override;

 private:
  struct Node {
    Node* next = nullptr;
    Node** pprev = nullptr;
    uint64_t id = 0;
    int64_t period = 0;  // ns
    int64_t expiry = 0;  // ns on the monotonic clock
    uint64_t user_data = 0;
    bool one_shot = false;
  };
  static constexpr int kLevel0Slots = 256;
  static constexpr int kLevelSlots = 64;
  static constexpr int64_t kNanosPerMs = 1000000;

  // Every slot up to the wheel time's millisecond has been served.
  int64_t NextSlotMs() const { return wheel_time_ / kNanosPerMs + 1; }
  bool BeginWheel(unsigned int periodMs);
  void Deliver(MessageData* data);
  void Link(Node* node, int64_t baseMs);
  static void Unlink(Node* node);
  void Cascade(int64_t ms);
  void FreeAll();

  MultipleTimerSink* sink_ = nullptr;
  ThreadGroup workers_;
  BlockingQueue queue_;
  // ns: the latest clock reading of a tick (or of BeginMTimer); expiries count from it.
  // Guarded by crit_.
  int64_t wheel_time_ = 0;
  int64_t tick_period_ = 0;  // ns; guarded by crit_
  int worker_count_ = 0;
  bool running_ = false;    // guarded by crit_
  CriticalSection crit_;
  CriticalSection control_;  // Begin / End
  // The index maps ids to nodes that come from a pool kept for the next timers (the
  // slot lists link the nodes, so they stay put while the index moves its entries).
  // Both guarded by crit_.
  SlabPool<Node> nodes_;
  OrderedIdMap<Node> index_;
  Node* level0_[kLevel0Slots] = {};
  Node* levels_[4][kLevelSlots] = {};
  // The monotonic clock unless a test replaced it; called directly, as every set reads it.
  int64_t Now() const { return clock_ ? clock_() : static_cast<int64_t>(SystemTimeNanos()); }

  Clock clock_;
  std::atomic<uint64_t> expiries_{0};
};

}  // namespace duv
