// The pseudo-TCP stream beside kernel TCP over loopback, moving the same bytes in the
// same run. Both sides run in one thread: the pseudo-TCP pair over two seeded lossy
// links (one per direction) on the real millisecond clock, sleeping until the next
// packet or timer is due when nothing moves; kernel TCP on a non-blocking connected
// pair over 127.0.0.1 with poll. Both write and read in 8 KiB blocks.
// Counters: bytes_per_second, and cpu_ms_per_MB from CLOCK_PROCESS_CPUTIME_ID.
// The pseudo-TCP stream cannot exceed one 60 KiB receive window per round trip; a loss
// that neither three duplicate acknowledgements nor the loss probe repair waits for the
// 250 ms RTO floor, so the lossy runs move fewer bytes (second argument).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/common/bench_compare.h"
#include "bench/transports/transport_bench_util.h"
#include "engine/base/duv_logging.h"
#include "engine/base/duv_time.h"
#include "engine/io/pseudotcp/pseudotcp.h"
#include "tools/lossy-link/lossy_link.h"

namespace {

constexpr std::size_t kBlock = 8192;

using duv::benchutil::CpuSeconds;
using duv::benchutil::ReportBytes;

class Endpoint : public duv::IPseudoTcpNotify {
 public:
  Endpoint(std::uint32_t conversation, lossylink::LossyLink* out)
      : tcp(this, conversation), out_(out) {
    tcp.SetAdvisedMtu(1006);
  }
  void OnOpened(duv::PseudoTcp*) override { Push(); }
  void OnReadable(duv::PseudoTcp*) override { Drain(); }
  void OnWritable(duv::PseudoTcp*) override { Push(); }
  void OnClosed(duv::PseudoTcp*, std::uint32_t) override { closed = true; }
  WriteResult WritePacket(duv::PseudoTcp*, const char* buffer, std::size_t len) override {
    out_->Send(reinterpret_cast<const std::uint8_t*>(buffer), len,
               static_cast<std::int64_t>(duv::TimeMillis()));
    return WR_SUCCESS;
  }
  void Push() {
    while (source && sent < source->size()) {
      const int n = tcp.Send(source->data() + sent, std::min(kBlock, source->size() - sent));
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  }
  void Drain() {
    char buffer[kBlock];
    int n;
    while ((n = tcp.Recv(buffer, sizeof buffer)) > 0) received += static_cast<std::size_t>(n);
  }

  duv::PseudoTcp tcp;
  const std::vector<char>* source = nullptr;
  std::size_t sent = 0;
  std::size_t received = 0;
  bool closed = false;

 private:
  lossylink::LossyLink* out_;
};

void BM_PseudoTcpOverLossyLink(benchmark::State& state) {
  duv::LogMessage::SetMinLogSeverity(duv::LS_WARNING);
  const auto bytes = static_cast<std::size_t>(state.range(1));
  const std::vector<char> data(bytes, 'p');
  lossylink::LinkModel model;
  model.loss = static_cast<double>(state.range(0)) / 100.0;
  double cpu = 0;
  for (auto _ : state) {
    lossylink::LossyLink to_b(model, 1), to_a(model, 2);
    Endpoint a(1, &to_b), b(2, &to_a);
    to_b.set_receiver([&b](const std::uint8_t* p, std::size_t n) {
      b.tcp.NotifyPacket(reinterpret_cast<const char*>(p), n, true, 2);
    });
    to_a.set_receiver([&a](const std::uint8_t* p, std::size_t n) {
      a.tcp.NotifyPacket(reinterpret_cast<const char*>(p), n, true, 1);
    });
    a.source = &data;
    const double start = CpuSeconds();
    a.tcp.Connect();
    while (b.received < data.size() && !a.closed && !b.closed) {
      const auto now = static_cast<std::int64_t>(duv::TimeMillis());
      std::size_t moved = to_b.DeliverDue(now) + to_a.DeliverDue(now);
      std::int64_t wait = 10;
      for (Endpoint* e : {&a, &b}) {
        std::int32_t delay = 0;
        if (!e->tcp.GetClockDelay(static_cast<std::uint32_t>(now), &delay)) continue;
        if (delay <= 0) {
          e->tcp.NotifyTimer(static_cast<std::uint32_t>(now));
          ++moved;
        } else {
          wait = std::min<std::int64_t>(wait, delay);
        }
      }
      if (moved) continue;
      for (auto* link : {&to_a, &to_b}) {
        if (auto due = link->NextDueMs()) wait = std::min(wait, *due - now);
      }
      if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    }
    cpu += CpuSeconds() - start;
    if (b.received < data.size()) state.SkipWithError("the stream closed");
  }
  ReportBytes(state, bytes, cpu);
}
BENCHMARK(BM_PseudoTcpOverLossyLink)
    ->Args({0, duvbench::Amount(8 << 20, 256 << 10)})
    ->Args({1, duvbench::Amount(8 << 20, 256 << 10)})
    ->Args({5, duvbench::Amount(1 << 20, 64 << 10)})
    ->Args({10, duvbench::Amount(1 << 20, 64 << 10)})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_KernelTcpLoopback(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  double cpu = 0;
  for (auto _ : state) {
    double spent = 0;
    if (!duv::benchutil::MoveOverKernelTcp(1, bytes, kBlock, &spent)) {
      state.SkipWithError("no loopback connection");
      return;
    }
    cpu += spent;
  }
  ReportBytes(state, bytes, cpu);
}
BENCHMARK(BM_KernelTcpLoopback)->Arg(8 << 20)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
