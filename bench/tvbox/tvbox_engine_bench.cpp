// The box engine end to end over loopback against the relay simulator: how long a
// command takes from the engine to the box, how long a box notification takes to
// reach an observer on the main loop, and how many fragments per second a long
// command moves (one in flight, the next on the following 200 ms tick). A plain UDP
// loopback datagram is the floor the first two are measured against.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench/common/bench_compare.h"
#include "engine/tvbox/tvbox_remote_engine.h"
#include "engine/tvbox/tvbox_remote_engine_impl.h"
#include "platform/runloop/main_loop.h"
#include "tools/relay-sim/relay_sim.h"

namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// Three of the benchmarks build a Link, which starts the simulator, creates the engine and goes
// through find and connect before the first timed iteration. Each iteration then notes a counter,
// sends one message and waits for that counter to move: commands are counted by the simulator,
// notifications by this observer. What is still unacknowledged is drained after the time has been
// taken, so one iteration does not slow the next. The raw UDP benchmark uses none of this, only
// two sockets.
class CountingObserver : public tvboxremote::TVBoxRemoteEngine::Observer {
 public:
  void OnFindTVBoxResult(int error, const char*) override { find_error = error, ++finds; }
  void OnConnectTVBoxResult(int error) override { connect_error = error, ++connects; }
  void OnError(int, bool) override {}
  void OnTVBoxCommand(const char*) override { ++commands; }
  void OnPanTiltCommand(const char*) override {}
  int finds = 0, connects = 0, commands = 0;
  // Both start non-zero, so a result counts as success only once a callback has stored 0.
  int find_error = 1, connect_error = 1;
};

// One connected engine and simulator for a whole benchmark.
class Link {
 public:
  Link() {
    // The engine's log files go to a folder of the run's own under TMPDIR, removed at the end.
    home_ = (std::filesystem::temp_directory_path() / "tvbox-engine-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, which is why it gets the string's own writable buffer.
    if (mkdtemp(home_.data()) != nullptr) {
      setenv("DUV_HOME", home_.c_str(), 1);
    } else {
      // An empty name tells the destructor that no folder was made, so it removes nothing.
      home_.clear();
    }
    relaysim::Options options;
    options.keepAliveInterval = milliseconds(0);
    sim_ = std::make_unique<relaysim::RelaySim>(options);
    ok_ = sim_->Start();
    // Created even when the simulator failed to start, because the destructor uses engine_ without
    // checking it.
    engine_ = tvboxremote::CreateTVBoxRemoteEngine();
    ok_ = ok_ && engine_->Init() == 0 && engine_->AddObserver(&observer_) == 0;
    std::string relays;
    // Each entry is address:port with a semicolon after it, the last one included: addresses a and
    // b on port 9000 give "a:9000;b:9000;".
    for (const auto& a : sim_->relayAddresses()) relays += a + ":" + std::to_string(sim_->port()) + ";";
    // Each step runs only if the one before succeeded. Find and connect report through the
    // observer, so the main loop is pumped until the count rises, and only then is the stored
    // error read.
    ok_ = ok_ && engine_->SetRelayServers(relays.c_str()) == 0 &&
          engine_->FindTVBox(sim_->boxSerial().c_str()) == 0 &&
          Pump([&] { return observer_.finds > 0; }) && observer_.find_error == 0 &&
          engine_->ConnectTVBox(sim_->boxSerial().c_str()) == 0 &&
          Pump([&] { return observer_.connects > 0; }) && observer_.connect_error == 0;
  }
  // The order matters: the engine drops its pointer to observer_ before that member is destroyed,
  // and is shut down while the simulator is still running. The error_code overload keeps a failed
  // removal from throwing out of the destructor.
  ~Link() {
    engine_->RemoveObserver(&observer_);
    engine_->Uninit();
    tvboxremote::ReleaseTVBoxRemoteEngine(engine_);
    sim_->Stop();
    std::error_code ec;
    if (!home_.empty()) std::filesystem::remove_all(home_, ec);
  }

  bool ok() const { return ok_; }
  tvboxremote::TVBoxRemoteEngine* engine() { return engine_; }
  relaysim::RelaySim& sim() { return *sim_; }
  CountingObserver& observer() { return observer_; }
  const tvboxremote::TVBoxHandler& handler() {
    // An unchecked downcast: it holds only while CreateTVBoxRemoteEngine returns a
    // TVBoxRemoteEngineImpl.
    return static_cast<tvboxremote::TVBoxRemoteEngineImpl*>(engine_)->handler();
  }
  bool Pump(const std::function<bool()>& pred) {
    return platform::MainLoop::shared().runUntil(pred, milliseconds(10000));
  }

 private:
  bool ok_ = false;
  std::string home_;
  std::unique_ptr<relaysim::RelaySim> sim_;
  tvboxremote::TVBoxRemoteEngine* engine_ = nullptr;
  CountingObserver observer_;
};

// The data goes in unescaped, so it must hold no quotes or backslashes.
std::string Envelope(const std::string& data) {
  return "{\n  \"CommandID\" : \"19\",\n  \"CommandData\" : \"" + data + "\"\n}";
}

void BM_CommandToBox(benchmark::State& state) {
  Link link;
  if (!link.ok()) return state.SkipWithError("no link to the simulated box");
  const std::string text = Envelope("8101040702FF");
  for (auto _ : state) {
    // Read before sending, so a command that arrives before the wait begins is still noticed.
    const std::uint64_t before = link.sim().counters().commandsReceived;
    const auto start = SteadyClock::now();
    link.engine()->ToTVBoxCommand(text.c_str());
    link.sim().waitUntil([&](const relaysim::Counters& c) { return c.commandsReceived > before; },
                         milliseconds(5000));
    state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - start).count());
    // Untimed: let the acknowledgement arrive so the next command leaves at once.
    while (link.handler().pending_count() > 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

void BM_NotificationToObserverOnMainLoop(benchmark::State& state) {
  Link link;
  if (!link.ok()) return state.SkipWithError("no link to the simulated box");
  const std::string text = Envelope("notification");
  for (auto _ : state) {
    const int before = link.observer().commands;
    const auto start = SteadyClock::now();
    link.sim().pushText(text);
    // The callback runs inside this call, since Pump runs the main loop on this thread.
    link.Pump([&] { return link.observer().commands > before; });
    state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - start).count());
    // Untimed: the next push waits until every notification sent so far has been acknowledged.
    link.sim().waitUntil([](const relaysim::Counters& c) { return c.notificationsAcknowledged == c.notificationsSent; },
                         milliseconds(5000));
  }
}

void BM_LongCommandFragments(benchmark::State& state) {
  Link link;
  if (!link.ok()) return state.SkipWithError("no link to the simulated box");
  // Random bytes do not compress: state.range(0) fragments of 512 bytes.
  std::mt19937 random(3);
  // An argument of 10 gives 10 * 512 - 8 = 5112 characters.
  std::string text(static_cast<std::size_t>(state.range(0)) * 512 - 8, ' ');
  // Values run from 1 to 255. A zero byte would end the command early, as the engine receives only
  // a C string without a length.
  for (auto& c : text) c = static_cast<char>(1 + random() % 255);
  std::int64_t fragments = 0;
  for (auto _ : state) {
    const std::uint64_t before = link.sim().counters().commandsReceived;
    const auto start = SteadyClock::now();
    link.engine()->ToTVBoxCommand(text.c_str());
    link.sim().waitUntil([&](const relaysim::Counters& c) { return c.commandsReceived > before; },
                         milliseconds(30000));
    state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - start).count());
    // Counts the fragments the simulator reports for the command, rather than assuming the
    // argument's number.
    fragments += static_cast<std::int64_t>(link.sim().commands().back().fragments);
    while (link.handler().pending_count() > 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  // The rate divides by the summed manual times, leaving out the drain: 30 fragments in 6 s of
  // timed iterations read as 5.
  state.counters["fragments/s"] = benchmark::Counter(static_cast<double>(fragments), benchmark::Counter::kIsRate);
}

// The floor: one datagram from one loopback socket to another.
void BM_RawUdpLoopbackBaseline(benchmark::State& state) {
  const int rx = socket(AF_INET, SOCK_DGRAM, 0);
  const int tx = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is still 0 here, so the system picks a free one; getsockname writes it back into
  // address, which sendto then uses as its destination.
  if (bind(rx, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(rx, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(rx);
    close(tx);
    return state.SkipWithError("no loopback socket");
  }
  char buffer[600] = {};
  for (auto _ : state) {
    const auto start = SteadyClock::now();
    sendto(tx, buffer, 200, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Blocks until the datagram is there, so sending and receiving both fall within the measured
    // time on one thread.
    benchmark::DoNotOptimize(recv(rx, buffer, sizeof buffer, 0));
    state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - start).count());
  }
  close(rx);
  close(tx);
}

}  // namespace

BENCHMARK(BM_CommandToBox)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(duvbench::Amount(50, 5));
BENCHMARK(BM_NotificationToObserverOnMainLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(duvbench::Amount(50, 5));
BENCHMARK(BM_LongCommandFragments)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(duvbench::Amount(3, 1));
// No fixed iteration count here: the library repeats the loop until it has enough measured time.
BENCHMARK(BM_RawUdpLoopbackBaseline)->UseManualTime()->Unit(benchmark::kMicrosecond);

DUV_BENCH_MAIN();
