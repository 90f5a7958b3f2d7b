// RUDP connections beside kernel TCP and ENet over loopback, in one run.
// Set-up: one listener stays; each iteration opens one connection and waits until both
// ends report it (RUDP: a fresh socket bound to 127.0.0.1:0, probe, SYN, SYN-ACK, ACK,
// the connect and accept completions taken off the queue; kernel TCP: socket, blocking
// connect, accept; ENet: a connect serviced on both hosts until both see CONNECT), then
// closes both ends. Reported as connections per second (items_per_second).
// Idle: 511 established RUDP connections (1022 sockets and the listener fill the
// transport's table of 1024) ticking on the transport's 1 ms wheel with nothing to send
// but keep-alives; reported as process CPU milliseconds per second of wall time.
#include <benchmark/benchmark.h>

#include <enet/enet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/faketcp/io_faketcp_socket.h"
#include "engine/io/io_shared_data.h"
#include "engine/io/rudp/io_rudp_united.h"

namespace {

using namespace duv;

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

class NullCore : public IoECoreOperations {
 public:
  bool SendPdu(IoESessionManager*, IoSession*, OutBuffer*) override { return false; }
  void DropPduFragments(IoSession*) override {}
  void OnNetworkStatusChanged(int) override {}
};

class NullSink : public IoSessionSink {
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
    fakeTcpCleanup(&shared_);
    shared_.Stop();
  }
  std::shared_ptr<IoEFakeTcpUnited> u() { return fakeTcpGetInstance(kFakeTcpRudp); }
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
BENCHMARK(BM_RudpIdleConnections)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

// RUDP connection set-up against the kernel's and ENet's, from the runs' rates.
void PrintRudpRatios(const std::map<std::string, double>& rates) {
  auto find = [&rates](const std::string& prefix) -> double {
    for (const auto& [name, rate] : rates) {
      if (name.rfind(prefix, 0) == 0 && name.find("_stddev") == std::string::npos &&
          name.find("_cv") == std::string::npos)
        return rate;
    }
    return 0;
  };
  const double rudp = find("BM_RudpConnect");
  for (const char* other : {"BM_KernelTcpConnect", "BM_EnetConnect"}) {
    const double o = find(other);
    if (rudp > 0 && o > 0) std::printf("RUDP connects / %s: %.3f\n", other + 3, rudp / o);
  }
}
