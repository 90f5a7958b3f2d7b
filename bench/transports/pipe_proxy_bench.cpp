// Sessions without a socket of their own beside kernel sessions of the same engine.
// Pipe pair: a client pipe session sends a batch of messages of one size to the session
// its listener accepted; the batch ends when the receiving handler has taken every byte.
// The engine's loopback TCP pair does the same through the select manager, with the same
// handler, the same sizes and the same receive calls (one PostReceive per delivery).
// Proxy: 10 MB from a session made through microsocks (SOCKS5, no login) to a listener of
// the same engine, beside the same 10 MB from a direct session; connection set-up is
// outside the timing in both. Each reports bytes and messages per second and process
// CPU per MB; the ratios print at the end.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/transports/transport_bench_util.h"
#include "engine/base/duv_logging.h"
#include "engine/base/duv_sigslot.h"
#include "engine/io/io_engine.h"
#include "engine/io/io_engine_impl.h"
#include "engine/io/io_network_status.h"
#include "engine/io/pipe/io_pipe_model.h"

namespace duv {
namespace {

using benchutil::CpuSeconds;

// Takes every byte offered and asks for the next; notes accepted sessions and connects.
class PairHandler : public IoHandler, public sigslot::has_slots<> {
 public:
  bool OnAttach(IoEngine*, IoHandlerSignals* s, int idHandler) override {
    id = idHandler;
    s->SignalAccept.connect(this, &PairHandler::OnAccept);
    s->SignalConnect.connect(this, &PairHandler::OnConnect);
    s->SignalReceive.connect(this, &PairHandler::OnReceive);
    return true;
  }
  void OnDetach(IoHandlerSignals*) override { disconnect_all(); }
  void OnAccept(int, IoSession* s, const sockaddr_storage*, const sockaddr_storage*) {
    s->PostReceive(1);
    accepted.store(s);
  }
  void OnConnect(int error, IoSession*) {
    connectCode = error;
    connects.fetch_add(1);
  }
  void OnReceive(int, IoSession* s, unsigned char, unsigned char, unsigned short, unsigned char*,
                 int& length, IOSESSIONCHANNEL) {
    bytes.fetch_add(static_cast<uint64_t>(length), std::memory_order_release);
    s->PostReceive(1);
  }

  int id = -1;
  std::atomic<IoSession*> accepted{nullptr};
  std::atomic<int> connects{0};
  std::atomic<int> connectCode{0};
  std::atomic<uint64_t> bytes{0};
};

bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

// An engine with one handler (delivery on the engine's threads) and its facets.
class Engine {
 public:
  Engine() {
    LogMessage::SetMinLogSeverity(LS_ERROR);
    engine_ = IoEngine::Create();
    IoEngineImpl::From(engine_)->SetInterfaceSource(
        std::make_unique<benchutil::WiredInterface>(), false);
    base_ = IoEBase::GetInterface(engine_);
    base_->Init(false);
    base_->RegisterHandler(&handler, 0);
    select_ = IoESelectModel::GetInterface(engine_);
    pipe_ = IoEPipeModel::GetInterface(engine_);
  }
  ~Engine() {
    for (IoSession* s : sessions_) base_->CloseSession(s);
    pipe_->Release();
    select_->Release();
    base_->Terminate();
    base_->Release();
    IoEngine::Delete(engine_);
  }
  // A connected pair: the sending client and the accepted receiver; null when it failed.
  IoSession* PipePair(unsigned short port) {
    IoSession* l = Keep(pipe_->CreateIoSession("127.0.0.1", port, handler.id,
                                               static_cast<unsigned char>(0), 0, 0));
    IoSession* c = Keep(pipe_->CreateIoSession(handler.id, 0, 0));
    if (!l || !c || !l->Listen(1)) return nullptr;
    const int before = Expect();
    if (!c->Connect("127.0.0.1", port, 0, 0)) return nullptr;
    return Connected(c, before);
  }
  // A listener of the select manager on loopback; its port.
  unsigned short TcpListener() {
    IoSession* l = Keep(select_->CreateIoSession("127.0.0.1", 0, handler.id,
                                                 static_cast<unsigned char>(0), SOCK_STREAM, 0));
    if (!l || !l->Listen(8)) return 0;
    char ip[64];
    unsigned short port = 0;
    l->GetLocalName(ip, sizeof(ip), &port);
    return port;
  }
  // A TCP client of the select facet (through the proxy when one is set) connected to
  // the listener at `port`.
  IoSession* TcpClient(unsigned short port) {
    IoSession* c = Keep(select_->CreateIoSession("127.0.0.1", 0, handler.id,
                                                 static_cast<unsigned char>(0), SOCK_STREAM, 0));
    if (!c) return nullptr;
    const int before = Expect();
    if (!c->Connect("127.0.0.1", port, 10000, 0)) return nullptr;
    return Connected(c, before);
  }
  void SetProxy(unsigned short port) {
    IoEProxySettings p;
    p.kind = port ? 2 : 0;
    p.host = "127.0.0.1";
    p.port = port;
    base_->SetProxy(&p);
  }

  PairHandler handler;

 private:
  IoSession* Keep(IoSession* s) {
    if (s) sessions_.push_back(s);
    return s;
  }
  // Taken before the connect starts: the engine's threads may complete it at once.
  int Expect() {
    handler.accepted = nullptr;
    return handler.connects.load();
  }
  IoSession* Connected(IoSession* c, int before) {
    if (!WaitFor([&] { return handler.connects.load() > before && handler.accepted.load(); }))
      return nullptr;
    if (handler.connectCode.load() != 0) return nullptr;
    sessions_.push_back(handler.accepted.load());
    return c;
  }

  IoEngine* engine_ = nullptr;
  IoEBase* base_ = nullptr;
  IoESelectModel* select_ = nullptr;
  IoEPipeModel* pipe_ = nullptr;
  std::vector<IoSession*> sessions_;
};

// Sends `messages` of `size` bytes per iteration and waits until all arrived.
void Stream(benchmark::State& state, Engine& e, IoSession* client, int size, int messages) {
  if (!client) {
    state.SkipWithError("no connected pair");
    return;
  }
  const std::string message(static_cast<size_t>(size), 'p');
  uint64_t target = e.handler.bytes.load();
  const double cpu0 = CpuSeconds();
  for (auto _ : state) {
    for (int i = 0; i < messages; ++i) client->Send(message.data(), size);
    target += static_cast<uint64_t>(size) * static_cast<uint64_t>(messages);
    if (!WaitFor([&] { return e.handler.bytes.load(std::memory_order_acquire) >= target; }, 60000)) {
      state.SkipWithError("bytes did not arrive");
      return;
    }
  }
  const double bytes = static_cast<double>(state.iterations()) * size * messages;
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * messages);
  state.counters["cpu_ms_per_MB"] = (CpuSeconds() - cpu0) * 1000.0 / (bytes / (1 << 20));
}

constexpr int kBatchBytes = 4 << 20;

void BM_PipeSessionPair(benchmark::State& state) {
  Engine e;
  const int size = static_cast<int>(state.range(0));
  Stream(state, e, e.PipePair(7777), size, kBatchBytes / size);
}
BENCHMARK(BM_PipeSessionPair)->Arg(64)->Arg(1024)->Arg(16384)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EngineTcpSessionPair(benchmark::State& state) {
  Engine e;
  const int size = static_cast<int>(state.range(0));
  Stream(state, e, e.TcpClient(e.TcpListener()), size, kBatchBytes / size);
}
BENCHMARK(BM_EngineTcpSessionPair)->Arg(64)->Arg(1024)->Arg(16384)->Unit(benchmark::kMillisecond)->UseRealTime();

// microsocks on a free loopback port for the life of the benchmark.
class Microsocks {
 public:
  Microsocks() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    port_ = ntohs(a.sin_port);
    const std::string p = std::to_string(port_);
    pid_ = fork();
    if (pid_ == 0) {
      execl("/usr/bin/microsocks", "microsocks", "-i", "127.0.0.1", "-p", p.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    WaitFor([this] {
      const int s = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      to.sin_port = htons(port_);
      const bool ok = connect(s, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
      close(s);
      return ok;
    }, 5000);
  }
  ~Microsocks() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  unsigned short port() const { return port_; }

 private:
  pid_t pid_ = -1;
  unsigned short port_ = 0;
};

constexpr int kProxyBytes = 10 << 20;
constexpr int kProxyMessage = 65536;

void BM_ProxySessionThroughMicrosocks(benchmark::State& state) {
  Microsocks proxy;
  Engine e;
  const unsigned short port = e.TcpListener();
  e.SetProxy(proxy.port());
  Stream(state, e, e.TcpClient(port), kProxyMessage, kProxyBytes / kProxyMessage);
}
BENCHMARK(BM_ProxySessionThroughMicrosocks)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DirectTcpSession(benchmark::State& state) {
  Engine e;
  const unsigned short port = e.TcpListener();
  Stream(state, e, e.TcpClient(port), kProxyMessage, kProxyBytes / kProxyMessage);
}
BENCHMARK(BM_DirectTcpSession)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace duv

// Pipe pairs against the engine's TCP pairs at each size, and the proxy's 10 MB against
// the direct session's.
void PrintPipeProxyRatios(const std::map<std::string, double>& rates) {
  auto find = [&rates](const std::string& prefix) { return duv::benchutil::RateOf(rates, prefix); };
  for (const char* size : {"64", "1024", "16384"}) {
    const double pipe = find(std::string("BM_PipeSessionPair/") + size);
    const double tcp = find(std::string("BM_EngineTcpSessionPair/") + size);
    if (pipe > 0 && tcp > 0) std::printf("PipeSessionPair/%s / engine TCP pair: %.3f\n", size, pipe / tcp);
  }
  const double proxied = find("BM_ProxySessionThroughMicrosocks");
  const double direct = find("BM_DirectTcpSession");
  if (proxied > 0 && direct > 0)
    std::printf("ProxySessionThroughMicrosocks / direct TCP session: %.3f\n", proxied / direct);
}
