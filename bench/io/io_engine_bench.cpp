// UDP echo of 64-byte datagrams: the engine in each delivery mode beside libuv and a
// plain poll() loop doing the same work. On every side the benchmark's thread sends
// with sendto (the engine's SendTo does so on the caller's thread) and a loop thread
// of the library receives the echoes and hands the count to the benchmark's thread
// through the same waiter (mutex and condition variable), as the engine's select
// thread does for its handler in mode 0; modes 1 and 2 add the engine's hop to its
// user thread or to the main loop, where the slot re-arms the receive from that
// thread. Every mode is printed beside libuv. Arg window 1: one datagram in flight
// (round trip); 16: sixteen in flight (datagrams per second). One unpaired floor row:
// the poll loop on the benchmark's own thread, no hand-over at all.
//
// Loop thread CPU per datagram (counter loop_cpu_us, from the kernel's run time of
// that one thread, read before and after the timed loop): the engine's select thread
// in modes 1 and 2, with a handler that re-arms at once and one that sleeps 300 us
// first (the "Late" families), beside libuv doing the same: its receive callback
// stops receiving and hands the datagram to a worker thread (beside mode 1) or to the
// main loop this thread pumps (beside mode 2), whose task sleeps as long, then has the
// loop start receiving again through a uv_async_t. So on both sides one datagram is
// read per re-arm, and the re-arm comes from another thread.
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
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "bench/common/bench_compare.h"
#include "bench/common/thread_stats.h"
#include "engine/base/duv_sigslot.h"
#include "engine/io/io_engine.h"
#include "engine/io/io_engine_impl.h"
#include "engine/io/io_network_status.h"
#include "engine/io/io_select_impl.h"
#include "platform/runloop/main_loop.h"

namespace {

using namespace std::chrono_literals;

constexpr int kPayload = 64;
// How long a late handler takes before it asks for the next datagram.
constexpr auto kLateRearm = 300us;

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

// Reads a thread's CPU time around the timed loop and reports it per datagram as the
// counter loop_cpu_us.
class LoopCpu {
 public:
  explicit LoopCpu(pid_t tid) : tid_(tid), start_(duvbench::ThreadSchedStat(tid).ran_ns) {}
  void Report(benchmark::State& state, uint64_t datagrams) const {
    const int64_t end = duvbench::ThreadSchedStat(tid_).ran_ns;
    if (start_ < 0 || end < 0 || datagrams == 0) {
      state.SkipWithError("loop thread CPU time unreadable");
      return;
    }
    state.counters["loop_cpu_us"] =
        static_cast<double>(end - start_) / 1e3 / static_cast<double>(datagrams);
  }

 private:
  pid_t tid_;
  int64_t start_;
};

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

// Counts the echoes that a loop thread received; the benchmark's thread waits on it.
class Waiter {
 public:
  void Add(uint64_t n) {
    {
      std::lock_guard<std::mutex> g(mu_);
      received_ += n;
    }
    cv_.notify_one();
  }
  // Waits for the total to reach `count`; false after a second without it.
  bool WaitFor(uint64_t count) {
    std::unique_lock<std::mutex> g(mu_);
    return cv_.wait_for(g, 1s, [&] { return received_ >= count; });
  }
  uint64_t Received() {
    std::lock_guard<std::mutex> g(mu_);
    return received_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t received_ = 0;
};

// Counts the replies that reach its SignalReceiveFrom slot and asks for the next,
// `rearmAfter` later (slept on the slot's thread).
class EchoHandler : public duv::IoHandler, public sigslot::has_slots<> {
 public:
  explicit EchoHandler(std::chrono::microseconds rearmAfter) : rearmAfter_(rearmAfter) {}
  bool OnAttach(duv::IoEngine*, duv::IoHandlerSignals* s, int id) override {
    id_ = id;
    s->SignalReceiveFrom.connect(this, &EchoHandler::OnReceiveFrom);
    return true;
  }
  void OnDetach(duv::IoHandlerSignals*) override { disconnect_all(); }
  void OnReceiveFrom(int, duv::IoSession* s, unsigned char*, int, const sockaddr_storage*) {
    if (rearmAfter_.count() > 0) std::this_thread::sleep_for(rearmAfter_);
    s->PostReceive(1);
    waiter.Add(1);
  }
  // Waits for the total to reach `count`; mode 2 delivers on the main loop, which this
  // thread then runs.
  bool WaitFor(uint64_t count, bool pumpMain) {
    if (pumpMain) {
      return platform::MainLoop::shared().runUntil([&] { return waiter.Received() >= count; }, 1s);
    }
    return waiter.WaitFor(count);
  }
  int id() const { return id_; }
  Waiter waiter;

 private:
  const std::chrono::microseconds rearmAfter_;
  int id_ = -1;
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

void EngineUdpEcho(benchmark::State& state, int mode,
                   std::chrono::microseconds rearmAfter = 0us) {
  const auto window = static_cast<uint64_t>(state.range(0));
  EchoPeer peer;
  duv::IoEngine* engine = duv::IoEngine::Create();
  duv::IoEngineImpl::From(engine)->SetInterfaceSource(std::make_unique<WiredSource>(), false);
  duv::IoEBase* base = duv::IoEBase::GetInterface(engine);
  duv::IoESelectModel* select = duv::IoESelectModel::GetInterface(engine);
  base->Init(true);
  EchoHandler handler(rearmAfter);
  base->RegisterHandler(&handler, mode);
  duv::IoSession* session =
      select->CreateIoSession("127.0.0.1", 0, handler.id(), static_cast<unsigned char>(0), SOCK_DGRAM, 0);
  session->Listen(10);
  // The session started the select thread.
  const LoopCpu cpu(duvbench::FindThread("IoSocketSessionManager:Select"));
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
  cpu.Report(state, expected);
  // Per datagram: how often the select thread waited awake for the handler, and in
  // vain; its passes, and the polls that an interest added from another thread woke;
  // the polls that kept watching the handler's unarmed socket, and those of them that
  // its re-arm came in (no wake-up needed); the polls that parked it unwatched, as
  // datagrams waited for it, and those its re-arm woke; and the re-armed parks of
  // both kinds whose datagram was read in the pass their poll ended.
  duv::IoESelectSessionManager* manager = duv::IoEngineImpl::From(engine)->SelectManager();
  const auto waits = manager->InterestWaits();
  const auto parks = manager->Parks();
  const auto perDatagram = [&](uint64_t n) {
    return static_cast<double>(n) / static_cast<double>(expected);
  };
  state.counters["waited"] = perDatagram(waits.waited);
  state.counters["ran_out"] = perDatagram(waits.ranOut);
  state.counters["passes"] = perDatagram(manager->PassCount());
  state.counters["wake_ups"] = perDatagram(manager->WakeUpsSent());
  state.counters["parked"] = perDatagram(parks.parked);
  state.counters["parked_rearms"] = perDatagram(parks.rearmed);
  state.counters["parked_waiting"] = perDatagram(parks.parkedWaiting);
  state.counters["waiting_rearms"] = perDatagram(parks.waitingRearmed);
  state.counters["parked_reads"] = perDatagram(parks.readInPass);
  state.SetItemsProcessed(static_cast<int64_t>(handler.waiter.Received()));
  base->CloseSession(session);
  base->UnregisterHandler(static_cast<short>(handler.id()));
  base->Terminate();
  select->Release();
  base->Release();
  duv::IoEngine::Delete(engine);
}

int BoundSocket() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local = Loopback(0);
  bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

// The sending half shared by the loops below: `window` datagrams from this thread,
// then a wait for their echoes.
template <typename Wait>
void SendAndWait(benchmark::State& state, int fd, uint16_t peer_port, Wait wait) {
  const auto window = static_cast<uint64_t>(state.range(0));
  const sockaddr_in dest = Loopback(peer_port);
  char payload[kPayload] = {};
  uint64_t expected = 0;
  for (auto _ : state) {
    for (uint64_t i = 0; i < window; ++i)
      sendto(fd, payload, kPayload, 0, reinterpret_cast<const sockaddr*>(&dest), sizeof(dest));
    expected += window;
    if (!wait(expected)) {
      state.SkipWithError("datagrams lost");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(expected));
}

// A poll() loop on a thread of its own reading every datagram that is ready.
void BM_PollUdpEcho(benchmark::State& state) {
  EchoPeer peer;
  const int fd = BoundSocket();
  Waiter waiter;
  std::atomic<bool> stop{false};
  std::thread loop([&] {
    char buf[4096];
    while (!stop.load()) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      uint64_t got = 0;
      while (recv(fd, buf, sizeof(buf), 0) >= 0) ++got;
      if (got) waiter.Add(got);
    }
  });
  SendAndWait(state, fd, peer.port(), [&](uint64_t n) { return waiter.WaitFor(n); });
  stop = true;
  loop.join();
  close(fd);
}

// The floor: the same poll() loop run by the benchmark's thread between its sends.
void BM_PollUdpEchoSameThread(benchmark::State& state) {
  EchoPeer peer;
  const int fd = BoundSocket();
  uint64_t received = 0;
  char buf[4096];
  SendAndWait(state, fd, peer.port(), [&](uint64_t n) {
    while (received < n) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) return false;
      while (recv(fd, buf, sizeof(buf), 0) >= 0) ++received;
    }
    return true;
  });
  close(fd);
}

struct UvEcho {
  uv_loop_t loop;
  uv_udp_t udp;
  uv_async_t stop;
  Waiter* waiter = nullptr;
  char buf[4096];
};

// libuv's loop on a thread of its own; its receive callback counts each echo.
void BM_LibuvUdpEcho(benchmark::State& state) {
  EchoPeer peer;
  UvEcho uv;
  Waiter waiter;
  uv.waiter = &waiter;
  uv_loop_init(&uv.loop);
  uv_udp_init(&uv.loop, &uv.udp);
  uv.udp.data = &uv;
  uv.stop.data = &uv;
  const sockaddr_in local = Loopback(0);
  uv_udp_bind(&uv.udp, reinterpret_cast<const sockaddr*>(&local), 0);
  uv_udp_recv_start(
      &uv.udp,
      [](uv_handle_t* h, size_t, uv_buf_t* b) {
        auto* self = static_cast<UvEcho*>(h->data);
        *b = uv_buf_init(self->buf, sizeof(self->buf));
      },
      [](uv_udp_t* h, ssize_t n, const uv_buf_t*, const sockaddr* addr, unsigned) {
        if (n >= 0 && addr) static_cast<UvEcho*>(h->data)->waiter->Add(1);
      });
  uv_async_init(&uv.loop, &uv.stop, [](uv_async_t* a) {
    auto* self = static_cast<UvEcho*>(a->data);
    uv_udp_recv_stop(&self->udp);
    uv_close(reinterpret_cast<uv_handle_t*>(&self->udp), nullptr);
    uv_close(reinterpret_cast<uv_handle_t*>(&self->stop), nullptr);
  });
  uv_os_fd_t fd = -1;
  uv_fileno(reinterpret_cast<const uv_handle_t*>(&uv.udp), &fd);
  std::thread loop([&] { uv_run(&uv.loop, UV_RUN_DEFAULT); });
  SendAndWait(state, fd, peer.port(), [&](uint64_t n) { return waiter.WaitFor(n); });
  uv_async_send(&uv.stop);
  loop.join();
  uv_loop_close(&uv.loop);
}

// Runs hand-overs on a thread of its own, one after the other.
class Worker {
 public:
  Worker() : thread_([this] { Run(); }) {}
  ~Worker() {
    {
      std::lock_guard<std::mutex> g(mu_);
      stop_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  void Post(std::function<void()> fn) {
    {
      std::lock_guard<std::mutex> g(mu_);
      tasks_.push_back(std::move(fn));
    }
    cv_.notify_one();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> g(mu_);
    for (;;) {
      cv_.wait(g, [&] { return stop_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      auto fn = std::move(tasks_.front());
      tasks_.pop_front();
      g.unlock();
      fn();
      g.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool stop_ = false;
  std::thread thread_;
};

struct UvRearm {
  uv_loop_t loop;
  uv_udp_t udp;
  uv_async_t rearm;
  uv_async_t stop;
  // On the loop thread, after each datagram, with receiving stopped.
  std::function<void()> handOver;
  char buf[4096];
};

void UvAlloc(uv_handle_t* h, size_t, uv_buf_t* b) {
  auto* self = static_cast<UvRearm*>(h->data);
  *b = uv_buf_init(self->buf, sizeof(self->buf));
}

void UvReceive(uv_udp_t* h, ssize_t n, const uv_buf_t*, const sockaddr* addr, unsigned) {
  if (n < 0 || !addr) return;
  uv_udp_recv_stop(h);
  static_cast<UvRearm*>(h->data)->handOver();
}

// libuv's loop on a thread of its own, reading one datagram per re-arm: the handler,
// on a worker (onMainLoop false) or on the main loop this thread pumps, sleeps
// `rearmAfter`, asks the loop to receive again and counts the echo.
void LibuvRearm(benchmark::State& state, bool onMainLoop, std::chrono::microseconds rearmAfter) {
  EchoPeer peer;
  Waiter waiter;
  std::optional<Worker> worker(std::in_place);
  auto& main = platform::MainLoop::shared();
  UvRearm uv;
  uv_loop_init(&uv.loop);
  uv_udp_init(&uv.loop, &uv.udp);
  uv.udp.data = &uv;
  uv.rearm.data = &uv;
  uv.stop.data = &uv;
  const sockaddr_in local = Loopback(0);
  uv_udp_bind(&uv.udp, reinterpret_cast<const sockaddr*>(&local), 0);
  uv_async_init(&uv.loop, &uv.rearm, [](uv_async_t* a) {
    uv_udp_recv_start(&static_cast<UvRearm*>(a->data)->udp, UvAlloc, UvReceive);
  });
  uv_async_init(&uv.loop, &uv.stop, [](uv_async_t* a) {
    auto* self = static_cast<UvRearm*>(a->data);
    uv_udp_recv_stop(&self->udp);
    uv_close(reinterpret_cast<uv_handle_t*>(&self->udp), nullptr);
    uv_close(reinterpret_cast<uv_handle_t*>(&self->rearm), nullptr);
    uv_close(reinterpret_cast<uv_handle_t*>(&self->stop), nullptr);
  });
  const auto handle = [&uv, &waiter, rearmAfter] {
    if (rearmAfter.count() > 0) std::this_thread::sleep_for(rearmAfter);
    uv_async_send(&uv.rearm);
    waiter.Add(1);
  };
  uv.handOver = [&] { onMainLoop ? main.post(handle) : worker->Post(handle); };
  uv_udp_recv_start(&uv.udp, UvAlloc, UvReceive);
  uv_os_fd_t fd = -1;
  uv_fileno(reinterpret_cast<const uv_handle_t*>(&uv.udp), &fd);
  std::atomic<pid_t> loopTid{-1};
  std::thread loop([&] {
    loopTid = gettid();
    uv_run(&uv.loop, UV_RUN_DEFAULT);
  });
  while (loopTid.load() < 0) std::this_thread::yield();
  const LoopCpu cpu(loopTid.load());
  const auto wait = [&](uint64_t n) {
    if (onMainLoop) return main.runUntil([&] { return waiter.Received() >= n; }, 1s);
    return waiter.WaitFor(n);
  };
  SendAndWait(state, fd, peer.port(), wait);
  cpu.Report(state, waiter.Received());
  // Hand-overs still queued run while the loop's handles are open.
  worker.reset();
  if (onMainLoop) main.runPending();
  uv_async_send(&uv.stop);
  loop.join();
  uv_loop_close(&uv.loop);
}

void BM_EngineUdpEchoMode0(benchmark::State& state) { EngineUdpEcho(state, 0); }
void BM_EngineUdpEchoMode1(benchmark::State& state) { EngineUdpEcho(state, 1); }
void BM_EngineUdpEchoMode2(benchmark::State& state) { EngineUdpEcho(state, 2); }
void BM_EngineUdpEchoMode1Late(benchmark::State& state) { EngineUdpEcho(state, 1, kLateRearm); }
void BM_EngineUdpEchoMode2Late(benchmark::State& state) { EngineUdpEcho(state, 2, kLateRearm); }
void BM_LibuvRearmOnWorker(benchmark::State& state) { LibuvRearm(state, false, 0us); }
void BM_LibuvRearmOnWorkerLate(benchmark::State& state) { LibuvRearm(state, false, kLateRearm); }
void BM_LibuvRearmOnMainLoop(benchmark::State& state) { LibuvRearm(state, true, 0us); }
void BM_LibuvRearmOnMainLoopLate(benchmark::State& state) { LibuvRearm(state, true, kLateRearm); }

void Windows(benchmark::internal::Benchmark* b) {
  b->ArgName("window")->Arg(1)->Arg(16)->UseRealTime();
}
BENCHMARK(BM_EngineUdpEchoMode0)->Apply(Windows);
BENCHMARK(BM_EngineUdpEchoMode1)->Apply(Windows);
BENCHMARK(BM_EngineUdpEchoMode2)->Apply(Windows);
BENCHMARK(BM_EngineUdpEchoMode1Late)->Apply(Windows);
BENCHMARK(BM_EngineUdpEchoMode2Late)->Apply(Windows);
BENCHMARK(BM_LibuvRearmOnWorker)->Apply(Windows);
BENCHMARK(BM_LibuvRearmOnWorkerLate)->Apply(Windows);
BENCHMARK(BM_LibuvRearmOnMainLoop)->Apply(Windows);
BENCHMARK(BM_LibuvRearmOnMainLoopLate)->Apply(Windows);
BENCHMARK(BM_LibuvUdpEcho)->Apply(Windows);
BENCHMARK(BM_PollUdpEcho)->Apply(Windows);
BENCHMARK(BM_PollUdpEchoSameThread)->Apply(Windows);

constexpr const char* kLibuvSide =
    "sendto here; uv_run on its own thread, its receive callback hands the count over";
constexpr const char* kPollSide =
    "sendto here; a poll() loop on its own thread reads, hands the count over";
DUV_BENCH_COMPARE("BM_EngineUdpEchoMode0", "BM_LibuvUdpEcho",
                  {"SendTo here; the select thread reads, its mode-0 slot re-arms and hands the count over",
                   kLibuvSide});
DUV_BENCH_COMPARE("BM_EngineUdpEchoMode1", "BM_LibuvUdpEcho",
                  {"as mode 0, the slot run on the handler's UserWorkThread, which re-arms",
                   kLibuvSide});
DUV_BENCH_COMPARE("BM_EngineUdpEchoMode2", "BM_LibuvUdpEcho",
                  {"as mode 0, the slot run on the main loop (this thread pumps it), which re-arms",
                   kLibuvSide});
// Loop thread CPU per datagram.
const duvbench::Figure kLoopCpu{"loop_cpu_us", true};
constexpr const char* kUvWorkerSide =
    "uv loop thread: recv callback stops receiving, a worker re-arms through uv_async_send";
constexpr const char* kUvMainSide =
    "uv loop thread: recv callback stops receiving, the main loop re-arms through uv_async_send";
constexpr const char* kLateNote = " (the handler sleeps 300 us before it re-arms)";
DUV_BENCH_COMPARE("BM_EngineUdpEchoMode1", "BM_LibuvRearmOnWorker",
                  {"select thread, mode 1: the UserWorkThread re-arms at once", kUvWorkerSide},
                  kLoopCpu);
DUV_BENCH_COMPARE("BM_EngineUdpEchoMode1Late", "BM_LibuvRearmOnWorkerLate",
                  {std::string("select thread, mode 1") + kLateNote,
                   std::string(kUvWorkerSide) + kLateNote},
                  kLoopCpu);
DUV_BENCH_COMPARE("BM_EngineUdpEchoMode2", "BM_LibuvRearmOnMainLoop",
                  {"select thread, mode 2: the main loop re-arms at once", kUvMainSide},
                  kLoopCpu);
DUV_BENCH_COMPARE("BM_EngineUdpEchoMode2Late", "BM_LibuvRearmOnMainLoopLate",
                  {std::string("select thread, mode 2") + kLateNote,
                   std::string(kUvMainSide) + kLateNote},
                  kLoopCpu);
// Ours against ours: what a late handler costs the select thread over a prompt one per
// datagram, in CPU time, in passes, and in polls that a re-arm's wake-up byte ended.
int LateBesidePrompt(int mode, const std::string& what, const duvbench::Figure& figure) {
  const std::string m = std::to_string(mode);
  return duvbench::Compare("BM_EngineUdpEchoMode" + m + "Late", "BM_EngineUdpEchoMode" + m,
                           {"select thread" + what + ", mode " + m + kLateNote,
                            "select thread" + what + ", mode " + m + ", re-armed at once"},
                           figure);
}
const duvbench::Figure kPasses{"passes", true};
const duvbench::Figure kWakeUps{"wake_ups", true};
[[maybe_unused]] const int kLateBesidePrompt[] = {
    LateBesidePrompt(1, "", kLoopCpu),          LateBesidePrompt(2, "", kLoopCpu),
    LateBesidePrompt(1, " passes", kPasses),    LateBesidePrompt(2, " passes", kPasses),
    LateBesidePrompt(1, " wake-ups", kWakeUps), LateBesidePrompt(2, " wake-ups", kWakeUps),
};
DUV_BENCH_COMPARE("BM_EngineUdpEchoMode0", "BM_PollUdpEcho",
                  {"SendTo here; the select thread reads, its mode-0 slot re-arms and hands the count over",
                   kPollSide});

}  // namespace

DUV_BENCH_MAIN();
