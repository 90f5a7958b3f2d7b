// The timing wheel beside asio's steady_timer: set/kill cost with 1,000 and
// 100,000 armed timers, and how late a 5 ms one-shot fires.
#include <benchmark/benchmark.h>

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "engine/base/duv_multipletimer.h"
#include "engine/base/duv_time.h"

namespace {

using Clock = std::chrono::steady_clock;

class NullSink : public duv::MultipleTimerSink {
 public:
  void OnTimer(uint64_t, uint64_t) override {}
};

void BM_WheelSetKill(benchmark::State& state) {
  const auto armed = static_cast<uint64_t>(state.range(0));
  NullSink sink;
  duv::MultipleTimer wheel;
  wheel.SetSink(&sink);
  wheel.BeginMTimer(10, 1);
  // Spread over an hour so none fires during the run.
  for (uint64_t id = 0; id < armed; ++id) wheel.SetTimer(id, 600000 + static_cast<uint32_t>(id % 3000000), 0, true);
  uint64_t next = armed;
  for (auto _ : state) {
    wheel.SetTimer(next, 60000 + static_cast<uint32_t>(next % 1000000), 0, true);
    wheel.KillTimer(next);
    ++next;
  }
  wheel.EndMTimer();
  state.SetItemsProcessed(state.iterations());
}

void BM_AsioSteadyTimerSetCancel(benchmark::State& state) {
  const auto armed = static_cast<size_t>(state.range(0));
  asio::io_context io;
  std::vector<std::unique_ptr<asio::steady_timer>> timers;
  timers.reserve(armed);
  for (size_t i = 0; i < armed; ++i) {
    timers.push_back(std::make_unique<asio::steady_timer>(io));
    timers.back()->expires_after(std::chrono::milliseconds(600000 + i % 3000000));
    timers.back()->async_wait([](const asio::error_code&) {});
  }
  asio::steady_timer timer(io);
  size_t n = 0;
  for (auto _ : state) {
    timer.expires_after(std::chrono::milliseconds(60000 + n % 1000000));
    timer.async_wait([](const asio::error_code&) {});
    timer.cancel();
    // Cancelled handlers queue up; drain them now and then.
    if ((++n & 1023) == 0) io.poll();
  }
  io.poll();
  for (auto& t : timers) t->cancel();
  io.poll();
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_WheelSetKill)->Arg(1000)->Arg(100000);
BENCHMARK(BM_AsioSteadyTimerSetCancel)->Arg(1000)->Arg(100000);

class LatenessSink : public duv::MultipleTimerSink {
 public:
  void OnTimer(uint64_t, uint64_t) override {
    fired_at.store(Clock::now().time_since_epoch().count());
    fired.store(true);
  }
  std::atomic<bool> fired{false};
  std::atomic<Clock::rep> fired_at{0};
};

constexpr int kDelayMs = 5;

void BM_WheelOneShotLateness(benchmark::State& state) {
  LatenessSink sink;
  duv::MultipleTimer wheel;
  wheel.SetSink(&sink);
  wheel.BeginMTimer(1, 1);
  double totalUs = 0;
  uint64_t id = 0;
  for (auto _ : state) {
    sink.fired.store(false);
    const auto deadline = Clock::now() + std::chrono::milliseconds(kDelayMs);
    wheel.SetTimer(++id, kDelayMs, 0, true);
    while (!sink.fired.load()) std::this_thread::sleep_for(std::chrono::microseconds(50));
    const auto at = Clock::time_point(Clock::duration(sink.fired_at.load()));
    totalUs += std::chrono::duration<double, std::micro>(at - deadline).count();
  }
  wheel.EndMTimer();
  state.counters["lateness_us"] = benchmark::Counter(totalUs, benchmark::Counter::kAvgIterations);
}

void BM_AsioSteadyTimerLateness(benchmark::State& state) {
  asio::io_context io;
  auto guard = asio::make_work_guard(io);
  std::thread runner([&] { io.run(); });
  asio::steady_timer timer(io);
  double totalUs = 0;
  for (auto _ : state) {
    std::atomic<bool> fired{false};
    std::atomic<Clock::rep> firedAt{0};
    const auto deadline = Clock::now() + std::chrono::milliseconds(kDelayMs);
    asio::post(io, [&] {
      timer.expires_at(deadline);
      timer.async_wait([&](const asio::error_code&) {
        firedAt.store(Clock::now().time_since_epoch().count());
        fired.store(true);
      });
    });
    while (!fired.load()) std::this_thread::sleep_for(std::chrono::microseconds(50));
    const auto at = Clock::time_point(Clock::duration(firedAt.load()));
    totalUs += std::chrono::duration<double, std::micro>(at - deadline).count();
  }
  guard.reset();
  io.stop();
  runner.join();
  state.counters["lateness_us"] = benchmark::Counter(totalUs, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_WheelOneShotLateness)->Iterations(100)->UseRealTime();
BENCHMARK(BM_AsioSteadyTimerLateness)->Iterations(100)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
