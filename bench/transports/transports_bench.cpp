// The alternative transports' hot paths beside the field's libraries, in one run.
// Completion layer: one producer posts a batch of 1,000 items, one consumer thread
// takes them, the producer waits until all were taken; the same for the emulated
// completion port (IoEMessage per item, one BlockingQueue, one worker), the
// carrier-send thread (a shared OutBuffer per item to a counting IoESender) and
// asio's io_context::post (a lambda per item, one thread in run()). Each reports
// items per second and process CPU (CLOCK_PROCESS_CPUTIME_ID) per million items;
// the ratios against asio print at the end.
#include <benchmark/benchmark.h>

#include <time.h>

#include <asio.hpp>
#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include "bench/common/bench_compare.h"
#include "bench/transports/transport_bench_util.h"
#include "engine/io/faketcp/io_callback_thread.h"
#include "engine/io/faketcp/io_faketcp_socket.h"

namespace duv {
namespace {

constexpr int kBatch = 1000;

using benchutil::CpuSeconds;

void WaitForCount(const std::atomic<uint64_t>& counter, uint64_t target) {
  while (counter.load(std::memory_order_acquire) < target) std::this_thread::yield();
}

void ReportPerItem(benchmark::State& state, double cpuSeconds) {
  const double items = static_cast<double>(state.iterations()) * kBatch;
  state.SetItemsProcessed(static_cast<int64_t>(items));
  state.counters["cpu_us_per_M"] = items > 0 ? cpuSeconds * 1e6 / (items / 1e6) : 0;
}

void BM_EmulatedPortCompletions(benchmark::State& state) {
  IoECompletionPort* port = createIoCompletionPort(kFakeTcpInvalidSocket, nullptr, 0xFFFFFFFFu, 1);
  std::atomic<uint64_t> taken{0};
  std::thread worker([&] {
    for (;;) {
      uint32_t bytes = 0, key = 0xFFFFFFFFu;
      _PER_IO_CONTEXT* ctx = nullptr;
      getQueuedCompletionStatus(port, &bytes, &key, &ctx, -1, 0);
      if (key == 0xFFFFFFFFu && bytes == 0 && !ctx) return;
      taken.fetch_add(1, std::memory_order_release);
    }
  });
  _PER_IO_CONTEXT ctx;
  uint64_t posted = 0;
  const double cpu0 = CpuSeconds();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) port->queue(0)->PostPosted(1, 1, &ctx);
    posted += kBatch;
    WaitForCount(taken, posted);
  }
  ReportPerItem(state, CpuSeconds() - cpu0);
  port->queue(0)->PostPosted(0, 0xFFFFFFFFu, nullptr);
  worker.join();
  closeIoCompletionPort(port);
}
BENCHMARK(BM_EmulatedPortCompletions)->UseRealTime();

class CountingSender : public IoESender {
 public:
  bool Send(uint32_t, OutBuffer*, int) override {
    count.fetch_add(1, std::memory_order_release);
    return true;
  }
  std::atomic<uint64_t> count{0};
};

void BM_CallBackThreadItems(benchmark::State& state) {
  CallBackThread thread;
  thread.Start();
  CountingSender sender;
  OutBufferRef buffer(OutBuffer::Create(64));
  uint64_t posted = 0;
  const double cpu0 = CpuSeconds();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) thread.Post(&sender, 1, buffer.get(), 0);
    posted += kBatch;
    WaitForCount(sender.count, posted);
  }
  ReportPerItem(state, CpuSeconds() - cpu0);
  thread.Stop();
}
BENCHMARK(BM_CallBackThreadItems)->UseRealTime();

void BM_AsioPost(benchmark::State& state) {
  asio::io_context io;
  auto guard = asio::make_work_guard(io);
  std::thread runner([&io] { io.run(); });
  std::atomic<uint64_t> done{0};
  uint64_t posted = 0;
  const double cpu0 = CpuSeconds();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i)
      asio::post(io, [&done] { done.fetch_add(1, std::memory_order_release); });
    posted += kBatch;
    WaitForCount(done, posted);
  }
  ReportPerItem(state, CpuSeconds() - cpu0);
  guard.reset();
  runner.join();
}
BENCHMARK(BM_AsioPost)->UseRealTime();

}  // namespace
}  // namespace duv

void PrintRudpRatios(const std::map<std::string, double>& rates);
void PrintPseudoTcpStackRatios(const std::map<std::string, double>& rates);
void PrintPipeProxyRatios(const std::map<std::string, double>& rates);
void PrintSGRudpRatios(const std::map<std::string, double>& rates);
void PrintP2PRatios(const std::map<std::string, double>& rates);

// Ratios of medians for the rows without a pair in the table.
void PrintRatios(const duvbench::Rates& rates) {
  // Each of ours against asio's run with the same arguments.
  for (const auto& [name, rate] : rates) {
    const size_t slash = name.find('/');
    if (slash == std::string::npos || name.rfind("BM_AsioPost", 0) == 0) continue;
    auto asio = rates.find("BM_AsioPost" + name.substr(slash));
    if (asio != rates.end() && asio->second > 0)
      std::printf("%s / asio post: %.2f\n", name.c_str(), rate / asio->second);
  }
  // Pseudo-TCP streams against kernel TCP moving as many bytes.
  for (const auto& [name, kernel] : {std::pair<const char*, const char*>{"BM_PseudoTcpOverLossyLink/0/8388608/iterations:1/real_time", "BM_KernelTcpLoopback/8388608/real_time"},
                                     {"BM_PseudoTcpOverLossyLink/1/8388608/iterations:1/real_time", "BM_KernelTcpLoopback/8388608/real_time"},
                                     {"BM_PseudoTcpOverLossyLink/5/1048576/iterations:1/real_time", "BM_KernelTcpLoopback/1048576/real_time"},
                                     {"BM_PseudoTcpOverLossyLink/10/1048576/iterations:1/real_time", "BM_KernelTcpLoopback/1048576/real_time"}}) {
    auto a = rates.find(name);
    auto b = rates.find(kernel);
    if (a != rates.end() && b != rates.end() && b->second > 0)
      std::printf("%s / kernel TCP: %.4f\n", name, a->second / b->second);
  }
  PrintRudpRatios(rates);
  PrintPseudoTcpStackRatios(rates);
  PrintPipeProxyRatios(rates);
  PrintSGRudpRatios(rates);
  PrintP2PRatios(rates);
}

int main(int argc, char** argv) { return duvbench::Main(argc, argv, PrintRatios); }
