// The whole stack of one box command, and what a live link costs while nothing
// happens.
//
// The simulated box runs in a child process of its own (as the box is another
// machine), so everything this process does is the application's: the model, the
// box engine, the I/O engine and the main loop.
//
// Round trip: the model sets the loudspeaker volume (main thread -> box engine ->
// UDP -> relay and box -> back through the select thread -> the main loop), timed
// until the delegate hears the box's volume notification on the main loop. Beside
// it, two plain floors of a 96-byte UDP datagram over loopback and straight back:
// to another thread of this process, and to a poll() loop in a child process, where
// the relay and the box stand for the stack (the relay hop). Every side reports the
// median and the 99th percentile of the same number of round trips, sent back to
// back (gap_ms 0: each the instant the last answer came, every thread kept warm) and
// with 20 ms between them (gap_ms 20: the main loop runs, or the floor's thread
// sleeps, in between, as when a person presses buttons).
//
// Idle: the link stays connected for 30 s with nothing to do while the main loop
// runs. Wake-ups are the voluntary context switches of all the process's threads
// (every sleep of a thread ends in one wake-up), CPU is user plus system time of
// all threads, both per second, and the resident memory at the end. The ticks that
// the engine's design keeps even when idle set the reference: the timer tick every
// 10 ms, a select pass every 20 ms and the box handler's 100 ms tick on the timer
// worker, 160 wake-ups per second.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/rcmodel/CDevudiRCCom.h"
#include "app/rcmodel/RCBoxEngine.h"
#include "app/rcmodel/RemoteControllerModel.h"
#include "bench/common/bench_compare.h"
#include "platform/runloop/main_loop.h"
#include "tools/relay-sim/relay_sim.h"
#include "tools/thread-sample/thread_sample.h"

namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

const int kRoundTrips = duvbench::Amount(2000, 50);
const int kSpacedRoundTrips = duvbench::Amount(500, 10);
constexpr double kIdleTickWakeupsPerSecond = 1000.0 / 10 + 1000.0 / 20 + 1000.0 / 100;

// --- the simulated box, in a child process -------------------------------------------

struct BoxProcess {
  pid_t pid = -1;
  uint16_t port = 0;
  std::string serial;
  std::vector<std::string> relays;
};

// Forks before this process starts any thread; the child runs the simulator until
// its parent ends or closes the pipe.
BoxProcess StartBoxProcess() {
  BoxProcess box;
  int to_parent[2], to_child[2];
  if (pipe(to_parent) != 0 || pipe(to_child) != 0) return box;
  box.pid = fork();
  if (box.pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(to_parent[0]);
    close(to_child[1]);
    relaysim::Options options;
    options.phoneSilenceLimit = milliseconds(0);
    relaysim::RelaySim sim(options);
    std::string line = "0\n";
    if (sim.Start()) {
      line = std::to_string(sim.port()) + " " + sim.boxSerial();
      for (const auto& a : sim.relayAddresses()) line += " " + a;
      line += "\n";
    }
    if (write(to_parent[1], line.data(), line.size()) < 0) _exit(1);
    char c;
    while (read(to_child[0], &c, 1) > 0) {
    }
    sim.Stop();
    _exit(0);
  }
  close(to_parent[1]);
  close(to_child[0]);
  std::string line;
  char c;
  while (read(to_parent[0], &c, 1) == 1 && c != '\n') line += c;
  close(to_parent[0]);
  std::istringstream in(line);
  in >> box.port >> box.serial;
  for (std::string a; in >> a;) box.relays.push_back(a);
  // The write end stays open until this process ends; its closing stops the child.
  (void)to_child[1];
  return box;
}

// A poll() loop in a child process sending every datagram straight back, as the
// simulator's loop answers: the floor's far end.
struct EchoProcess {
  pid_t pid = -1;
  uint16_t port = 0;
};

EchoProcess StartEchoProcess() {
  EchoProcess echo;
  int to_parent[2], to_child[2];
  if (pipe(to_parent) != 0 || pipe(to_child) != 0) return echo;
  echo.pid = fork();
  if (echo.pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(to_parent[0]);
    close(to_child[1]);
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    const uint16_t port = ntohs(address.sin_port);
    if (write(to_parent[1], &port, sizeof port) != sizeof port) _exit(1);
    pollfd fds[2] = {{fd, POLLIN, 0}, {to_child[0], POLLIN, 0}};
    char buffer[600];
    for (;;) {
      if (poll(fds, 2, 100) < 0) continue;
      if (fds[1].revents) _exit(0);  // the parent closed its end, or went
      if (!(fds[0].revents & POLLIN)) continue;
      sockaddr_in from{};
      socklen_t from_length = sizeof from;
      const ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
      if (n > 0) sendto(fd, buffer, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), from_length);
    }
  }
  close(to_parent[1]);
  close(to_child[0]);
  if (read(to_parent[0], &echo.port, sizeof echo.port) != sizeof echo.port) echo.port = 0;
  close(to_parent[0]);
  (void)to_child[1];  // closed when this process ends, which ends the child
  return echo;
}

EchoProcess g_echo;

// --- the application's side -----------------------------------------------------------

class VolumeDelegate : public PRCModelDelegate {
 public:
  void onConnectStatusNotify(std::int64_t code) override { status = code; }
  void onEnterConferenceCommandRltWith(std::int64_t result, const std::shared_ptr<CUserLoginJSON>&) override {
    entered = result == 0;
  }
  void onLoudSpeakerVolumeNotify(std::int32_t v) override { volume = v; }
  std::int64_t status = -1;
  bool entered = false;
  std::int32_t volume = -1;
};

// The model bound to the box and in its conference, for the whole run.
class Stack {
 public:
  explicit Stack(const BoxProcess& box) {
    home_ = (std::filesystem::temp_directory_path() / "tvbox-stack-bench-XXXXXX").string();
    if (mkdtemp(home_.data()) != nullptr) setenv("DUV_HOME", home_.c_str(), 1);
    CDevudiRCCom::setDefaultEngineProvider(boxEngineProvider());
    if (box.port == 0 || !RemoteControllerModel::initializeModule()) return;
    model_ = RemoteControllerModel::defaultRCModel();
    if (!model_) return;
    model_->registerDelegate(delegate_);
    std::vector<std::string> relays;
    for (const auto& a : box.relays) relays.push_back(a + ":" + std::to_string(box.port));
    auto login = std::make_shared<CUserLoginJSON>();
    ok_ = model_->startModel(relays) && model_->bindToBox(box.serial) &&
          Pump([&] { return delegate_->status == 4; }) &&
          login->setNormalLoginInfoWithPWWithCode("alice", "secret", "123456") &&
          model_->enterConference(login) && Pump([&] { return delegate_->entered; }) &&
          Pump([&] { return delegate_->volume >= 0; });
  }
  ~Stack() {
    if (model_) {
      model_->unRegisterDelegate(delegate_);
      model_.reset();
    }
    RemoteControllerModel::unInitializeModule();
    std::error_code ec;
    if (!home_.empty()) std::filesystem::remove_all(home_, ec);
  }

  bool ok() const { return ok_; }
  PRCModelImpl& model() { return *model_; }
  VolumeDelegate& delegate() { return *delegate_; }
  static bool Pump(const std::function<bool()>& pred, milliseconds timeout = milliseconds(10000)) {
    return platform::MainLoop::shared().runUntil(pred, timeout);
  }

 private:
  bool ok_ = false;
  std::string home_;
  std::shared_ptr<PRCModelImpl> model_;
  std::shared_ptr<VolumeDelegate> delegate_ = std::make_shared<VolumeDelegate>();
};

Stack* g_stack = nullptr;

// --- figures ---------------------------------------------------------------------------

void ReportLatencies(benchmark::State& state, std::vector<double> samples_us) {
  if (samples_us.empty()) return;
  std::sort(samples_us.begin(), samples_us.end());
  const auto at = [&](double q) {
    const auto i = static_cast<std::size_t>(q * static_cast<double>(samples_us.size() - 1) + 0.5);
    return samples_us[i];
  };
  state.counters["median_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = samples_us.back();
  state.counters["p99_over_median"] = at(0.99) / at(0.5);
}

void BM_StackVolumeRoundTrip(benchmark::State& state) {
  if (!g_stack || !g_stack->ok()) return state.SkipWithError("no link to the simulated box");
  const milliseconds gap(state.range(0));
  VolumeDelegate& heard = g_stack->delegate();
  std::vector<double> samples;
  samples.reserve(kRoundTrips);
  std::int32_t volume = heard.volume;
  for (auto _ : state) {
    if (gap.count() > 0) platform::MainLoop::shared().runFor(gap);
    volume = volume == 4 ? 6 : 4;  // the box's loudspeaker goes 0 to 10
    const auto start = SteadyClock::now();
    g_stack->model().setLoudspeakerVolume(volume);
    if (!Stack::Pump([&] { return heard.volume == volume; }, milliseconds(5000))) {
      return state.SkipWithError("the box's answer did not come");
    }
    const double us = std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count();
    state.SetIterationTime(us / 1e6);
    samples.push_back(us);
  }
  ReportLatencies(state, std::move(samples));
}

// Round trips of one datagram from `a` to `to` and back, `gap` apart.
void TimeRoundTrips(benchmark::State& state, int a, const sockaddr_in& to) {
  const milliseconds gap(state.range(0));
  // The size of a volume command datagram.
  char buffer[600] = {};
  std::vector<double> samples;
  samples.reserve(kRoundTrips);
  for (auto _ : state) {
    if (gap.count() > 0) std::this_thread::sleep_for(gap);
    const auto start = SteadyClock::now();
    sendto(a, buffer, 96, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (recv(a, buffer, sizeof buffer, 0) <= 0) return state.SkipWithError("the echo did not come");
    const double us = std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count();
    state.SetIterationTime(us / 1e6);
    samples.push_back(us);
  }
  ReportLatencies(state, std::move(samples));
}

void BM_PlainUdpTwoThreadRoundTrip(benchmark::State& state) {
  const int a = socket(AF_INET, SOCK_DGRAM, 0);
  const int b = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sockaddr_in a_address = address, b_address = address;
  socklen_t length = sizeof address;
  bind(a, reinterpret_cast<sockaddr*>(&a_address), sizeof a_address);
  bind(b, reinterpret_cast<sockaddr*>(&b_address), sizeof b_address);
  getsockname(a, reinterpret_cast<sockaddr*>(&a_address), &length);
  length = sizeof address;
  getsockname(b, reinterpret_cast<sockaddr*>(&b_address), &length);
  std::thread echo([&] {
    char buffer[600];
    for (;;) {
      sockaddr_in from{};
      socklen_t from_length = sizeof from;
      const ssize_t n = recvfrom(b, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
      if (n <= 0) return;  // an empty datagram ends the thread
      sendto(b, buffer, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), from_length);
    }
  });
  TimeRoundTrips(state, a, b_address);
  char end = 0;
  sendto(a, &end, 0, 0, reinterpret_cast<sockaddr*>(&b_address), sizeof b_address);
  echo.join();
  close(a);
  close(b);
}

void BM_PlainUdpChildProcessRoundTrip(benchmark::State& state) {
  if (g_echo.port == 0) return state.SkipWithError("no echo process");
  const int a = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(g_echo.port);
  timeval limit{5, 0};
  setsockopt(a, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  TimeRoundTrips(state, a, to);
  close(a);
}

// {gap_ms}: back to back, and 20 ms apart (fewer of them, the run's length in reason).
void Gaps(benchmark::internal::Benchmark* b) {
  b->ArgName("gap_ms")->UseManualTime()->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_StackVolumeRoundTrip)->Apply(Gaps)->Arg(0)->Iterations(kRoundTrips);
BENCHMARK(BM_StackVolumeRoundTrip)->Apply(Gaps)->Arg(20)->Iterations(kSpacedRoundTrips);
BENCHMARK(BM_PlainUdpTwoThreadRoundTrip)->Apply(Gaps)->Arg(0)->Iterations(kRoundTrips);
BENCHMARK(BM_PlainUdpTwoThreadRoundTrip)->Apply(Gaps)->Arg(20)->Iterations(kSpacedRoundTrips);
BENCHMARK(BM_PlainUdpChildProcessRoundTrip)->Apply(Gaps)->Arg(0)->Iterations(kRoundTrips);
BENCHMARK(BM_PlainUdpChildProcessRoundTrip)->Apply(Gaps)->Arg(20)->Iterations(kSpacedRoundTrips);

const duvbench::Sides kToThread = {
    "the model's volume command from the main loop to the simulated box (child process) "
    "and its notification back to the delegate on the main loop",
    "a datagram from this thread to a blocking echo thread of this process and back"};
const duvbench::Sides kToChild = {
    kToThread.ours, "a datagram from this thread to a poll() echo loop in a child process and back"};
DUV_BENCH_COMPARE("BM_StackVolumeRoundTrip", "BM_PlainUdpChildProcessRoundTrip", kToChild, {"median_us"});
DUV_BENCH_COMPARE("BM_StackVolumeRoundTrip", "BM_PlainUdpChildProcessRoundTrip", kToChild, {"p99_us"});
DUV_BENCH_COMPARE("BM_StackVolumeRoundTrip", "BM_PlainUdpTwoThreadRoundTrip", kToThread, {"median_us"});
DUV_BENCH_COMPARE("BM_StackVolumeRoundTrip", "BM_PlainUdpTwoThreadRoundTrip", kToThread, {"p99_us"});

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

std::string g_idle_breakdown;

void BM_StackIdleLiveLink(benchmark::State& state) {
  if (!g_stack || !g_stack->ok()) return state.SkipWithError("no link to the simulated box");
  const double seconds = static_cast<double>(state.range(0));
  for (auto _ : state) {
    platform::MainLoop::shared().runFor(milliseconds(1000));  // settle after the round trips
    const auto before = threadsample::SampleThreads();
    const auto start = SteadyClock::now();
    platform::MainLoop::shared().runFor(milliseconds(static_cast<long>(seconds * 1000)));
    const double elapsed = std::chrono::duration<double>(SteadyClock::now() - start).count();
    const auto after = threadsample::SampleThreads();
    long long voluntary = 0, involuntary = 0, cpu_ns = 0;
    std::ostringstream breakdown;
    breakdown << "idle, by thread (wake-ups, CPU per second):";
    for (const auto& [tid, s] : after) {
      threadsample::ThreadSample b;
      if (const auto it = before.find(tid); it != before.end()) b = it->second;
      voluntary += s.voluntary - b.voluntary;
      involuntary += s.involuntary - b.involuntary;
      cpu_ns += s.cpu_ns - b.cpu_ns;
      const double rate = static_cast<double>(s.voluntary - b.voluntary) / elapsed;
      const double cpu = static_cast<double>(s.cpu_ns - b.cpu_ns) / 1e6 / elapsed;
      if (rate >= 0.5 || cpu >= 0.1) {
        char text[96];
        std::snprintf(text, sizeof text, " %s=%.0f/s,%.1fms/s", s.name.c_str(), rate, cpu);
        breakdown << text;
      }
    }
    g_idle_breakdown = breakdown.str();
    state.SetIterationTime(elapsed);
    state.counters["wakeups_per_s"] = static_cast<double>(voluntary) / elapsed;
    state.counters["preemptions_per_s"] = static_cast<double>(involuntary) / elapsed;
    state.counters["tick_wakeups_per_s"] = kIdleTickWakeupsPerSecond;
    state.counters["wakeups_over_ticks"] = static_cast<double>(voluntary) / elapsed / kIdleTickWakeupsPerSecond;
    state.counters["cpu_ms_per_s"] = static_cast<double>(cpu_ns) / 1e6 / elapsed;
    state.counters["rss_kib"] = static_cast<double>(ResidentKiB());
  }
}

BENCHMARK(BM_StackIdleLiveLink)->Arg(duvbench::Amount(30, 1))->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  const BoxProcess box = StartBoxProcess();
  g_echo = StartEchoProcess();
  int status = 0;
  {
    Stack stack(box);
    g_stack = &stack;
    status = duvbench::Main(argc, argv);
    g_stack = nullptr;
  }
  if (!g_idle_breakdown.empty()) std::printf("%s\n", g_idle_breakdown.c_str());
  for (const pid_t pid : {box.pid, g_echo.pid}) {
    if (pid <= 0) continue;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  return status;
}
