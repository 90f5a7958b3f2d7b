// One pseudo-TCP stream through the whole socket stack (the emulated socket API, the
// transport, its sockets and clock thread), in the same run as the RUDP benchmark's ENet
// (reliable channel) and UDT (stream) runs through the same lossy relay and the kernel
// TCP loopback run, moving as many bytes (8 MiB at 0 and 1% loss, 1 MiB at 5 and 10%)
// on the real clock, two 64 KiB sends and one 64 KiB receive outstanding:
// - over the in-process lossy link: two carrier-bound sockets, a pump thread carries the
//   due datagrams of both directions every millisecond;
// - over loopback UDP through the lossy relay (muxer sessions on both sides).
// Counters: bytes_per_second, and cpu_ms_per_MB from CLOCK_PROCESS_CPUTIME_ID (the whole
// process: both ends, the relay or pump, the stack's threads).
// Set-up: a pseudo-TCP connect over loopback UDP (probe answered, connect messages, both
// completions taken) per iteration, as connections per second beside the RUDP
// benchmark's kernel TCP connect.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "bench/common/bench_compare.h"
#include "bench/transports/transport_bench_util.h"
#include "engine/base/duv_logging.h"
#include "engine/io/faketcp/io_callback_thread.h"
#include "engine/io/faketcp/io_faketcp_socket.h"
#include "engine/io/io_engine.h"
#include "engine/io/io_engine_impl.h"
#include "tools/lossy-link/lossy_carrier.h"
#include "tools/lossy-link/lossy_udp_relay.h"

namespace duv {
namespace {

constexpr int kChunk = 65536;
enum Op : int { kConnect = 0, kAccept = 1, kRecv = 2, kSend = 3 };

using benchutil::CpuSeconds;

void ReportPerByte(benchmark::State& state, std::size_t bytes, double cpu) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["cpu_ms_per_MB"] =
      cpu * 1000.0 / (static_cast<double>(state.iterations() * bytes) / (1 << 20));
}

uint16_t FreeUdpPort() {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// An engine and the socket layer on its shared data, with one completion worker that
// streams: it re-posts each finished send while bytes are left and each receive.
class Stack {
 public:
  Stack() {
    LogMessage::SetMinLogSeverity(LS_ERROR);
    engine_ = IoEngine::Create();
    base_ = IoEBase::GetInterface(engine_);
    base_->Init(false);
    shared_ = IoEngineImpl::From(engine_);
    fakeTcpStartup(shared_);
    port_ = createIoCompletionPort(kFakeTcpInvalidSocket, nullptr, 0xFFFFFFFFu, 1);
    worker_ = std::thread([this] { Work(); });
  }
  ~Stack() {
    CloseAll();
    postQueuedCompletionStatus(port_, 0, 0xFFFFFFFFu, nullptr, 0);
    worker_.join();
    closeIoCompletionPort(port_);
    while (!CallBackThread::IdleNow()) std::this_thread::yield();
    fakeTcpCleanup(shared_);
    base_->Terminate();
    base_->Release();
    IoEngine::Delete(engine_);
  }
  IoESharedData* shared() const { return shared_; }
  // Closes every socket and waits until the carrier thread sent what they left.
  void CloseAll() {
    for (int s : sockets_) fakeTcpCloseSocket(s, true);
    sockets_.clear();
    while (!CallBackThread::IdleNow()) std::this_thread::yield();
  }

  int Socket() {
    const int s = fakeTcpSocket(kFakeTcpPseudoTcp);
    sockets_.push_back(s);
    return s;
  }
  void Attach(int s) { createIoCompletionPort(s, port_, static_cast<uint32_t>(s), 0); }
  _PER_IO_CONTEXT* Request(int op, int size) {
    OutBuffer* b = OutBuffer::Create(size);
    buffers_.emplace_back(b);
    b->Context()->operation = op;
    b->Context()->owner = b;
    return b->Context();
  }
  // A listener on 127.0.0.1:port with one accept prepared.
  int Listen(uint16_t port) {
    connected_ = false;
    accepted_ = false;
    listener_ = Socket();
    fakeTcpBindMultiPort(listener_, "127.0.0.1", &port, 1);
    fakeTcpListen(listener_, 0);
    Attach(listener_);
    accepting_ = Socket();
    uint32_t n = 0;
    fakeTcpAcceptEx(listener_, accepting_, &n, Request(kAccept, 512));
    return listener_;
  }
  // A client over loopback UDP to `to`; true once both ends completed.
  bool ConnectUdp(uint16_t to) {
    client_ = Socket();
    const uint16_t zero = 0;
    fakeTcpBindMultiPort(client_, "127.0.0.1", &zero, 1);
    Attach(client_);
    fakeTcpConnectEx(client_, SocketAddress("127.0.0.1", to), 0, Request(kConnect, 512));
    return WaitConnected();
  }
  bool WaitConnected() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(connected_.load() && accepted_.load())) {
      if (failed_.load() || std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    Attach(accepting_);
    return connectError_.load() == 0;
  }
  // Carrier-bound pair: listener and client on the two carriers of the link.
  bool ConnectCarriers(IoSession* a, IoSession* b, IoESender* toB, IoESender* toA,
                       const SocketAddress& peerOfA) {
    listener_ = Socket();
    fakeTcpBind(listener_, b, 7, toA, 0);
    fakeTcpListen(listener_, 0);
    Attach(listener_);
    accepting_ = Socket();
    uint32_t n = 0;
    fakeTcpAcceptEx(listener_, accepting_, &n, Request(kAccept, 512));
    client_ = Socket();
    fakeTcpBind(client_, a, 7, toB, 0);
    Attach(client_);
    fakeTcpConnectEx(client_, peerOfA, 0, Request(kConnect, 512));
    return WaitConnected();
  }
  // Streams `total` bytes client -> accepted; false when the stream failed or stalled.
  bool Stream(uint64_t total) {
    total_ = total;
    queued_ = 0;
    received_ = 0;
    uint32_t n = 0, flags = 0;
    fakeTcpWSARecv(accepting_, &n, &flags, Request(kRecv, kChunk));
    for (int i = 0; i < 2 && queued_ < total_; ++i) {
      queued_ += kChunk;
      fakeTcpWSASend(client_, &n, 0, Request(kSend, kChunk));
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (received_.load() < total_) {
      if (failed_.load() || std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }

 private:
  void Work() {
    for (;;) {
      uint32_t bytes = 0, key = 0xFFFFFFFFu;
      _PER_IO_CONTEXT* ctx = nullptr;
      const bool ok = getQueuedCompletionStatus(port_, &bytes, &key, &ctx, -1, 0);
      if (key == 0xFFFFFFFFu && bytes == 0 && !ctx) return;
      if (!ctx) continue;
      uint32_t n = 0, flags = 0;
      switch (ctx->operation) {
        case kConnect:
          connectError_ = bytes;
          connected_ = true;
          break;
        case kAccept:
          accepted_ = ok;
          failed_ = failed_.load() || !ok;
          break;
        case kSend:
          if (!ok) {
            failed_ = true;
          } else if (queued_ < total_) {
            queued_ += kChunk;
            fakeTcpWSASend(client_, &n, 0, ctx);
          }
          break;
        case kRecv:
          if (!ok) {
            failed_ = true;
          } else {
            received_ += bytes;
            if (received_.load() < total_) fakeTcpWSARecv(accepting_, &n, &flags, ctx);
          }
          break;
      }
    }
  }

  IoEngine* engine_ = nullptr;
  IoEBase* base_ = nullptr;
  IoESharedData* shared_ = nullptr;
  IoECompletionPort* port_ = nullptr;
  std::thread worker_;
  std::vector<OutBufferRef> buffers_;
  std::vector<int> sockets_;
  int listener_ = -1, accepting_ = -1, client_ = -1;
  std::atomic<bool> connected_{false}, accepted_{false}, failed_{false};
  std::atomic<uint32_t> connectError_{0};
  uint64_t total_ = 0, queued_ = 0;  // the worker's
  std::atomic<uint64_t> received_{0};
};

lossylink::LinkModel ModelOf(int64_t lossPercent) {
  lossylink::LinkModel model;
  model.loss = static_cast<double>(lossPercent) / 100.0;
  return model;
}

void BM_PseudoTcpStackOverLossyLink(benchmark::State& state) {
  const auto bytes = static_cast<uint64_t>(state.range(1));
  double cpu = 0;
  for (auto _ : state) {
    Stack stack;
    const uint16_t zero = 0;
    IoESessionManager* m = stack.shared()->GetManager(1);
    IoSession* a = m->CreateIoSession(m, kIoST_UDP, "127.0.0.1", &zero, 1, -1,
                                      stack.shared()->GetSessionSink(), 0);
    IoSession* b = m->CreateIoSession(m, kIoST_UDP, "127.0.0.1", &zero, 1, -1,
                                      stack.shared()->GetSessionSink(), 0);
    sockaddr_storage fromA{}, fromB{};
    *reinterpret_cast<sockaddr_in*>(&fromA) = Loopback(41001);
    *reinterpret_cast<sockaddr_in*>(&fromB) = Loopback(41002);
    auto clock = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    {
      lossylink::LossyCarrier toB(ModelOf(state.range(0)), 1, clock, {kFakeTcpPseudoTcp, b, fromA});
      lossylink::LossyCarrier toA(ModelOf(state.range(0)), 2, clock, {kFakeTcpPseudoTcp, a, fromB});
      std::atomic<bool> stop{false};
      std::thread pump([&] {
        while (!stop.load()) {
          if (toB.DeliverDue() + toA.DeliverDue() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
      SocketAddress peer;
      SocketAddressFromSockAddrStorage(fromB, &peer);
      const double start = CpuSeconds();
      const bool ok = stack.ConnectCarriers(a, b, &toB, &toA, peer) && stack.Stream(bytes);
      cpu += CpuSeconds() - start;
      stop = true;
      pump.join();
      if (!ok) state.SkipWithError("the stream failed");
      stack.CloseAll();  // the sockets go before the carriers they send to
    }
    stack.shared()->CloseSession(a);
    stack.shared()->CloseSession(b);
  }
  ReportPerByte(state, bytes, cpu);
}

void BM_PseudoTcpStackThroughRelay(benchmark::State& state) {
  const auto bytes = static_cast<uint64_t>(state.range(1));
  double cpu = 0;
  for (auto _ : state) {
    Stack stack;
    const uint16_t port = FreeUdpPort();
    stack.Listen(port);
    lossylink::LossyUdpRelay relay(ModelOf(state.range(0)), 3, port);
    const double start = CpuSeconds();
    const bool ok = stack.ConnectUdp(relay.front_port()) && stack.Stream(bytes);
    cpu += CpuSeconds() - start;
    if (!ok) state.SkipWithError("the stream failed");
  }
  ReportPerByte(state, bytes, cpu);
}

void BM_PseudoTcpConnect(benchmark::State& state) {
  Stack stack;
  for (auto _ : state) {
    state.PauseTiming();
    stack.CloseAll();
    const uint16_t port = FreeUdpPort();
    stack.Listen(port);
    state.ResumeTiming();
    if (!stack.ConnectUdp(port)) {
      state.SkipWithError("no connection");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

// Loss in percent, bytes.
void LossArgs(benchmark::internal::Benchmark* b) {
  b->Args({0, duvbench::Amount(8 << 20, 256 << 10)})->Args({1, duvbench::Amount(8 << 20, 256 << 10)})->Args({5, duvbench::Amount(1 << 20, 64 << 10)})->Args({10, duvbench::Amount(1 << 20, 64 << 10)});
}

BENCHMARK(BM_PseudoTcpStackOverLossyLink)->Apply(LossArgs)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PseudoTcpStackThroughRelay)->Apply(LossArgs)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PseudoTcpConnect)->Iterations(duvbench::Amount(20, 3))->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace duv

// The stack's streams against kernel TCP, ENet and UDT moving as many bytes at the same
// loss, and its connects against the kernel's, from the runs' rates.
void PrintPseudoTcpStackRatios(const std::map<std::string, double>& rates) {
  auto find = [&rates](const std::string& prefix) { return duv::benchutil::RateOf(rates, prefix); };
  const double connects = find("BM_PseudoTcpConnect");
  const double kernelConnects = find("BM_KernelTcpConnect");
  if (connects > 0 && kernelConnects > 0)
    std::printf("PseudoTcpConnect / KernelTcpConnect: %.5f\n", connects / kernelConnects);
  for (const char* args : {"0/8388608", "1/8388608", "5/1048576", "10/1048576"}) {
    const std::string a = args;
    const std::string size = a.substr(a.find('/') + 1);
    const double kernel = find("BM_KernelTcpLoopback/" + size);
    const double enet = find("BM_EnetStreamUdpRelay/" + a);
    const double udt = find("BM_UdtStreamUdpRelay/" + a);
    for (const char* path : {"BM_PseudoTcpStackOverLossyLink/", "BM_PseudoTcpStackThroughRelay/"}) {
      const double r = find(path + a);
      if (r <= 0) continue;
      std::printf("%s%s: / kernel TCP %.4f, / ENet %.4f, / UDT %.4f\n", path + 3, args,
                  kernel > 0 ? r / kernel : 0.0, enet > 0 ? r / enet : 0.0,
                  udt > 0 ? r / udt : 0.0);
    }
  }
}
