// The timing wheel beside asio's steady_timer, doing the same work.
//
// Set and kill: 1,000 or 100,000 timers are armed at random delays between 60 s and
// 1 h; each iteration sets one more at a random delay from the same range and kills
// it. The new timer thus lands among the others on both sides (asio re-arms its
// kernel timer only when a set changes the earliest expiry; a new timer that is
// always the earliest would charge asio two system calls per set that real use
// rarely pays). Both sides draw the same delays.
//
// The wheel keeps an ordered index by timer id, so the ids matter to it (not to asio):
// - sequential ids: 0 ... N-1 armed, each new id above every armed one, so every
//   look-up walks the index's right edge;
// - engine ids: the ids the engine's sessions make, (session << 32) | event, for
//   N / 4 sessions of four armed events each; each iteration sets and kills an event
//   that is not armed, of a session picked at random, so the id lands inside the
//   index. The asio side draws the same ids and throws them away.
//
// Firing: a one-shot timer of 25 ms, set at a random phase, its firing compared with
// the moment it was due. The wheel runs at the engine's own 10 ms tick with one
// worker, as the engine runs it; asio runs its loop on a thread of its own. By its
// design the wheel may fire up to one tick early (a timer set between two ticks is
// counted from the earlier one), so lateness and earliness are reported apart:
// late_us and early_us are the means over all firings of how late and how early each
// was (0 for the other kind), early_share the share of firings that came early,
// over_tick_share the share that came more than one tick (10 ms) late. queued_us is
// the time the threads that fire (the wheel's tick thread and worker; asio's loop
// thread) spent runnable but waiting for a processor, per firing: on a loaded machine
// that wait, not the wheel, makes a firing late.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "bench/common/bench_compare.h"
#include "bench/common/thread_stats.h"
#include "engine/base/duv_multipletimer.h"
#include "engine/io/io_session.h"

namespace {

using Clock = std::chrono::steady_clock;

class NullSink : public duv::MultipleTimerSink {
 public:
  void OnTimer(uint64_t, uint64_t) override {}
};

// Delays in ms, the same sequence for both sides.
class Delays {
 public:
  uint32_t Next() { return 60000 + static_cast<uint32_t>(random_() % 3540000); }

 private:
  std::mt19937 random_{7};
};

// Sequential ids: each new one above every armed one.
class SequentialIds {
 public:
  explicit SequentialIds(uint64_t armed) : next_(armed) {}
  uint64_t Armed(uint64_t i) const { return i; }
  uint64_t Next() { return next_++; }

 private:
  uint64_t next_;
};

// The engine's ids: a session's id (owning handler, manager type, session type and
// table index, as the session managers make them) beside the timer's event.
class EngineIds {
 public:
  explicit EngineIds(uint64_t armed) : sessions_(static_cast<uint32_t>(armed / kArmedEvents.size())) {}
  uint64_t Armed(uint64_t i) const {
    return duv::MakeIoTimerId(Session(static_cast<uint32_t>(i / kArmedEvents.size())),
                              kArmedEvents[i % kArmedEvents.size()]);
  }
  // An event that is not armed, of a session picked at random.
  uint64_t Next() {
    const auto session = static_cast<uint32_t>(random_() % sessions_);
    return duv::MakeIoTimerId(Session(session), kFreeEvents[random_() % kFreeEvents.size()]);
  }

 private:
  static uint32_t Session(uint32_t n) { return duv::MakeIoSessionId(1 + n % 8, 0, n % 2, n); }
  static constexpr std::array<uint32_t, 4> kArmedEvents = {duv::kIoTimerUserFirst, duv::kIoTimerUnrecv,
                                                           duv::kIoTimerUnsend, duv::kIoTimerConnect};
  static constexpr std::array<uint32_t, 4> kFreeEvents = {duv::kIoTimerResolve, duv::kIoTimerDelayedConnect,
                                                          duv::kIoTimerDelayedSend, duv::kIoTimerDelayedSendTo};
  uint32_t sessions_;
  std::mt19937 random_{13};
};

template <class Ids>
void BM_WheelSetKill(benchmark::State& state) {
  const auto armed = static_cast<uint64_t>(state.range(0));
  NullSink sink;
  duv::MultipleTimer wheel;
  wheel.SetSink(&sink);
  wheel.BeginMTimer(10, 1);
  Delays delays;
  Ids ids(armed);
  for (uint64_t i = 0; i < armed; ++i) {
    if (!wheel.SetTimer(ids.Armed(i), delays.Next(), 0, true)) state.SkipWithError("an armed id repeats");
  }
  for (auto _ : state) {
    const uint64_t id = ids.Next();
    wheel.SetTimer(id, delays.Next(), 0, true);
    wheel.KillTimer(id);
  }
  if (wheel.TimerCount() != armed) state.SkipWithError("a set or kill failed");
  wheel.EndMTimer();
  state.SetItemsProcessed(state.iterations());
}

template <class Ids>
void BM_AsioSteadyTimerSetCancel(benchmark::State& state) {
  const auto armed = static_cast<size_t>(state.range(0));
  asio::io_context io;
  Delays delays;
  Ids ids(armed);
  std::vector<std::unique_ptr<asio::steady_timer>> timers;
  timers.reserve(armed);
  for (size_t i = 0; i < armed; ++i) {
    timers.push_back(std::make_unique<asio::steady_timer>(io));
    timers.back()->expires_after(std::chrono::milliseconds(delays.Next()));
    timers.back()->async_wait([](const asio::error_code&) {});
  }
  asio::steady_timer timer(io);
  size_t n = 0;
  for (auto _ : state) {
    uint64_t id = ids.Next();
    benchmark::DoNotOptimize(id);
    timer.expires_after(std::chrono::milliseconds(delays.Next()));
    timer.async_wait([](const asio::error_code&) {});
    timer.cancel();
    // Cancelled handlers queue up; drain them now and then (the wheel frees at once).
    if ((++n & 1023) == 0) io.poll();
  }
  io.poll();
  for (auto& t : timers) t->cancel();
  io.poll();
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_WheelSetKill<SequentialIds>)->Name("BM_WheelSetKill")->Arg(1000)->Arg(100000);
BENCHMARK(BM_AsioSteadyTimerSetCancel<SequentialIds>)->Name("BM_AsioSteadyTimerSetCancel")->Arg(1000)->Arg(100000);
DUV_BENCH_COMPARE("BM_WheelSetKill", "BM_AsioSteadyTimerSetCancel",
                  {"SetTimer and KillTimer of one timer on the wheel among the armed ones, sequential ids",
                   "expires_after, async_wait and cancel of one steady_timer among the armed ones"});

BENCHMARK(BM_WheelSetKill<EngineIds>)->Name("BM_WheelSetKillEngineIds")->Arg(1000)->Arg(100000);
BENCHMARK(BM_AsioSteadyTimerSetCancel<EngineIds>)->Name("BM_AsioSteadyTimerSetCancelEngineIds")->Arg(1000)->Arg(100000);
DUV_BENCH_COMPARE("BM_WheelSetKillEngineIds", "BM_AsioSteadyTimerSetCancelEngineIds",
                  {"SetTimer and KillTimer of one timer on the wheel among the armed ones, engine ids "
                   "((session << 32) | event, a random armed session, an event it has not armed)",
                   "expires_after, async_wait and cancel of one steady_timer among the armed ones"});

constexpr int kDelayMs = 25;
constexpr int kEngineTickMs = 10;

// Collects how far each firing was from its due time.
class Deviation {
 public:
  void Add(Clock::time_point due, Clock::time_point fired) {
    const double us = std::chrono::duration<double, std::micro>(fired - due).count();
    ++count_;
    if (us >= 0) {
      late_ += us;
      max_late_ = std::max(max_late_, us);
      if (us > kEngineTickMs * 1000.0) ++over_tick_count_;
    } else {
      early_ -= us;
      ++early_count_;
    }
  }
  void Report(benchmark::State& state) const {
    const double n = count_ ? static_cast<double>(count_) : 1.0;
    state.counters["late_us"] = late_ / n;
    state.counters["early_us"] = early_ / n;
    state.counters["early_share"] = static_cast<double>(early_count_) / n;
    state.counters["max_late_us"] = max_late_;
    state.counters["over_tick_share"] = static_cast<double>(over_tick_count_) / n;
  }

 private:
  uint64_t count_ = 0;
  uint64_t early_count_ = 0;
  uint64_t over_tick_count_ = 0;
  double late_ = 0;
  double early_ = 0;
  double max_late_ = 0;
};

// A random wait before each set, so the timers start at every phase of the tick.
class Phase {
 public:
  void Wait() { std::this_thread::sleep_for(std::chrono::microseconds(random_() % (kEngineTickMs * 1000))); }

 private:
  std::mt19937 random_{11};
};

class FiringSink : public duv::MultipleTimerSink {
 public:
  void OnTimer(uint64_t, uint64_t) override {
    fired_at.store(Clock::now().time_since_epoch().count());
    fired.store(true);
  }
  std::atomic<bool> fired{false};
  std::atomic<Clock::rep> fired_at{0};
};

// The time some threads spent waiting for a processor while it lives, reported per firing.
class QueuedTime {
 public:
  explicit QueuedTime(std::vector<pid_t> tids) : tids_(std::move(tids)), start_(Sum()) {}
  void Report(benchmark::State& state, uint64_t firings) const {
    const int64_t end = Sum();
    if (start_ < 0 || end < 0 || firings == 0) {
      state.SkipWithError("scheduler statistics unreadable");
      return;
    }
    state.counters["queued_us"] = static_cast<double>(end - start_) / 1e3 / static_cast<double>(firings);
  }

 private:
  int64_t Sum() const {
    int64_t sum = 0;
    for (pid_t tid : tids_) {
      const duvbench::SchedStat s = duvbench::ThreadSchedStat(tid);
      if (tid < 0 || !s.valid()) return -1;
      sum += s.queued_ns;
    }
    return sum;
  }
  std::vector<pid_t> tids_;
  int64_t start_;
};

void WaitFor(const std::atomic<bool>& flag) {
  while (!flag.load()) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

void BM_WheelOneShotFiring(benchmark::State& state) {
  FiringSink sink;
  duv::MultipleTimer wheel;
  wheel.SetSink(&sink);
  wheel.BeginMTimer(kEngineTickMs, 1);
  const QueuedTime queued({duvbench::FindThread("DUV_MMTimer_thread"), duvbench::FindThread("MultipleTimer")});
  Deviation deviation;
  Phase phase;
  uint64_t id = 0;
  for (auto _ : state) {
    state.PauseTiming();
    phase.Wait();
    state.ResumeTiming();
    sink.fired.store(false);
    const auto due = Clock::now() + std::chrono::milliseconds(kDelayMs);
    wheel.SetTimer(++id, kDelayMs, 0, true);
    WaitFor(sink.fired);
    deviation.Add(due, Clock::time_point(Clock::duration(sink.fired_at.load())));
  }
  queued.Report(state, state.iterations());
  wheel.EndMTimer();
  deviation.Report(state);
}

void BM_AsioSteadyTimerFiring(benchmark::State& state) {
  asio::io_context io;
  auto guard = asio::make_work_guard(io);
  std::atomic<pid_t> runnerTid{-1};
  std::thread runner([&] {
    runnerTid = gettid();
    io.run();
  });
  while (runnerTid.load() < 0) std::this_thread::yield();
  const QueuedTime queued({runnerTid.load()});
  asio::steady_timer timer(io);
  Deviation deviation;
  Phase phase;
  for (auto _ : state) {
    state.PauseTiming();
    phase.Wait();
    state.ResumeTiming();
    std::atomic<bool> fired{false};
    std::atomic<Clock::rep> firedAt{0};
    const auto due = Clock::now() + std::chrono::milliseconds(kDelayMs);
    asio::post(io, [&] {
      timer.expires_at(due);
      timer.async_wait([&](const asio::error_code&) {
        firedAt.store(Clock::now().time_since_epoch().count());
        fired.store(true);
      });
    });
    WaitFor(fired);
    deviation.Add(due, Clock::time_point(Clock::duration(firedAt.load())));
  }
  queued.Report(state, state.iterations());
  guard.reset();
  io.stop();
  runner.join();
  deviation.Report(state);
}

BENCHMARK(BM_WheelOneShotFiring)->Iterations(duvbench::Amount(200, 10))->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AsioSteadyTimerFiring)->Iterations(duvbench::Amount(200, 10))->UseRealTime()->Unit(benchmark::kMillisecond);
const duvbench::Sides kFiring = {
    "a 25 ms one-shot on the wheel (10 ms tick, one worker), fired to the sink",
    "a 25 ms steady_timer on io_context::run on its own thread, fired to its handler"};
DUV_BENCH_COMPARE("BM_WheelOneShotFiring", "BM_AsioSteadyTimerFiring", kFiring, {"late_us"});
DUV_BENCH_COMPARE("BM_WheelOneShotFiring", "BM_AsioSteadyTimerFiring", kFiring, {"early_us"});
DUV_BENCH_COMPARE("BM_WheelOneShotFiring", "BM_AsioSteadyTimerFiring", kFiring, {"max_late_us"});
DUV_BENCH_COMPARE("BM_WheelOneShotFiring", "BM_AsioSteadyTimerFiring", kFiring, {"over_tick_share"});
DUV_BENCH_COMPARE("BM_WheelOneShotFiring", "BM_AsioSteadyTimerFiring", kFiring, {"queued_us"});

}  // namespace

DUV_BENCH_MAIN();
