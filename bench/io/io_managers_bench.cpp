// The two event-driven session managers side by side: manager type 0 (epoll)
// against manager type 1 (poll loop), with 10, 100 and 1,000 UDP sessions open.
// "OneActive": a datagram to one session at a time while the others idle.
// "AllActive": one datagram to every session per iteration.
#include <benchmark/benchmark.h>

#include "bench/common/bench_compare.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "bench/common/null_core.h"
#include "engine/base/duv_logging.h"
#include "engine/base/duv_multipletimer.h"
#include "engine/io/io_shared_data.h"

namespace {

using namespace duv;

using benchutil::NullCore;

// Counts datagrams and asks for the next one at once, as a mode-0 handler does.
class CountingSink : public IoSessionSink {
 public:
  void Accept(int, IoSession*, const sockaddr_storage*, const sockaddr_storage*) override {}
  void P2PAccept(int, IoSession*, const char*, unsigned short) override {}
  void Connect(int, IoSession*) override {}
  void Receive(int, IoSession*, unsigned char, unsigned char, unsigned short, unsigned char*,
               int&, IOSESSIONCHANNEL) override {}
  void ReceiveFrom(int, IoSession* s, unsigned char*, int, const sockaddr_storage*) override {
    // The next receive is requested before the count goes up, so a benchmark thread that WaitFor
    // wakes sends its next datagram only after this PostReceive has returned. The call also stays
    // outside mu.
    s->PostReceive(1);
    std::lock_guard<std::mutex> g(mu);
    ++received;
    cv.notify_all();
  }
  void Send(int, IoSession*, int) override {}
  void Error(int, IoSession*) override {}
  void UnrecvTimer(int, IoSession*) override {}
  void UnsendTimer(int, IoSession*) override {}
  void Timer(IoSession*, unsigned, uint64_t) override {}

  // Blocks until the running total reaches count, or returns false after 5 s. The total is never
  // reset, so callers pass a cumulative figure; one already reached returns at once.
  bool WaitFor(uint64_t count) {
    std::unique_lock<std::mutex> g(mu);
    return cv.wait_for(g, std::chrono::seconds(5), [&] { return received >= count; });
  }
  // Guards received, which ReceiveFrom raises and WaitFor reads.
  std::mutex mu;
  std::condition_variable cv;
  uint64_t received = 0;
};

class NullTimerSink : public MultipleTimerSink {
 public:
  void OnTimer(uint64_t, uint64_t) override {}
};

// N listening UDP sessions on 127.0.0.1 of one manager, and a sending socket.
class Fixture {
 public:
  Fixture(int managerType, int sessions) {
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    // Raises the soft descriptor limit to the hard one, as the 1,000-session runs can exceed a
    // common soft default of 1,024 once other descriptors are counted.
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
    wheel.SetSink(&timerSink);
    wheel.BeginMTimer(10, 1);
    shared.SetTimerWheel(&wheel);
    shared.Start(&core, &sink);
    shared.SetNetworkStatus(kIoNetOther);
    IoESessionManager* mgr = shared.GetManager(managerType);
    for (int i = 0; i < sessions; ++i) {
      // Port 0 lets the kernel pick a free port, so the real one is read back with GetLocalName
      // once Listen has succeeded.
      const unsigned short port = 0;
      IoSession* s = mgr->CreateIoSession(mgr, kIoST_UDP, "127.0.0.1", &port, 1, 5, &sink, 0);
      // The first failure ends the loop and leaves list shorter than requested, which ok()
      // detects.
      if (!s || !s->Listen(1)) break;
      char ip[64];
      unsigned short bound = 0;
      s->GetLocalName(ip, sizeof(ip), &bound);
      // list and ports grow together: ports[i] is the port of list[i], and SendTo relies on that.
      list.push_back(s);
      ports.push_back(bound);
    }
    peer = socket(AF_INET, SOCK_DGRAM, 0);
  }
  ~Fixture() {
    for (IoSession* s : list) shared.CloseSession(s);
    close(peer);
    wheel.EndMTimer();
    shared.Stop();
  }
  bool ok(int sessions) const { return static_cast<int>(list.size()) == sessions && peer >= 0; }
  void SendTo(size_t index) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(ports[index]);
    const char byte = 'x';
    // The result is ignored; a datagram that was not sent shows up as a WaitFor timeout.
    sendto(peer, &byte, 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  }

  // Members are destroyed in reverse order, so shared goes before the wheel, sinks and core whose
  // addresses it was given.
  NullCore core;
  CountingSink sink;
  NullTimerSink timerSink;
  MultipleTimer wheel;
  IoESharedData shared;
  std::vector<IoSession*> list;
  std::vector<uint16_t> ports;
  int peer = -1;
};

void SetLabel(benchmark::State& state) {
  state.SetLabel(state.range(0) == 0 ? "epoll (type 0)" : "poll loop (type 1)");
}

void BM_OneActive(benchmark::State& state) {
  const int n = static_cast<int>(state.range(1));
  Fixture f(static_cast<int>(state.range(0)), n);
  if (!f.ok(n)) {
    state.SkipWithError("could not open the sessions");
    return;
  }
  uint64_t expected = 0;
  size_t next = 0;
  for (auto _ : state) {
    f.SendTo(next);
    // Round robin: with 10 sessions the targets run 0 to 9, then 0 again.
    next = (next + 1) % f.list.size();
    // Waiting for each datagram before sending another keeps one in flight, so an iteration times
    // a single send through to its callback.
    if (!f.sink.WaitFor(++expected)) {
      state.SkipWithError("datagram lost");
      break;
    }
  }
  SetLabel(state);
  state.SetItemsProcessed(state.iterations());
}

void BM_AllActive(benchmark::State& state) {
  const int n = static_cast<int>(state.range(1));
  Fixture f(static_cast<int>(state.range(0)), n);
  if (!f.ok(n)) {
    state.SkipWithError("could not open the sessions");
    return;
  }
  uint64_t expected = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < f.list.size(); ++i) f.SendTo(i);
    // With 100 sessions the third iteration waits for a total of 300, after the whole burst has
    // been sent.
    expected += f.list.size();
    if (!f.sink.WaitFor(expected)) {
      state.SkipWithError("datagram lost");
      break;
    }
  }
  SetLabel(state);
  // An item is one datagram, n per iteration, which keeps rates comparable with BM_OneActive.
  state.SetItemsProcessed(state.iterations() * n);
}

// Six runs: range(0) is the manager type, range(1) the session count. Real time is used because
// the benchmark thread sleeps in WaitFor, which its CPU time would leave out.
BENCHMARK(BM_OneActive)
    ->ArgNames({"manager", "sessions"})
    ->ArgsProduct({{0, 1}, {10, 100, 1000}})
    ->UseRealTime();
BENCHMARK(BM_AllActive)
    ->ArgNames({"manager", "sessions"})
    ->ArgsProduct({{0, 1}, {10, 100, 1000}})
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Thread start and end lines would bury the table.
  LogMessage::SetMinLogSeverity(LS_WARNING);
  return duvbench::Main(argc, argv);
}
