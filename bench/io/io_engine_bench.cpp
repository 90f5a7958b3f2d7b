// UDP echo through the engine in each delivery mode, beside a plain poll()
// loop on the same kind of socket (the floor) and libuv. Arg 1: one datagram
// in flight (round trip); arg 16: sixteen in flight (datagrams per second).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <uv.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/base/duv_sigslot.h"
#include "engine/io/io_engine.h"
#include "engine/io/io_engine_impl.h"
#include "engine/io/io_network_status.h"
#include "platform/runloop/main_loop.h"

namespace {

using namespace std::chrono_literals;

constexpr int kPayload = 64;

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

uint16_t PortOf(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof(a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// Sends every datagram back to its sender, on a thread of its own.
class EchoPeer {
 public:
  EchoPeer() : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in a = Loopback(0);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    thread_ = std::thread([this] { Run(); });
  }
  ~EchoPeer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  uint16_t port() const { return PortOf(fd_); }

 private:
  void Run() {
    char buf[2048];
    while (!stop_.load()) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      sockaddr_storage from{};
      socklen_t len = sizeof(from);
      const ssize_t n = recvfrom(fd_, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n >= 0) sendto(fd_, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }

  int fd_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Counts the replies that reach its SignalReceiveFrom slot and asks for the next.
class EchoHandler : public duv::IoHandler, public sigslot::has_slots<> {
 public:
  bool OnAttach(duv::IoEngine*, duv::IoHandlerSignals* s, int id) override {
    id_ = id;
    s->SignalReceiveFrom.connect(this, &EchoHandler::OnReceiveFrom);
    return true;
  }
  void OnDetach(duv::IoHandlerSignals*) override { disconnect_all(); }
  void OnReceiveFrom(int, duv::IoSession* s, unsigned char*, int, const sockaddr_storage*) {
    s->PostReceive(1);
    {
      std::lock_guard<std::mutex> g(mu_);
      ++received_;
    }
    cv_.notify_one();
  }
  // Waits for the total to reach `count`; false after a second without progress.
  bool WaitFor(uint64_t count, bool pumpMain) {
    if (pumpMain) {
      return platform::MainLoop::shared().runUntil([&] { return Received() >= count; }, 1s);
    }
    std::unique_lock<std::mutex> g(mu_);
    return cv_.wait_for(g, 1s, [&] { return received_ >= count; });
  }
  uint64_t Received() {
    std::lock_guard<std::mutex> g(mu_);
    return received_;
  }
  int id() const { return id_; }

 private:
  int id_ = -1;
  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t received_ = 0;
};

class WiredSource : public duv::IoEInterfaceSource {
 public:
  std::vector<duv::IoEInterfaceInfo> Read() override {
    duv::IoEInterfaceInfo eth;
    eth.name = "eth0";
    eth.up = true;
    eth.ipv4 = {"127.0.0.2"};
    return {eth};
  }
};

void BM_EngineUdpEcho(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const auto window = static_cast<uint64_t>(state.range(1));
  EchoPeer peer;
  duv::IoEngine* engine = duv::IoEngine::Create();
  duv::IoEngineImpl::From(engine)->SetInterfaceSource(std::make_unique<WiredSource>(), false);
  duv::IoEBase* base = duv::IoEBase::GetInterface(engine);
  duv::IoESelectModel* select = duv::IoESelectModel::GetInterface(engine);
  base->Init(true);
  EchoHandler handler;
  base->RegisterHandler(&handler, mode);
  duv::IoSession* session =
      select->CreateIoSession("127.0.0.1", 0, handler.id(), static_cast<unsigned char>(0), SOCK_DGRAM, 0);
  session->Listen(10);
  sockaddr_storage to{};
  const sockaddr_in dest = Loopback(peer.port());
  std::memcpy(&to, &dest, sizeof(dest));
  const char payload[kPayload] = {};
  uint64_t expected = 0;
  for (auto _ : state) {
    for (uint64_t i = 0; i < window; ++i) session->SendTo(&to, payload, kPayload);
    expected += window;
    if (!handler.WaitFor(expected, mode == 2)) {
      state.SkipWithError("datagrams lost");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(handler.Received()));
  base->CloseSession(session);
  base->UnregisterHandler(static_cast<short>(handler.id()));
  base->Terminate();
  select->Release();
  base->Release();
  duv::IoEngine::Delete(engine);
}

void BM_PollUdpEcho(benchmark::State& state) {
  const auto window = static_cast<uint64_t>(state.range(1));
  EchoPeer peer;
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local = Loopback(0);
  bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  const sockaddr_in dest = Loopback(peer.port());
  char payload[kPayload] = {};
  char buf[4096];
  uint64_t received = 0;
  for (auto _ : state) {
    for (uint64_t i = 0; i < window; ++i)
      sendto(fd, payload, kPayload, 0, reinterpret_cast<const sockaddr*>(&dest), sizeof(dest));
    uint64_t got = 0;
    while (got < window) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) break;
      while (recv(fd, buf, sizeof(buf), 0) >= 0) ++got;
    }
    received += got;
    if (got < window) {
      state.SkipWithError("datagrams lost");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(received));
  close(fd);
}

struct UvEcho {
  uv_loop_t loop;
  uv_udp_t udp;
  uint64_t received = 0;
  char buf[4096];
};

void BM_LibuvUdpEcho(benchmark::State& state) {
  const auto window = static_cast<uint64_t>(state.range(1));
  EchoPeer peer;
  UvEcho uv;
  uv_loop_init(&uv.loop);
  uv_udp_init(&uv.loop, &uv.udp);
  uv.udp.data = &uv;
  const sockaddr_in local = Loopback(0);
  uv_udp_bind(&uv.udp, reinterpret_cast<const sockaddr*>(&local), 0);
  uv_udp_recv_start(
      &uv.udp,
      [](uv_handle_t* h, size_t, uv_buf_t* b) {
        auto* self = static_cast<UvEcho*>(h->data);
        *b = uv_buf_init(self->buf, sizeof(self->buf));
      },
      [](uv_udp_t* h, ssize_t n, const uv_buf_t*, const sockaddr* addr, unsigned) {
        if (n >= 0 && addr) ++static_cast<UvEcho*>(h->data)->received;
      });
  const sockaddr_in dest = Loopback(peer.port());
  char payload[kPayload] = {};
  uint64_t expected = 0;
  for (auto _ : state) {
    for (uint64_t i = 0; i < window; ++i) {
      uv_buf_t b = uv_buf_init(payload, kPayload);
      uv_udp_try_send(&uv.udp, &b, 1, reinterpret_cast<const sockaddr*>(&dest));
    }
    expected += window;
    const auto end = std::chrono::steady_clock::now() + 1s;
    while (uv.received < expected && std::chrono::steady_clock::now() < end) uv_run(&uv.loop, UV_RUN_ONCE);
    if (uv.received < expected) {
      state.SkipWithError("datagrams lost");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(uv.received));
  uv_udp_recv_stop(&uv.udp);
  uv_close(reinterpret_cast<uv_handle_t*>(&uv.udp), nullptr);
  uv_run(&uv.loop, UV_RUN_DEFAULT);
  uv_loop_close(&uv.loop);
}

// {mode, window}; the plain loops ignore the mode.
BENCHMARK(BM_EngineUdpEcho)->ArgNames({"mode", "window"})
    ->Args({0, 1})->Args({1, 1})->Args({2, 1})->Args({0, 16})->Args({1, 16})->Args({2, 16})
    ->UseRealTime();
BENCHMARK(BM_PollUdpEcho)->ArgNames({"mode", "window"})->Args({0, 1})->Args({0, 16})->UseRealTime();
BENCHMARK(BM_LibuvUdpEcho)->ArgNames({"mode", "window"})->Args({0, 1})->Args({0, 16})->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
