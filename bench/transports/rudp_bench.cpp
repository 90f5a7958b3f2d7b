// RUDP connections beside kernel TCP and ENet over loopback, in one run.
// Set-up: one listener stays; each iteration opens one connection and waits until both
// ends report it (RUDP: a fresh socket bound to 127.0.0.1:0, probe, SYN, SYN-ACK, ACK,
// the connect and accept completions taken off the queue; kernel TCP: socket, blocking
// connect, accept; ENet: a connect serviced on both hosts until both see CONNECT), then
// closes both ends. Reported as connections per second (items_per_second).
// Idle: 511 established RUDP connections (1022 sockets and the listener fill the
// transport's table of 1024) ticking on the transport's 1 ms wheel with nothing to send
// but keep-alives; reported as process CPU milliseconds per second of wall time.
// Held segments: a peer's one-byte segments with a gap before each, all held out of order;
// reported as arrivals taken per second at 1000, 8000 and 30000 held.
// Streams: one RUDP stream (four 16 KiB sends and one 64 KiB receive outstanding) at
// 0, 1, 5 and 10% loss, over the in-process lossy link (carrier-bound sockets, the
// link driven on the real clock by the benchmark thread) and over loopback UDP through
// the lossy relay (carriers on UDP sessions); ENet (reliable 16 KiB packets, at most 64
// unacknowledged, both hosts serviced by the benchmark thread as RUDP's threads serve
// it: at once when a datagram arrives on either host, else every millisecond, RUDP's
// wheel tick) and UDT (blocking send and receive threads) through the same relay; kernel TCP is the pseudo-TCP
// benchmark's BM_KernelTcpLoopback with the same byte counts. 8 MiB at 0 and 1%,
// 1 MiB at 5 and 10%. Counters: bytes_per_second and cpu_ms_per_MB. RUDP's own
// ceilings bound it: cwnd at most 64 KiB (one window per round trip), MSS 528, and
// retransmission only on the 50 ms ticks (an RTO floor of 50 ms).
#include <benchmark/benchmark.h>

#include <enet/enet.h>
#include <udt/udt.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/duv_time.h"
#include "engine/io/faketcp/io_callback_thread.h"
#include "engine/io/faketcp/io_faketcp_socket.h"
#include "engine/io/io_shared_data.h"
#include "engine/io/rudp/io_rudp_packet.h"
#include "engine/io/rudp/io_rudp_socket.h"
#include "engine/io/rudp/io_rudp_united.h"
#include "bench/common/bench_compare.h"
#include "bench/transports/transport_bench_util.h"
#include "tools/lossy-link/lossy_carrier.h"
#include "tools/lossy-link/lossy_udp_relay.h"
#include "tools/lossy-link/udp_carrier.h"

namespace duv {
namespace {
using benchutil::CpuSeconds;
using benchutil::DrainQueue;
using benchutil::NullCore;
using benchutil::NullSink;
using lossylink::UdpCarrier;

// The engine's shared data with the socket layer and the RUDP transport on real time.
class RudpWorld {
 public:
  RudpWorld() {
    IoERudpUnited::Register();
    shared_.Start(&core_, &sink_);
    shared_.SetNetworkStatus(kIoNetOther);
    fakeTcpStartup(&shared_);
  }
  ~RudpWorld() {
    StopLayer();
    shared_.Stop();
  }
  // Stops the socket layer's threads. Links the sockets send into (resets go on after a
  // close) must live until this returns.
  void StopLayer() {
    if (layerStopped_) return;
    layerStopped_ = true;
    fakeTcpCleanup(&shared_);
  }
  std::shared_ptr<IoEFakeTcpUnited> u() { return fakeTcpGetInstance(kFakeTcpRudp); }
  IoESharedServices* shared() { return &shared_; }
  int Bound() {
    const int s = fakeTcpSocket(kFakeTcpRudp);
    const uint16_t zero = 0;
    if (s == -1 || fakeTcpBindMultiPort(s, "127.0.0.1", &zero, 1) != 0) return -1;
    u()->AssociateQueue(s, &queue, static_cast<uint32_t>(s), 0);
    return s;
  }
  // Blocks for n completions; false when one failed.
  bool Take(int n) {
    bool ok = true;
    for (int i = 0; i < n; ++i) {
      Message m;
      queue.Take(&m);
      std::unique_ptr<IoEMessage> item(static_cast<IoEMessage*>(m.data));
      ok = ok && item && (item->word >> 32) == 0;
    }
    return ok;
  }
  IoECompletionQueue queue{0};

 private:
  NullCore core_;
  NullSink sink_;
  IoESharedData shared_;
  bool layerStopped_ = false;
};

struct Requests {
  _PER_IO_CONTEXT connect;
  _PER_IO_CONTEXT accept;
  unsigned char block[512] = {};
  Requests() {
    accept.data = block;
    accept.size = sizeof(block);
  }
};

void BM_RudpConnect(benchmark::State& state) {
  RudpWorld world;
  const int listener = world.Bound();
  if (listener == -1 || fakeTcpListen(listener, 0) != 0) {
    state.SkipWithError("no listener");
    return;
  }
  SocketAddress name;
  fakeTcpGetSockName(listener, &name);
  Requests r;
  for (auto _ : state) {
    const int accepting = fakeTcpSocket(kFakeTcpRudp);
    const int client = world.Bound();
    if (!fakeTcpAcceptEx(listener, accepting, nullptr, &r.accept) ||
        !world.u()->connectEx(client, name, kFakeTcpConnectPacketSize, &r.connect) ||
        !world.Take(2)) {
      state.SkipWithError("connect failed");
      break;
    }
    fakeTcpCloseSocket(client, true);
    fakeTcpCloseSocket(accepting, true);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RudpConnect)->UseRealTime();

void BM_KernelTcpConnect(benchmark::State& state) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  socklen_t len = sizeof(a);
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  listen(listener, 64);
  for (auto _ : state) {
    const int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(c, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
      state.SkipWithError("connect failed");
      close(c);
      break;
    }
    const int s = accept(listener, nullptr, nullptr);
    // Abortive on both sides, as the RUDP close is: no TIME_WAIT piles up.
    linger off{1, 0};
    setsockopt(c, SOL_SOCKET, SO_LINGER, &off, sizeof(off));
    close(s);
    close(c);
  }
  close(listener);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KernelTcpConnect)->UseRealTime();

void BM_EnetConnect(benchmark::State& state) {
  enet_initialize();
  ENetAddress address{};
  enet_address_set_host(&address, "127.0.0.1");
  address.port = 0;
  ENetHost* server = enet_host_create(&address, 64, 1, 0, 0);
  ENetHost* client = enet_host_create(nullptr, 1, 1, 0, 0);
  if (!server || !client || server->address.port == 0) {
    state.SkipWithError("no ENet hosts");
  } else {
    ENetAddress to{};
    enet_address_set_host(&to, "127.0.0.1");
    to.port = server->address.port;
    for (auto _ : state) {
      ENetPeer* peer = enet_host_connect(client, &to, 1, 0);
      ENetPeer* accepted = nullptr;
      bool connected = false;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      ENetEvent e;
      while ((!connected || !accepted) && std::chrono::steady_clock::now() < deadline) {
        while (enet_host_service(server, &e, 0) > 0) {
          if (e.type == ENET_EVENT_TYPE_CONNECT) accepted = e.peer;
        }
        while (enet_host_service(client, &e, 0) > 0) {
          if (e.type == ENET_EVENT_TYPE_CONNECT) connected = true;
        }
      }
      if (!connected || !accepted) {
        state.SkipWithError("ENet connect timed out");
        break;
      }
      enet_peer_reset(peer);
      enet_peer_reset(accepted);
    }
  }
  if (client) enet_host_destroy(client);
  if (server) enet_host_destroy(server);
  enet_deinitialize();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnetConnect)->UseRealTime();

void BM_RudpIdleConnections(benchmark::State& state) {
  RudpWorld world;
  const int listener = world.Bound();
  if (listener == -1 || fakeTcpListen(listener, 0) != 0) {
    state.SkipWithError("no listener");
    return;
  }
  SocketAddress name;
  fakeTcpGetSockName(listener, &name);
  std::vector<std::unique_ptr<Requests>> requests;
  std::vector<int> sockets;
  for (int i = 0; i < 511; ++i) {
    requests.push_back(std::make_unique<Requests>());
    const int accepting = fakeTcpSocket(kFakeTcpRudp);
    const int client = world.Bound();
    if (accepting == -1 || client == -1 ||
        !fakeTcpAcceptEx(listener, accepting, nullptr, &requests.back()->accept) ||
        !world.u()->connectEx(client, name, kFakeTcpConnectPacketSize,
                              &requests.back()->connect) ||
        !world.Take(2)) {
      state.SkipWithError("set-up failed");
      return;
    }
    sockets.push_back(accepting);
    sockets.push_back(client);
  }
  double cpu = 0;
  double wall = 0;
  for (auto _ : state) {
    const double c0 = CpuSeconds();
    const auto w0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    cpu += CpuSeconds() - c0;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
  }
  state.counters["sockets"] = static_cast<double>(sockets.size());
  state.counters["cpu_ms_per_s"] = wall > 0 ? cpu * 1000.0 / wall : 0;
  for (int s : sockets) fakeTcpCloseSocket(s, true);
  fakeTcpCloseSocket(listener, true);
}
BENCHMARK(BM_RudpIdleConnections)->Iterations(duvbench::Amount(3, 1))->UseRealTime()->Unit(benchmark::kMillisecond);


// ---- streams ----

lossylink::LinkModel LossOf(benchmark::State& state) {
  lossylink::LinkModel m;
  m.loss = static_cast<double>(state.range(0)) / 100.0;
  return m;
}

// Moves `total` bytes from one established socket to another; `idle` runs when nothing
// moved. False when a request failed.
bool RudpStream(IoECompletionQueue* queue, int from, int to, size_t total,
                const std::function<void()>& idle) {
  constexpr size_t kChunk = 16384;
  static const std::vector<unsigned char> block(kChunk, 'r');
  std::vector<unsigned char> receive(65536);
  std::vector<_PER_IO_CONTEXT> sends(4);
  _PER_IO_CONTEXT recv;
  recv.data = receive.data();
  recv.size = static_cast<int>(receive.size());
  size_t queued = 0, got = 0;
  int free = 4;
  auto post = [&] {
    for (auto& ctx : sends) {
      if (free == 0 || queued >= total) break;
      if (ctx.operation == 1) continue;
      ctx.operation = 1;
      ctx.data = const_cast<unsigned char*>(block.data());
      ctx.size = static_cast<int>(std::min(kChunk, total - queued));
      queued += static_cast<size_t>(ctx.size);
      --free;
      if (fakeTcpWSASend(from, nullptr, 0, &ctx) != 0) return false;
    }
    return true;
  };
  if (!post() || fakeTcpWSARecv(to, nullptr, nullptr, &recv) != 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (got < total) {
    bool moved = false;
    for (auto& [kind, item] : DrainQueue(queue)) {
      if ((item->word >> 32) != 0) return false;
      auto* ctx = item->record ? item->record->overlapped : nullptr;
      if (kind == kIoECompletionSend && ctx) {
        ctx->operation = 0;
        ++free;
        moved = true;
      } else if (kind == kIoECompletionRecv) {
        got += static_cast<size_t>(static_cast<EXERECVINFO*>(item->record)->bytes);
        moved = true;
        if (got < total && fakeTcpWSARecv(to, nullptr, nullptr, &recv) != 0) return false;
      }
    }
    if (!post()) return false;
    if (!moved) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      idle();
    }
  }
  return true;
}

// Two carrier-bound sockets (port 7000 on both carriers), connected: b listens, a connects.
struct CarrierSockets {
  int a = -1, b = -1, accepted = -1;
  Requests requests;
  bool Open(RudpWorld& world, IoSession* carrierA, IoESender* toB, IoSession* carrierB,
            IoESender* toA, const SocketAddress& peerOfA, const std::function<void()>& idle) {
    a = fakeTcpSocket(kFakeTcpRudp);
    b = fakeTcpSocket(kFakeTcpRudp);
    accepted = fakeTcpSocket(kFakeTcpRudp);
    if (fakeTcpBind(a, carrierA, 7000, toB, 0) != 0 || fakeTcpBind(b, carrierB, 7000, toA, 0) != 0)
      return false;
    world.u()->AssociateQueue(a, &world.queue, static_cast<uint32_t>(a), 0);
    world.u()->AssociateQueue(b, &world.queue, static_cast<uint32_t>(b), 0);
    if (fakeTcpListen(b, 0) != 0 || !fakeTcpAcceptEx(b, accepted, nullptr, &requests.accept) ||
        !world.u()->connectEx(a, peerOfA, kFakeTcpConnectPacketSize, &requests.connect))
      return false;
    int done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (done < 2 && std::chrono::steady_clock::now() < deadline) {
      for (auto& [kind, item] : DrainQueue(&world.queue)) {
        if ((item->word >> 32) != 0) return false;
        ++done;
      }
      idle();
    }
    world.u()->AssociateQueue(accepted, &world.queue, static_cast<uint32_t>(accepted), 0);
    return done == 2;
  }
  // Closes the sockets and waits until the carrier thread has sent the resets they left,
  // so the carriers they were bound to may go.
  void Close() {
    for (int s : {a, accepted, b}) fakeTcpCloseSocket(s, true);
    while (!CallBackThread::IdleNow()) std::this_thread::yield();
  }
};

// Two carriers joined by the in-process lossy link on the real clock (a is 10.0.0.1, b is
// 10.0.0.2), and the sockets bound to them.
class LossyPair {
 public:
  LossyPair(RudpWorld& world, const lossylink::LinkModel& model)
      : world_(world),
        idA_(world.shared(), kFakeTcpRudp),
        idB_(world.shared(), kFakeTcpRudp),
        toB_(model, 11, Now, {kFakeTcpRudp, idB_.session(), Storage("10.0.0.1")}),
        toA_(model, 12, Now, {kFakeTcpRudp, idA_.session(), Storage("10.0.0.2")}) {}
  ~LossyPair() { world_.StopLayer(); }  // before the links go

  static sockaddr_storage Storage(const char* ip) {
    sockaddr_storage s{};
    SocketAddress(ip, 7000).ToSockAddrStorage(&s);
    return s;
  }
  // Passes on what is due; naps when nothing was.
  void Pump() {
    if (toB_.DeliverDue() + toA_.DeliverDue() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  bool Open(CarrierSockets& sockets) {
    return sockets.Open(world_, idA_.session(), &toB_, idB_.session(), &toA_, SocketAddress("10.0.0.2", 7000),
                        [this] { Pump(); });
  }
  IoSession* carrierA() { return idA_.session(); }

 private:
  static int64_t Now() { return static_cast<int64_t>(SystemTimeNanos() / 1000000); }

  RudpWorld& world_;
  UdpCarrier idA_, idB_;  // their ids name the carriers
  lossylink::LossyCarrier toB_, toA_;
};

void BM_RudpStreamLossyLink(benchmark::State& state) {
  const auto bytes = static_cast<size_t>(state.range(1));
  RudpWorld world;
  LossyPair link(world, LossOf(state));
  double cpu = 0;
  for (auto _ : state) {
    CarrierSockets sockets;
    if (!link.Open(sockets)) {
      state.SkipWithError("no connection");
      break;
    }
    const double c0 = CpuSeconds();
    const bool ok = RudpStream(&world.queue, sockets.a, sockets.accepted, bytes, [&] { link.Pump(); });
    cpu += CpuSeconds() - c0;
    sockets.Close();
    if (!ok) {
      state.SkipWithError("stream failed");
      break;
    }
  }
  benchutil::ReportBytes(state, bytes, cpu);
}

void BM_RudpStreamUdpRelay(benchmark::State& state) {
  const auto bytes = static_cast<size_t>(state.range(1));
  RudpWorld world;
  double cpu = 0;
  for (auto _ : state) {
    UdpCarrier a(world.shared(), kFakeTcpRudp), b(world.shared(), kFakeTcpRudp);
    lossylink::LossyUdpRelay relay(LossOf(state), 21, b.port());
    a.set_target(relay.front_port());
    b.set_target(relay.back_port());
    auto nap = [] { std::this_thread::sleep_for(std::chrono::microseconds(200)); };
    CarrierSockets sockets;
    if (!sockets.Open(world, a.session(), &a, b.session(), &b,
                      SocketAddress("127.0.0.1", relay.front_port()), nap)) {
      state.SkipWithError("no connection");
      break;
    }
    const double c0 = CpuSeconds();
    const bool ok = RudpStream(&world.queue, sockets.a, sockets.accepted, bytes, nap);
    cpu += CpuSeconds() - c0;
    sockets.Close();
    relay.Stop();
    if (!ok) {
      state.SkipWithError("stream failed");
      break;
    }
  }
  benchutil::ReportBytes(state, bytes, cpu);
}

// Reliable ENet packets of `kPacket` bytes through the relay, at most 64 unacknowledged.
void EnetStream(benchmark::State& state, size_t kPacket) {
  const auto bytes = static_cast<size_t>(state.range(1));
  enet_initialize();
  double cpu = 0;
  std::vector<unsigned char> block(kPacket, 'e');
  for (auto _ : state) {
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    ENetHost* server = enet_host_create(&address, 4, 1, 0, 0);
    ENetHost* client = enet_host_create(nullptr, 1, 1, 0, 0);
    if (!server || !client) {
      state.SkipWithError("no ENet hosts");
      break;
    }
    lossylink::LossyUdpRelay relay(LossOf(state), 31, server->address.port);
    ENetAddress to{};
    enet_address_set_host(&to, "127.0.0.1");
    to.port = relay.front_port();
    ENetPeer* peer = enet_host_connect(client, &to, 1, 0);
    const double c0 = CpuSeconds();
    size_t sent = 0, got = 0;
    bool connected = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    ENetEvent e;
    while (got < bytes && std::chrono::steady_clock::now() < deadline) {
      while (connected && sent < bytes && sent - got < 64 * kPacket) {
        const size_t n = std::min(kPacket, bytes - sent);
        enet_peer_send(peer, 0, enet_packet_create(block.data(), n, ENET_PACKET_FLAG_RELIABLE));
        sent += n;
      }
      bool moved = false;
      while (enet_host_service(client, &e, 0) > 0) {
        moved = true;
        if (e.type == ENET_EVENT_TYPE_CONNECT) connected = true;
        if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
      }
      while (enet_host_service(server, &e, 0) > 0) {
        moved = true;
        if (e.type == ENET_EVENT_TYPE_RECEIVE) {
          got += e.packet->dataLength;
          enet_packet_destroy(e.packet);
        }
      }
      // As the RUDP side is served: at once when a datagram arrives, else on a 1 ms tick.
      if (!moved) {
        pollfd ready[2] = {{client->socket, POLLIN, 0}, {server->socket, POLLIN, 0}};
        poll(ready, 2, 1);
      }
    }
    cpu += CpuSeconds() - c0;
    enet_host_destroy(client);
    enet_host_destroy(server);
    relay.Stop();
    if (got < bytes) {
      state.SkipWithError("ENet stream timed out");
      break;
    }
  }
  enet_deinitialize();
  benchutil::ReportBytes(state, bytes, cpu);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (bytes / kPacket)));
}

void BM_EnetStreamUdpRelay(benchmark::State& state) { EnetStream(state, 16384); }

// Beside the SG-RUDP message benchmark: packets of range(2) bytes.
void BM_EnetMessagesUdpRelay(benchmark::State& state) {
  EnetStream(state, static_cast<size_t>(state.range(2)));
}

void BM_UdtStreamUdpRelay(benchmark::State& state) {
  const auto bytes = static_cast<size_t>(state.range(1));
  UDT::startup();
  double cpu = 0;
  for (auto _ : state) {
    UDTSOCKET listener = UDT::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof(addr);
    if (UDT::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == UDT::ERROR ||
        UDT::listen(listener, 1) == UDT::ERROR ||
        UDT::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == UDT::ERROR) {
      state.SkipWithError("no UDT listener");
      UDT::close(listener);
      break;
    }
    lossylink::LossyUdpRelay relay(LossOf(state), 41, ntohs(addr.sin_port));
    UDTSOCKET writer = UDT::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = addr;
    to.sin_port = htons(relay.front_port());
    const double c0 = CpuSeconds();
    std::thread connecting([&] { UDT::connect(writer, reinterpret_cast<sockaddr*>(&to), sizeof(to)); });
    UDTSOCKET reader = UDT::accept(listener, nullptr, nullptr);
    connecting.join();
    std::thread sending([&] {
      std::vector<char> block(65536, 'u');
      size_t sent = 0;
      while (sent < bytes) {
        const int n = UDT::send(writer, block.data(), static_cast<int>(std::min(block.size(), bytes - sent)), 0);
        if (n == UDT::ERROR) return;
        sent += static_cast<size_t>(n);
      }
    });
    std::vector<char> buffer(65536);
    size_t got = 0;
    while (got < bytes) {
      const int n = UDT::recv(reader, buffer.data(), static_cast<int>(buffer.size()), 0);
      if (n == UDT::ERROR) break;
      got += static_cast<size_t>(n);
    }
    sending.join();
    cpu += CpuSeconds() - c0;
    UDT::close(reader);
    UDT::close(writer);
    UDT::close(listener);
    relay.Stop();
    if (got < bytes) {
      state.SkipWithError("UDT stream broke");
      break;
    }
  }
  UDT::cleanup();
  benchutil::ReportBytes(state, bytes, cpu);
}

// Loss in percent, bytes: as the kernel TCP benchmark's sizes.
void StreamArgs(benchmark::internal::Benchmark* b) {
  b->Args({0, duvbench::Amount(8 << 20, 256 << 10)})->Args({1, duvbench::Amount(8 << 20, 256 << 10)})->Args({5, duvbench::Amount(1 << 20, 64 << 10)})->Args({10, duvbench::Amount(1 << 20, 64 << 10)});
  b->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}
// ---- held segments ----

// A peer sending one-byte segments, each with a gap before it: all are held out of order
// and each arrival is answered with a selective acknowledgement. The cost of one arrival
// must not grow with how many are already held (a window holds up to 32 Ki of them).
// Reported as arrivals per second.
void BM_RudpHeldSegments(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  constexpr uint32_t kIsn = 0x10000;  // both sides: their data starts known
  RudpSetSequenceSource([] { return kIsn; });
  {
    RudpWorld world;
    LossyPair link(world, lossylink::LinkModel{});
    const sockaddr_storage fromB = LossyPair::Storage("10.0.0.2");
    for (auto _ : state) {
      state.PauseTiming();
      CarrierSockets sockets;
      if (!link.Open(sockets)) {
        state.SkipWithError("no connection");
        break;
      }
      std::vector<RudpBytes> segments;
      for (uint32_t i = 0; i < count; ++i) {
        RudpHeader h;
        h.flags = kRudpAck;
        h.window = 64;
        h.sender = static_cast<uint32_t>(sockets.accepted);
        h.receiver = static_cast<uint32_t>(sockets.a);
        h.sequence = kIsn + kRudpSynSequenceSpan + 2 * (i + 1);
        h.ack = kIsn + kRudpSynSequenceSpan;
        const uint8_t byte = 'h';
        segments.push_back(BuildRudpData(h, &byte, 1));
      }
      state.ResumeTiming();
      for (const RudpBytes& segment : segments) {
        fakeTcpOnReceiveFrom(kFakeTcpRudp, link.carrierA(), segment.data(), static_cast<int>(segment.size()), &fromB);
      }
      const bool idle = fakeTcpWaitIdle(600000);
      state.PauseTiming();
      sockets.Close();
      state.ResumeTiming();
      if (!idle) {
        state.SkipWithError("the arrivals were not taken");
        break;
      }
    }
  }
  RudpSetSequenceSource({});
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

BENCHMARK(BM_RudpHeldSegments)->Arg(1000)->Arg(8000)->Arg(30000)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RudpStreamLossyLink)->Apply(StreamArgs);
BENCHMARK(BM_RudpStreamUdpRelay)->Apply(StreamArgs);
BENCHMARK(BM_EnetStreamUdpRelay)->Apply(StreamArgs);
BENCHMARK(BM_UdtStreamUdpRelay)->Apply(StreamArgs);
BENCHMARK(BM_EnetMessagesUdpRelay)
    ->ArgsProduct({{0, 1, 5, 10}, {duvbench::Amount(1 << 20, 64 << 10)}, {1024, 16384}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace duv

// RUDP connection set-up against the kernel's and ENet's, from the runs' rates.
void PrintRudpRatios(const std::map<std::string, double>& rates) {
  auto find = [&rates](const std::string& prefix) { return duv::benchutil::RateOf(rates, prefix); };
  const double rudp = find("BM_RudpConnect");
  for (const char* other : {"BM_KernelTcpConnect", "BM_EnetConnect"}) {
    const double o = find(other);
    if (rudp > 0 && o > 0) std::printf("RUDP connects / %s: %.3f\n", other + 3, rudp / o);
  }
  // Streams, by loss: each RUDP path against the others moving as many bytes.
  for (const char* args : {"0/8388608", "1/8388608", "5/1048576", "10/1048576"}) {
    const std::string a = args;
    const std::string size = a.substr(a.find('/') + 1);
    const double kernel = find("BM_KernelTcpLoopback/" + size);
    const double enet = find("BM_EnetStreamUdpRelay/" + a);
    const double udt = find("BM_UdtStreamUdpRelay/" + a);
    for (const char* path : {"BM_RudpStreamLossyLink/", "BM_RudpStreamUdpRelay/"}) {
      const double r = find(path + a);
      if (r <= 0) continue;
      std::printf("%s%s: / kernel TCP %.4f, / ENet %.3f, / UDT %.3f\n", path + 3, args,
                  kernel > 0 ? r / kernel : 0.0, enet > 0 ? r / enet : 0.0, udt > 0 ? r / udt : 0.0);
    }
  }
}
