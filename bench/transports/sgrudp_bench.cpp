// SG-RUDP messages over loopback UDP through the lossy relay: two carrier-bound sockets
// (carriers on UDP sessions, real ticks), 1 KiB and 16 KiB messages on one channel at 0,
// 1, 5 and 10% loss; 16 sends and one 64 KiB receive outstanding. Counters: messages per
// second (items_per_second), bytes_per_second and cpu_ms_per_MB. The transport's own
// ceiling bounds it: at most 80 packets of 512 bytes (40 KiB) in flight, and a lost
// packet is repeated no sooner than 100 ms (its interval estimate, clamped 100..2000 ms).
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "engine/io/faketcp/io_faketcp_socket.h"
#include "engine/io/faketcp/io_udp_session_muxer.h"
#include "engine/io/io_shared_data.h"
#include "engine/io/sgrudp/io_sgrudp_united.h"
#include "tools/lossy-link/lossy_udp_relay.h"

namespace {

using namespace duv;

double Cpu() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

class QuietCore : public IoECoreOperations {
 public:
  bool SendPdu(IoESessionManager*, IoSession*, OutBuffer*) override { return false; }
  void DropPduFragments(IoSession*) override {}
  void OnNetworkStatusChanged(int) override {}
};

class QuietSink : public IoSessionSink {
 public:
  void Accept(int, IoSession*, const sockaddr_storage*, const sockaddr_storage*) override {}
  void P2PAccept(int, IoSession*, const char*, unsigned short) override {}
  void Connect(int, IoSession*) override {}
  void Receive(int, IoSession*, unsigned char, unsigned char, unsigned short, unsigned char*,
               int&, IOSESSIONCHANNEL) override {}
  void ReceiveFrom(int, IoSession*, unsigned char*, int, const sockaddr_storage*) override {}
  void Send(int, IoSession*, int) override {}
  void Error(int, IoSession*) override {}
  void UnrecvTimer(int, IoSession*) override {}
  void UnsendTimer(int, IoSession*) override {}
  void Timer(IoSession*, unsigned, uint64_t) override {}
};

// A UDP session of the engine standing in for a carrier: the transport's bytes go to
// one target port, what arrives goes to the transport.
class SGCarrier : public IoESender, public QuietSink {
 public:
  explicit SGCarrier(IoESharedServices* shared) : entry_(new RefCountImpl<IoEUdpSessionMuxer>(shared)) {
    entry_->Open(this, "127.0.0.1", 0);
    char text[64];
    if (entry_->session()) entry_->session()->GetLocalName(text, sizeof(text), &port_);
  }
  IoSession* session() const { return entry_->session(); }
  uint16_t port() const { return port_; }
  void set_target(uint16_t port) { SocketAddress("127.0.0.1", port).ToSockAddrStorage(&target_); }
  bool Send(uint32_t, OutBuffer* b, int) override {
    return session()->SendTo(&target_, b->GetData(), b->GetSize());
  }
  void ReceiveFrom(int error, IoSession* s, unsigned char* data, int length,
                   const sockaddr_storage* from) override {
    if (error == 0) fakeTcpOnReceiveFrom(kFakeTcpSGRudp, s, data, length, from);
    s->PostReceive(1);
  }

 private:
  IoEUdpSessionMuxerRef entry_;
  unsigned short port_ = 0;
  sockaddr_storage target_{};
};

// Everything pushed on the queue so far, without blocking.
std::vector<std::pair<uint32_t, std::unique_ptr<IoEMessage>>> Drain(IoECompletionQueue* q) {
  constexpr uint32_t kMarker = 0xFFFFFFF0u;
  q->PostPosted(0, kMarker, nullptr);
  std::vector<std::pair<uint32_t, std::unique_ptr<IoEMessage>>> out;
  for (;;) {
    Message m;
    q->Take(&m);
    std::unique_ptr<IoEMessage> item(static_cast<IoEMessage*>(m.data));
    if (m.id == kIoECompletionPosted && (item->word & 0xFFFFFFFFu) == kMarker) break;
    out.emplace_back(m.id, std::move(item));
  }
  return out;
}

void BM_SGRudpMessagesUdpRelay(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(1));
  const size_t total = state.range(0) <= 1 ? (4u << 20) : (1u << 20);
  const size_t count = total / size;
  QuietCore core;
  QuietSink sink;
  IoESharedData shared;
  IoESGRudpUnited::Register();
  shared.Start(&core, &sink);
  shared.SetNetworkStatus(kIoNetOther);
  double cpu = 0;
  {
    SGCarrier a(&shared), b(&shared);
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
        for (auto& c : Drain(&queue)) up += (c.second->word >> 32) == 0 ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
      if (up < 2) {
        state.SkipWithError("no connection");
        break;
      }
      u->AssociateQueue(acc, &queue, static_cast<uint32_t>(acc), 0);
      const double c0 = Cpu();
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
        for (auto& [kind, item] : Drain(&queue)) {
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
      cpu += Cpu() - c0;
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
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * count * size));
  state.counters["cpu_ms_per_MB"] =
      cpu * 1000.0 / (static_cast<double>(state.iterations() * count * size) / (1 << 20));
}

BENCHMARK(BM_SGRudpMessagesUdpRelay)
    ->ArgsProduct({{0, 1, 5, 10}, {1024, 16384}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
