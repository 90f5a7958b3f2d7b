// P2P sessions between two engines ("a1" sends, "b1" receives) on loopback with the
// p2p-sim servers, in the same run as the transports they wrap:
// - united TCP: 1 and 50 sessions on the direct TCP path, every virtual stream inside the
//   one loopback TCP carrier of the pair, moving 64 MiB in all (split evenly), beside
//   kernel TCP with one loopback connection per stream moving as many bytes
//   (BM_KernelTcpStreams, 64 KiB writes);
// - the direct UDP path through the lossy relay at 0, 1, 5 and 10% loss each way, over
//   RUDP (third argument 1) and pseudo-TCP (2), 8 MiB at 0 and 1%, 1 MiB at 5 and 10%:
//   beside bare RUDP sockets (BM_RudpStreamUdpRelay) and pseudo-TCP sockets
//   (BM_PseudoTcpStackThroughRelay) through the same relay and kernel TCP over loopback
//   (BM_KernelTcpLoopback), moving the same bytes. a1 is given b1 at the relay's front,
//   b1 is given a1 at its back, so every datagram of the pair crosses the relay.
// Outside the timing: the servers, both engines, the path, the sessions connected and
// accepted, the 64 KiB send buffers filled (as kernel TCP's one buffer is). Timed: from
// the first send (the buffers queued all at once) until b1's handler holds every byte. Counters: bytes_per_second and cpu_ms_per_MB (the whole
// process: both engines, the servers and the relay).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/common/bench_compare.h"
#include "bench/transports/transport_bench_util.h"
#include "engine/base/duv_logging.h"
#include "engine/io/io_engine.h"
#include "engine/io/io_engine_impl.h"
#include "engine/io/p2p/io_p2p_model.h"
#include "engine/io/p2p/io_p2p_packet.h"
#include "engine/io/p2p/io_p2p_remote_user.h"
#include "engine/io/p2p/io_p2p_session_manager.h"
#include "tools/lossy-link/lossy_udp_relay.h"
#include "tools/p2p-sim/p2p_sim.h"

namespace duv {
namespace {
using benchutil::CpuSeconds;

constexpr unsigned short kPort = 7;

class NullObserver : public IoEP2PModel::Observer {
 public:
  void OnLocalNetInfoChanged(int, const sockaddr_storage*) override {}
  void OnConnectResult(int, const char*) override {}
  void OnDisconnected(int, const char*) override {}
};

// What both engines' sessions received and how many failed, with a wake-up for the
// benchmark thread when the expected bytes are in or a session failed (the waiter sleeps:
// its CPU would count in the figures). Thread-safe: mu_ guards the wake-up, the counters
// are atomic.
class Progress {
 public:
  void Received(int length) {
    if (received.fetch_add(length) + length >= expected_.load()) Wake();
  }
  void Failed() {
    ++errors;
    Wake();
  }
  // Waits up to `ms` until `total` bytes in all were received or a session failed; false
  // on the time-out.
  bool WaitFor(int64_t total, int ms) {
    std::unique_lock<std::mutex> g(mu_);
    expected_ = total;
    return done_.wait_for(g, std::chrono::milliseconds(ms),
                          [&] { return received.load() >= total || errors.load() > 0; });
  }

  std::atomic<int64_t> received{0};
  std::atomic<int> errors{0};

 private:
  void Wake() {
    std::lock_guard<std::mutex> g(mu_);
    done_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable done_;
  std::atomic<int64_t> expected_{INT64_MAX};
};

// Counts what its sessions receive and keeps asking for more; keeps the sessions it
// accepted and the connects that completed. Called on the engine's threads: mu_ guards
// the accepted sessions, the counters are atomic.
class P2PHandler : public IoHandler, public sigslot::has_slots<> {
 public:
  explicit P2PHandler(Progress* progress) : progress_(progress) {}
  bool OnAttach(IoEngine*, IoHandlerSignals* s, int idHandler) override {
    id = idHandler;
    s->SignalAcceptP2P.connect(this, &P2PHandler::OnAcceptP2P);
    s->SignalConnect.connect(this, &P2PHandler::OnConnect);
    s->SignalReceive.connect(this, &P2PHandler::OnReceive);
    s->SignalError.connect(this, &P2PHandler::OnError);
    return true;
  }
  void OnDetach(IoHandlerSignals*) override { disconnect_all(); }
  void OnAcceptP2P(int error, IoSession* s, const char*, unsigned short) {
    if (error != 0) return;
    {
      std::lock_guard<std::mutex> g(mu_);
      accepted_.push_back(s);
    }
    s->PostReceive(1);
  }
  void OnConnect(int error, IoSession*) {
    if (error != 0)
      progress_->Failed();
    else
      ++connects;
  }
  void OnReceive(int, IoSession* s, unsigned char, unsigned char, unsigned short, unsigned char*,
                 int& length, IOSESSIONCHANNEL) {
    progress_->Received(length);
    s->PostReceive(1);
  }
  void OnError(int, IoSession*) { progress_->Failed(); }
  std::vector<IoSession*> accepted() {
    std::lock_guard<std::mutex> g(mu_);
    return accepted_;
  }

  int id = -1;
  std::atomic<int> connects{0};

 private:
  Progress* const progress_;
  std::mutex mu_;
  std::vector<IoSession*> accepted_;
};

// One engine with the P2P facet; `handler` outlives it.
class Node {
 public:
  Node(const char* userName, P2PHandler* handler) : name(userName) {
    engine_ = IoEngine::Create();
    IoEngineImpl::From(engine_)->SetInterfaceSource(
        std::make_unique<benchutil::WiredInterface>(), false);
    base = IoEBase::GetInterface(engine_);
    ok = base->Init(false) && base->RegisterHandler(handler, 0);
    model = IoEP2PModel::GetInterface(engine_);
    manager = static_cast<IoEP2PSessionManager*>(
        IoEngineImpl::From(engine_)->GetManager(IoEP2PSessionManager::kManagerType));
  }
  ~Node() {
    model->Release();
    base->Terminate();
    base->Release();
    IoEngine::Delete(engine_);
  }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  P2PAddressLists Lists() {
    P2PNetInfo info;
    P2PAddressLists lists;
    if (!model->GetLocalNetInfo(&info) || !ReadP2PNetInfo(info, &lists)) return {};
    return lists;
  }
  // Gives the remote user `lists` and confirms our delivery, which starts connecting.
  bool StartWith(const char* remote, const P2PAddressLists& lists) {
    P2PNetInfo info;
    return WriteP2PNetInfo(lists, &info) && model->SetRemoteNetInfo(remote, &info) &&
           model->OnLocalNetInfoReceived(remote);
  }

  std::string name;
  NullObserver observer;
  IoEBase* base = nullptr;
  IoEP2PModel* model = nullptr;
  IoEP2PSessionManager* manager = nullptr;
  bool ok = false;

 private:
  IoEngine* engine_ = nullptr;
};

template <typename Done>
bool WaitUntil(Done done, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true;
}

// a1 and b1 with `streams` sessions of a1 connected to b1's listener on port 7 over the
// path that `path` gives them.
class Pair {
 public:
  enum class Path { kDirectTcp, kUdpThroughRelay };

  Pair(Path path, int streams, int lossPercent)
      : ha_(&progress_), hb_(&progress_), a_("a1", &ha_), b_("b1", &hb_) {
    if (!sim_.ok() || !a_.ok || !b_.ok) return;
    if (!a_.model->Init(&a_.observer, "a1", "127.0.0.1", sim_.address_port(), nullptr, 0) ||
        !b_.model->Init(&b_.observer, "b1", "127.0.0.1", sim_.address_port(), nullptr, 0) ||
        !a_.model->NewRemoteUser("b1", 20000) || !b_.model->NewRemoteUser("a1", 20000))
      return;
    listener_ = b_.model->CreateIoSession(kPort, hb_.id, static_cast<unsigned char>(0));
    if (!listener_ || !listener_->Listen(5)) return;
    if (path == Path::kDirectTcp) {
      P2PAddressLists la = a_.Lists(), lb = b_.Lists();
      la.publicUdp.clear();
      la.localUdp.clear();
      lb.publicUdp.clear();
      lb.localUdp.clear();
      if (!a_.StartWith("b1", lb) || !b_.StartWith("a1", la)) return;
    } else {
      const P2PAddressLists lb = b_.Lists();
      if (lb.localUdp.empty()) return;
      lossylink::LinkModel model;
      model.loss = lossPercent / 100.0;
      relay_ = std::make_unique<lossylink::LossyUdpRelay>(model, 51, lb.localUdp[0].port);
      if (!relay_->ok()) return;
      P2PAddressLists toB, toA;
      toB.publicUdp.push_back({"127.0.0.1", relay_->front_port()});
      toA.publicUdp.push_back({"127.0.0.1", relay_->back_port()});
      if (!a_.StartWith("b1", toB) || !b_.StartWith("a1", toA)) return;
    }
    if (!WaitUntil([&] {
          return a_.model->IsRemoteUserConnected("b1") && b_.model->IsRemoteUserConnected("a1");
        }, 20000))
      return;
    for (int i = 0; i < streams; ++i) {
      IoSession* s = a_.model->CreateIoSession(kPort, ha_.id, static_cast<unsigned char>(0));
      if (!s) return;
      sessions_.push_back(s);
      if (!s->Connect("b1", kPort, 20000, 0) ||
          !WaitUntil([&] {
            return ha_.connects == i + 1 && hb_.accepted().size() == static_cast<size_t>(i + 1);
          }, 20000))
        return;
    }
    ready_ = true;
  }
  ~Pair() {
    for (IoSession* s : sessions_) a_.base->CloseSession(s);
    for (IoSession* s : hb_.accepted()) b_.base->CloseSession(s);
    if (listener_) b_.base->CloseSession(listener_);
    if (relay_) relay_->Stop();
  }
  bool ready() const { return ready_; }

  // The 64 KiB buffers that Move queues, `bytes` in all split evenly over the sessions,
  // filled before the timing as kernel TCP's one buffer is: (session index, buffer).
  using Sends = std::vector<std::pair<size_t, OutBufferRef>>;
  Sends Prepare(size_t bytes) const {
    constexpr size_t kBlock = 65536;
    static const std::vector<uint8_t> block(kBlock, 'p');
    Sends sends;
    const size_t each = bytes / sessions_.size();
    for (size_t i = 0; i < sessions_.size(); ++i) {
      const size_t mine = i + 1 == sessions_.size() ? bytes - each * i : each;
      for (size_t done = 0; done < mine; done += kBlock) {
        const size_t n = std::min(kBlock, mine - done);
        OutBuffer* b = OutBuffer::Create(static_cast<int>(n));
        std::memcpy(b->GetData(), block.data(), n);
        b->Context()->sendFlags = kIoSendQueued;
        sends.emplace_back(i, OutBufferRef(b));
      }
    }
    return sends;
  }

  // Queues the prepared buffers on their sessions; empty when b1 got them all within five
  // minutes (pseudo-TCP at 10% loss needs seconds for 1 MiB) with no errors, else what
  // went wrong.
  std::string Move(Sends sends, size_t bytes) {
    const int64_t before = progress_.received.load();
    for (auto& [i, b] : sends) {
      if (!sessions_[i]->SendBuffer(b.get())) return "a send was refused";
      b.reset();
    }
    if (progress_.WaitFor(before + static_cast<int64_t>(bytes), 300000) &&
        progress_.errors == 0)
      return {};
    return (progress_.errors > 0 ? "a session failed" : "the stream stalled") +
           std::string(" after ") + std::to_string(progress_.received.load() - before) +
           " bytes";
  }

 private:
  Progress progress_;
  P2PHandler ha_, hb_;  // outlive the engines
  p2psim::P2PSim sim_;
  Node a_, b_;
  std::unique_ptr<lossylink::LossyUdpRelay> relay_;
  IoSession* listener_ = nullptr;
  std::vector<IoSession*> sessions_;
  bool ready_ = false;
};

void Run(benchmark::State& state, Pair::Path path, int streams, int loss, size_t bytes) {
  LogMessage::SetMinLogSeverity(LS_ERROR);
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto pair = std::make_unique<Pair>(path, streams, loss);
    Pair::Sends sends;
    if (pair->ready()) sends = pair->Prepare(bytes);
    state.ResumeTiming();
    if (!pair->ready()) {
      state.SkipWithError("no path or no sessions");
      break;
    }
    const double c0 = CpuSeconds();
    const std::string fault = pair->Move(std::move(sends), bytes);
    cpu += CpuSeconds() - c0;
    state.PauseTiming();
    pair.reset();
    state.ResumeTiming();
    if (!fault.empty()) {
      state.SkipWithError(fault.c_str());
      break;
    }
  }
  benchutil::ReportBytes(state, bytes, cpu);
}

// Streams, bytes in all.
void BM_P2PUnitedTcpStreams(benchmark::State& state) {
  Run(state, Pair::Path::kDirectTcp, static_cast<int>(state.range(0)), 0,
      static_cast<size_t>(state.range(1)));
}
BENCHMARK(BM_P2PUnitedTcpStreams)
    ->Args({1, duvbench::Amount(64 << 20, 1 << 20)})
    ->Args({50, duvbench::Amount(64 << 20, 1 << 20)})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Loss in percent, bytes, datagram transport (1 RUDP, 2 pseudo-TCP).
void BM_P2PSessionUdpRelay(benchmark::State& state) {
  SetP2PDatagramTransport(static_cast<int>(state.range(2)));
  Run(state, Pair::Path::kUdpThroughRelay, 1, static_cast<int>(state.range(0)),
      static_cast<size_t>(state.range(1)));
  SetP2PDatagramTransport(1);
}
BENCHMARK(BM_P2PSessionUdpRelay)
    ->ArgsProduct({{0, 1}, {duvbench::Amount(8 << 20, 256 << 10)}, {1, 2}})
    ->ArgsProduct({{5, 10}, {duvbench::Amount(1 << 20, 64 << 10)}, {1, 2}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Streams, bytes in all: one loopback connection per stream.
void BM_KernelTcpStreams(benchmark::State& state) {
  const auto streams = static_cast<int>(state.range(0));
  const auto bytes = static_cast<size_t>(state.range(1));
  double cpu = 0;
  for (auto _ : state) {
    double spent = 0;
    if (!benchutil::MoveOverKernelTcp(streams, bytes, 65536, &spent)) {
      state.SkipWithError("no loopback connection");
      break;
    }
    cpu += spent;
  }
  benchutil::ReportBytes(state, bytes, cpu);
}
BENCHMARK(BM_KernelTcpStreams)
    ->Args({1, duvbench::Amount(64 << 20, 1 << 20)})
    ->Args({50, duvbench::Amount(64 << 20, 1 << 20)})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
DUV_BENCH_COMPARE("BM_P2PUnitedTcpStreams", "BM_KernelTcpStreams",
                  {"P2P united TCP: the streams share one loopback carrier connection",
                   "kernel TCP: one loopback connection per stream"},
                  {"bytes_per_second", false});

}  // namespace
}  // namespace duv

// Each P2P row against what it wraps and kernel TCP, moving as many bytes.
void PrintP2PRatios(const std::map<std::string, double>& rates) {
  auto find = [&rates](const std::string& prefix) { return duv::benchutil::RateOf(rates, prefix); };
  for (const char* args : {"1/67108864", "50/67108864"}) {
    const double p2p = find(std::string("BM_P2PUnitedTcpStreams/") + args + "/");
    const double kernel = find(std::string("BM_KernelTcpStreams/") + args + "/");
    if (p2p > 0 && kernel > 0)
      std::printf("P2PUnitedTcpStreams/%s / kernel TCP: %.4f\n", args, p2p / kernel);
  }
  for (const char* args : {"0/8388608", "1/8388608", "5/1048576", "10/1048576"}) {
    const std::string a = args;
    const std::string size = a.substr(a.find('/') + 1);
    const double kernel = find("BM_KernelTcpLoopback/" + size + "/");
    const double rudp = find("BM_RudpStreamUdpRelay/" + a + "/");
    const double pseudo = find("BM_PseudoTcpStackThroughRelay/" + a + "/");
    for (const auto& [transport, bare] :
         {std::pair<const char*, double>{"1", rudp}, {"2", pseudo}}) {
      const double p2p = find("BM_P2PSessionUdpRelay/" + a + "/" + transport + "/");
      if (p2p <= 0) continue;
      std::printf("P2PSessionUdpRelay/%s/%s: / bare socket %.3f, / kernel TCP %.4f\n", args,
                  transport, bare > 0 ? p2p / bare : 0.0, kernel > 0 ? p2p / kernel : 0.0);
    }
  }
}
