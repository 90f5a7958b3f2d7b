// SG-RUDP messages over loopback UDP through the lossy relay: two carrier-bound sockets
// (carriers on UDP sessions, real ticks), 1 KiB and 16 KiB messages on one channel at 0,
// 1, 5 and 10% loss; 16 sends and one 64 KiB receive outstanding; beside it kernel TCP
// carrying length-prefixed messages of the same sizes over loopback (ENet's reliable
// packets through the same relay are in rudp_bench). Counters: messages per second
// (items_per_second), bytes_per_second and cpu_ms_per_MB. The transport's own
// ceiling bounds it: at most 80 packets of 512 bytes (40 KiB) in flight, and a lost
// packet is repeated no sooner than 100 ms (its interval estimate, clamped 100..2000 ms).
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bench_compare.h"
#include "bench/transports/transport_bench_util.h"
#include "engine/io/faketcp/io_faketcp_socket.h"
#include "engine/io/io_shared_data.h"
#include "engine/io/sgrudp/io_sgrudp_united.h"
#include "tools/lossy-link/lossy_udp_relay.h"
#include "tools/lossy-link/udp_carrier.h"

namespace duv {
namespace {

using benchutil::CpuSeconds;
using benchutil::DrainQueue;
using lossylink::UdpCarrier;

void BM_SGRudpMessagesUdpRelay(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(1));
  const size_t total = duvbench::Amount<size_t>(state.range(0) <= 1 ? (4u << 20) : (1u << 20), 64u << 10);
  const size_t count = total / size;
  benchutil::NullCore core;
  benchutil::NullSink sink;
  IoESharedData shared;
  IoESGRudpUnited::Register();
  shared.Start(&core, &sink);
  shared.SetNetworkStatus(kIoNetOther);
  double cpu = 0;
  {
    UdpCarrier a(&shared, kFakeTcpSGRudp), b(&shared, kFakeTcpSGRudp);
    fakeTcpStartup(&shared);
    auto u = fakeTcpGetInstance(kFakeTcpSGRudp);
    IoECompletionQueue queue{0};
    std::vector<unsigned char> block(size, 's');
    for (auto _ : state) {
      lossylink::LinkModel model;
      model.loss = static_cast<double>(state.range(0)) / 100.0;
      lossylink::LossyUdpRelay relay(model, 41, b.port());
      a.set_target(relay.front_port());
      b.set_target(relay.back_port());
      const int sa = fakeTcpSGSocket(7000), sb = fakeTcpSGSocket(7000), acc = fakeTcpSGSocket(7000);
      fakeTcpBind(sa, a.session(), 7000, &a, 0);
      fakeTcpBind(sb, b.session(), 7000, &b, 0);
      u->AssociateQueue(sa, &queue, static_cast<uint32_t>(sa), 0);
      u->AssociateQueue(sb, &queue, static_cast<uint32_t>(sb), 0);
      fakeTcpListen(sb, 0);
      _PER_IO_CONTEXT connect, accept;
      unsigned char room[512];
      accept.data = room;
      accept.size = sizeof(room);
      fakeTcpAcceptEx(sb, acc, nullptr, &accept);
      u->connectEx(sa, SocketAddress("127.0.0.1", relay.front_port()), 0, &connect);
      int up = 0;
      for (int i = 0; i < 5000 && up < 2; ++i) {
        for (auto& c : DrainQueue(&queue)) up += (c.second->word >> 32) == 0 ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
      if (up < 2) {
        state.SkipWithError("no connection");
        break;
      }
      u->AssociateQueue(acc, &queue, static_cast<uint32_t>(acc), 0);
      const double c0 = CpuSeconds();
      std::deque<_PER_IO_CONTEXT> sends;
      size_t posted = 0, outstanding = 0, got = 0;
      const size_t want = count * (size + kSGRudpPrefix);
      std::vector<unsigned char> in(65536);
      _PER_IO_CONTEXT recv;
      recv.data = in.data();
      recv.size = static_cast<int>(in.size());
      fakeTcpWSARecv(acc, nullptr, nullptr, &recv);
      bool failed = false;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (got < want && !failed && std::chrono::steady_clock::now() < deadline) {
        while (posted < count && outstanding < 16) {
          sends.emplace_back();
          sends.back().data = block.data();
          sends.back().size = static_cast<int>(size);
          sends.back().channel = 3;
          if (fakeTcpWSASend(sa, nullptr, 0, &sends.back()) != 0) failed = true;
          ++posted;
          ++outstanding;
        }
        bool moved = false;
        for (auto& [kind, item] : DrainQueue(&queue)) {
          if ((item->word >> 32) != 0) failed = true;
          if (kind == kIoECompletionSend) {
            --outstanding;
            moved = true;
          } else if (kind == kIoECompletionRecv) {
            if (auto* r = dynamic_cast<EXERECVINFO*>(item->record)) got += static_cast<size_t>(r->bytes);
            fakeTcpWSARecv(acc, nullptr, nullptr, &recv);
            moved = true;
          }
        }
        while (sends.size() > 64) sends.pop_front();
        if (!moved) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      cpu += CpuSeconds() - c0;
      fakeTcpCloseSocket(sa, true);
      fakeTcpCloseSocket(acc, true);
      fakeTcpCloseSocket(sb, true);
      relay.Stop();
      if (got < want) {
        state.SkipWithError("messages did not all arrive");
        break;
      }
    }
    fakeTcpCleanup(&shared);  // before the carriers go: resets may still be on their way
  }
  shared.Stop();
  benchutil::ReportMessages(state, count, size, cpu);
}

BENCHMARK(BM_SGRudpMessagesUdpRelay)
    ->ArgsProduct({{0, 1, 5, 10}, {1024, 16384}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// 4 MiB of length-prefixed messages of range(0) bytes on kernel TCP over loopback (no
// loss): one write per message of a 4-byte length and the payload, TCP_NODELAY as a
// message protocol sets it; the reader cuts the stream at the lengths and counts whole
// messages. Both ends in this thread with poll.
void BM_KernelTcpMessages(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  const size_t count = (4u << 20) / size;
  std::vector<unsigned char> frame(4 + size, 'k');
  const auto length = static_cast<uint32_t>(size);
  std::memcpy(frame.data(), &length, 4);
  double cpu = 0;
  for (auto _ : state) {
    int writer = -1, reader = -1;
    if (!benchutil::LoopbackTcpPair(&writer, &reader)) {
      state.SkipWithError("no loopback connection");
      break;
    }
    const int on = 1;
    setsockopt(writer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const double c0 = CpuSeconds();
    size_t sent = 0, at = 0, got = 0;  // messages written, bytes of the current one, messages read
    std::vector<unsigned char> in;
    std::vector<unsigned char> block(65536);
    bool broken = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (got < count && !broken && std::chrono::steady_clock::now() < deadline) {
      pollfd fds[2] = {{writer, static_cast<short>(sent < count ? POLLOUT : 0), 0},
                       {reader, POLLIN, 0}};
      poll(fds, 2, 100);
      while ((fds[0].revents & POLLOUT) && sent < count) {
        const ssize_t n = write(writer, frame.data() + at, frame.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
        if (at == frame.size()) {
          at = 0;
          ++sent;
        }
      }
      if (fds[1].revents & POLLIN) {
        ssize_t n;
        while ((n = read(reader, block.data(), block.size())) > 0)
          in.insert(in.end(), block.begin(), block.begin() + n);
        size_t from = 0;
        while (in.size() - from >= 4) {
          uint32_t len = 0;
          std::memcpy(&len, in.data() + from, 4);
          if (len != length) broken = true;
          if (broken || in.size() - from - 4 < len) break;
          from += 4 + len;
          ++got;
        }
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(from));
      }
    }
    cpu += CpuSeconds() - c0;
    close(writer);
    close(reader);
    if (got < count) {
      state.SkipWithError("messages did not all arrive");
      break;
    }
  }
  benchutil::ReportMessages(state, count, size, cpu);
}
BENCHMARK(BM_KernelTcpMessages)->Arg(1024)->Arg(16384)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace duv

// SG-RUDP messages against ENet's reliable packets through the same relay at the same
// loss, and against kernel TCP's length-prefixed messages on plain loopback.
void PrintSGRudpRatios(const std::map<std::string, double>& rates) {
  auto find = [&rates](const std::string& prefix) { return duv::benchutil::RateOf(rates, prefix); };
  for (const char* size : {"1024", "16384"}) {
    const double kernel = find(std::string("BM_KernelTcpMessages/") + size);
    for (const char* loss : {"0", "1", "5", "10"}) {
      const double sg = find(std::string("BM_SGRudpMessagesUdpRelay/") + loss + "/" + size + "/");
      const double enet =
          find(std::string("BM_EnetMessagesUdpRelay/") + loss + "/1048576/" + size + "/");
      if (sg <= 0) continue;
      std::printf("SGRudpMessagesUdpRelay/%s/%s: / ENet %.3f, / kernel TCP (no loss) %.4f\n",
                  loss, size, enet > 0 ? sg / enet : 0.0, kernel > 0 ? sg / kernel : 0.0);
    }
  }
}
