/*
 * Runs the speed manager over real loopback sockets but on a manual clock, so that send times,
 * delays and cycle ends are exact although its threads run freely. The fixture moves the clock one
 * probe period at a time, and only after the echoes have the probe and the manager has taken the
 * expected replies. Echoes pumped by the test record probes and answer, delay or ignore them,
 * while socat processes answer by themselves. Results arrive through a locked sink or are polled
 * by task id. The last tests cover refused input, starts racing stops and shared data that is not
 * initialized.
 */
#include "engine/io/speed/io_speed_manager.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "tests/engine/io/io_test_fakes.h"
#include "tests/engine/io/speed/speed_test_support.h"
#include "tests/support/hang_deadline.h"
#include "tests/support/joined_threads.h"

// POSIX leaves this declaration to the program; socat is spawned with the test's own environment.
extern char** environ;

namespace duv {
namespace {

using namespace std::chrono_literals;

// The manual clock counts microseconds, and this is one millisecond of it.
constexpr std::uint64_t kMs = 1000;

// Waits in real time (the manager's threads run on their own) for a condition.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = duvtest::kHangDeadline) {
  // The limit runs on the steady clock, not the manual one, which stands still while a test waits.
  // The condition is tested before the limit, so one that already holds passes at once.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

using testing::Target;

// A UDP endpoint on loopback that the test pumps: it notes every probe with the manual
// time it arrived and answers it once the clock has passed `hold`, unless told to keep
// quiet. It can also send any datagram to the manager.
class Echo {
 public:
  Echo(int family, const std::atomic<std::uint64_t>* clock, std::uint64_t hold_us = 0)
      : family_(family), clock_(clock), hold_(hold_us) {
    // Non-blocking, so that Pump returns once the socket is drained instead of waiting for the
    // next probe.
    fd_ = socket(family, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_storage st{};
    socklen_t len;
    if (family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&st);
      in->sin_family = AF_INET;
      in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *in;
    } else {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&st);
      in6->sin6_family = AF_INET6;
      in6->sin6_addr = in6addr_loopback;
      len = sizeof *in6;
    }
    // The port was left at 0, so the kernel picks a free one, and getsockname then reads it back.
    bind(fd_, reinterpret_cast<sockaddr*>(&st), len);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&st), &len);
    port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&st)->sin_port
                                    : reinterpret_cast<sockaddr_in6*>(&st)->sin6_port);
  }
  ~Echo() { close(fd_); }

  // One datagram as it arrived. The index is -1 when the datagram is too short to hold one.
  struct Probe {
    std::uint64_t at_us;
    std::size_t length;
    std::int32_t index;
  };

  // Drains the socket first and sends the due replies afterwards, so with no hold a probe is
  // answered in the same call that reads it. Replies leave only from here: a held one needs
  // another call after the clock has moved.
  void Pump() {
    for (;;) {
      // Larger than the longest probe the manager accepts, 32 bytes and 480 of filler, so the
      // recorded length is never cut.
      std::uint8_t buffer[600];
      sockaddr_storage from{};
      socklen_t len = sizeof from;
      const ssize_t n = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n <= 0) break;
      std::int32_t index = -1;
      // The index lies in bytes 20 to 23, so at least 24 bytes are needed to read it.
      if (n >= 24) std::memcpy(&index, buffer + 20, 4);
      probes.push_back({clock_->load(), static_cast<std::size_t>(n), index});
      // The probe is already recorded, so a test can still wait for the arrival of one that gets
      // no answer.
      if (quiet || (drop_odd && index % 2 == 1)) continue;
      pending_.push_back({clock_->load() + hold_, from, len, std::vector<std::uint8_t>(buffer, buffer + n)});
    }
    // The hold is the same for every probe and the clock never goes back, so the queue is ordered
    // by due time and looking at the front is enough.
    while (!pending_.empty() && pending_.front().due_us <= clock_->load()) {
      const Pending& p = pending_.front();
      sendto(fd_, p.bytes.data(), p.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&p.to), p.to_len);
      // Ends the life of p, so it has to follow the send.
      pending_.pop_front();
    }
  }
  // Sends from the same socket as the echoes, so the datagram carries this endpoint's address and
  // port as its source.
  void SendTo(std::uint16_t port, const std::vector<std::uint8_t>& bytes) {
    sockaddr_storage st{};
    socklen_t len;
    if (family_ == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&st);
      in->sin_family = AF_INET;
      in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      in->sin_port = htons(port);
      len = sizeof *in;
    } else {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&st);
      in6->sin6_family = AF_INET6;
      in6->sin6_addr = in6addr_loopback;
      in6->sin6_port = htons(port);
      len = sizeof *in6;
    }
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&st), len);
  }
  std::uint16_t port() const { return port_; }

  std::vector<Probe> probes;
  bool quiet = false;
  bool drop_odd = false;

 private:
  struct Pending {
    std::uint64_t due_us;
    sockaddr_storage to;
    socklen_t to_len;
    std::vector<std::uint8_t> bytes;
  };
  int family_;
  // Not owned. It may be null for an endpoint that is never pumped, as in FreePort.
  const std::atomic<std::uint64_t>* clock_;
  std::uint64_t hold_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::deque<Pending> pending_;
};

// socat echoing every datagram on a loopback port of its own.
class SocatEcho {
 public:
  explicit SocatEcho(int family) {
    // FreePort gives the port up before socat takes it, so another process can get in between;
    // each new attempt picks another port.
    for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
      port_ = FreePort(family);
      // One peer (the manager's socket) sends every probe: a listening socket that
      // echoes it needs no process per datagram.
      const std::string listen = (family == AF_INET ? "UDP4-LISTEN:" : "UDP6-LISTEN:") +
                                 std::to_string(port_) + (family == AF_INET ? ",bind=127.0.0.1" : ",bind=[::1]") +
                                 ",reuseaddr";
      const char* argv[] = {"socat", listen.c_str(), "PIPE", nullptr};
      pid_t pid = 0;
      if (posix_spawnp(&pid, "socat", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return;
      // Ready once the port is taken; a probe sent earlier would be lost.
      const bool bound = WaitFor([&] { return PortTaken(family, port_) || waitpid(pid, nullptr, WNOHANG) != 0; }, duvtest::kHangDeadline);
      // A taken port alone does not prove that socat has it: another process may hold it while
      // socat has exited. waitpid returns 0 only while the child still runs.
      if (bound && waitpid(pid, nullptr, WNOHANG) == 0) {
        pid_ = pid;
      } else {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    }
  }
  ~SocatEcho() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Reaps the child, which would otherwise stay a zombie until the test process ends.
      waitpid(pid_, nullptr, 0);
    }
  }
  bool running() const { return pid_ > 0; }
  std::uint16_t port() const { return port_; }

 private:
  // Tries to bind the port and takes a failure as a sign that it is in use. This socket does not
  // set SO_REUSEADDR, and Linux shares a UDP port only if both sockets do, so socat's reuseaddr
  // does not hide it.
  static bool PortTaken(int family, std::uint16_t port) {
    const int fd = socket(family, SOCK_DGRAM, 0);
    sockaddr_storage st{};
    socklen_t len;
    if (family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&st);
      in->sin_family = AF_INET;
      in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      in->sin_port = htons(port);
      len = sizeof *in;
    } else {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&st);
      in6->sin6_family = AF_INET6;
      in6->sin6_addr = in6addr_loopback;
      in6->sin6_port = htons(port);
      len = sizeof *in6;
    }
    const bool taken = bind(fd, reinterpret_cast<sockaddr*>(&st), len) != 0;
    close(fd);
    return taken;
  }
  static std::uint16_t FreePort(int family) {
    // The endpoint closes on return, which leaves the port free for socat to bind.
    Echo probe(family, nullptr);
    return probe.port();
  }
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

// Keeps each report by value. The manager calls in from its own thread, so the list grows under
// the lock, and tests poll count(), which takes the same lock.
class RecordingSpeedSink : public IoESpeedSink {
 public:
  void OnSpeedResult(int taskId, const SpeedTargetResult* best, const SpeedTargetResult* results,
                     int count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls.push_back({taskId, *best, std::vector<SpeedTargetResult>(results, results + count)});
  }
  struct Call {
    int task;
    SpeedTargetResult best;
    std::vector<SpeedTargetResult> results;
  };
  std::size_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls.size();
  }
  // Tests read this without the lock, but only after count() has shown the report they want.
  std::vector<Call> calls;

 private:
  std::mutex mutex_;
};

// Holds the manual clock, the manager and the sink. Time moves only through Advance, so a test
// decides exactly when a probe falls due or a cycle closes.
class SpeedManagerTest : public ::testing::Test {
 protected:
  // Called by each test rather than by SetUp, because the test chooses whether IPv6 is on. The
  // manager reads the time through the callback, so it sees every Advance.
  void Make(bool ipv6 = true) {
    manager_ = std::make_unique<IoESpeedManager>(
        &shared_, IoESpeedManager::Options{[this] { return now_.load(); }, ipv6});
  }
  void TearDown() override {
    // Stop joins the workers. Members are destroyed in reverse order, sink_ before manager_, so
    // without it a worker could still report to a sink that is gone.
    if (manager_) manager_->Stop();
  }
  void Advance(std::uint64_t ms) { now_ += ms * kMs; }
  // Runs one probe period: waits until every echo has seen `probes` probes (pumping
  // them), lets `hold` ms pass for held replies, waits until the manager has taken
  // `replies` more replies than the periods before expected, then moves the clock to
  // the next probe time. Counted from the first period, not from this call: an echo that
  // answers by itself (socat) may answer the probe before this call begins.
  void Period(std::vector<Echo*> echoes, std::size_t probes, std::uint64_t hold_ms = 0,
              std::uint64_t replies = 0) {
    replies_expected_ += replies;
    // A failed assertion here returns only from Period, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to end the test as well.
    ASSERT_TRUE(WaitFor([&] {
      bool all = true;
      for (Echo* e : echoes) {
        e->Pump();
        all = all && e->probes.size() >= probes;
      }
      return all;
    })) << "probe " << probes << " never arrived";
    Advance(hold_ms);
    // Sends the replies that fell due with the step above. The clock then stands still until the
    // manager has taken them, which makes the measured delay exactly hold_ms.
    for (Echo* e : echoes) e->Pump();
    ASSERT_TRUE(WaitFor([&] { return manager_->RepliesTaken() >= replies_expected_; }))
        << "probe " << probes << ": " << manager_->RepliesTaken() << " replies of "
        << replies_expected_;
    // Completes the 50 ms of the period: a hold of 20 leaves 30. The subtraction is unsigned, so
    // hold_ms must not exceed 50.
    Advance(50 - hold_ms);
  }

  // In microseconds. Starting well above zero leaves room for a forged send time before the start
  // of a cycle.
  std::atomic<std::uint64_t> now_{5'000'000'000};
  std::uint64_t replies_expected_ = 0;  // by the periods so far
  testing::FakeShared shared_;
  std::unique_ptr<IoESpeedManager> manager_;
  RecordingSpeedSink sink_;
};

TEST_F(SpeedManagerTest, MeasuresThroughSocatAndReportsOnceAfterTheCycle) {
  SocatEcho socat4(AF_INET), socat6(AF_INET6);
  ASSERT_TRUE(socat4.running() && socat6.running()) << "socat did not start";
  Make();
  Echo echo(AF_INET, &now_);
  // Leaves probes 1, 3, 5, 7 and 9 unanswered, hence the 5 lost below.
  echo.drop_odd = true;
  shared_.hosts["echo.test"] = "127.0.0.1";
  const SpeedTarget targets[] = {Target("127.0.0.1", socat4.port()), Target("::1", socat6.port()),
                                 Target("echo.test", echo.port())};
  const int task = manager_->StartMeasure(&sink_, targets, 3, 10, 200);
  ASSERT_GE(task, 0);
  const std::uint64_t start = now_;
  // Both socats, and the even probes.
  for (std::size_t i = 1; i <= 10; ++i) ASSERT_NO_FATAL_FAILURE(Period({&echo}, i, 0, 2 + (i % 2)));
  for (std::size_t i = 0; i < echo.probes.size(); ++i) {
    // The 200 extra bytes grow in equal steps over the ten probes: 52 bytes for the first, 72 for
    // the second, 232 for the last.
    EXPECT_EQ(echo.probes[i].length, 32 + (i + 1) * 200 / 10) << i;
    EXPECT_EQ(echo.probes[i].at_us, start + i * 50 * kMs) << i;
  }
  // The tenth probe left 50 ms ago: the cycle closes once the clock is past 300 ms.
  Advance(250);
  // A report that must not come cannot be waited for, so the workers get some real time in which
  // they could send one too early.
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(sink_.count(), 0u);
  Advance(1);
  ASSERT_TRUE(WaitFor([&] { return sink_.count() == 1; }));
  // Time for a second report, which would show that the measurement had started another cycle.
  std::this_thread::sleep_for(150ms);
  ASSERT_EQ(sink_.count(), 1u);
  const auto& call = sink_.calls[0];
  EXPECT_EQ(call.task, task);
  ASSERT_EQ(call.results.size(), 3u);
  EXPECT_EQ(call.results[0].lost, 0);  // IPv4 and IPv6 replies are both read
  EXPECT_EQ(call.results[1].lost, 0);
  EXPECT_EQ(call.results[2].lost, 5);
  EXPECT_STREQ(call.results[2].host, "echo.test");
  for (const auto& r : call.results) {
    EXPECT_EQ(r.sent, 10);
    EXPECT_LE(call.best.score, r.score);
  }
  // A lower score is better, and five lost probes put this target behind both socats.
  EXPECT_NE(std::string(call.best.host), "echo.test");
}

struct OutcomeCase {
  const char* name;
  bool answers;
  int lost;
  double average;
  double longest;
  double shortest;
  double score;
};

class SpeedOutcomeTest : public SpeedManagerTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(SpeedOutcomeTest, CycleStatistics) {
  const OutcomeCase& c = GetParam();
  Make();
  // The hold equals the 20 ms passed to Period, so each reply leaves exactly 20 ms after its probe
  // and the statistics can be compared as exact values.
  Echo echo(AF_INET, &now_, 20 * kMs);
  echo.quiet = !c.answers;
  const SpeedTarget target = Target("127.0.0.1", echo.port());
  ASSERT_GE(manager_->StartMeasure(&sink_, &target, 1, 10, 0), 0);
  for (std::size_t i = 1; i <= 10; ++i) ASSERT_NO_FATAL_FAILURE(Period({&echo}, i, 20, c.answers ? 1 : 0));
  // The last probe left 50 ms before this step, so the clock ends 310 ms after it, past the 300 ms
  // at which a cycle closes.
  Advance(260);
  ASSERT_TRUE(WaitFor([&] { return sink_.count() == 1; }));
  const SpeedTargetResult& r = sink_.calls[0].results.at(0);
  EXPECT_EQ(r.sent, 10);
  EXPECT_EQ(r.lost, c.lost);
  EXPECT_DOUBLE_EQ(r.average, c.average);
  EXPECT_DOUBLE_EQ(r.longest, c.longest);
  EXPECT_DOUBLE_EQ(r.shortest, c.shortest);
  EXPECT_DOUBLE_EQ(r.score, c.score);
}

// The score is 5000 for each lost probe plus the average. Silence gives an average of -1 and so 10
// * 5000 - 1 = 49999; ten answers in 20 ms give 0 + 20 = 20.
INSTANTIATE_TEST_SUITE_P(Cases, SpeedOutcomeTest,
                         ::testing::Values(OutcomeCase{"Silent", false, 10, -1, 0, 0, 10 * 5000 - 1},
                                           OutcomeCase{"AnsweredIn20ms", true, 0, 20, 20, 20, 20}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpeedManagerTest, ProbeTaskRepeatsItsCycleUntilStopped) {
  Make();
  Echo echo(AF_INET, &now_);
  const int task = manager_->StartProbe(Target("127.0.0.1", echo.port()));
  ASSERT_GE(task, 0);
  SpeedTargetResult r{};
  // A probe task can be asked before its first cycle has closed, and then reports that nothing was
  // sent.
  ASSERT_EQ(manager_->GetResult(task, &r), 0);
  EXPECT_EQ(r.sent, 0);
  EXPECT_EQ(manager_->GetResult(task, nullptr), -1);
  for (int cycle = 0; cycle < 2; ++cycle) {
    // A cycle has five probes, but the echo's list keeps growing: the second cycle waits for 6 to
    // 10 probes in all.
    for (std::size_t i = 1; i <= 5; ++i) ASSERT_NO_FATAL_FAILURE(Period({&echo}, cycle * 5 + i, 0, 1));
    Advance(260);
    ASSERT_TRUE(WaitFor([&] { return manager_->GetResult(task, &r) == 0 && r.sent == 5 && r.average >= 0; }));
    EXPECT_EQ(r.lost, 0);
    r = {};
  }
  EXPECT_EQ(manager_->StopMeasure(task), 0);
  // Stopping removes the task, so its id is unknown to both calls from here on.
  EXPECT_EQ(manager_->GetResult(task, &r), -1);
  EXPECT_EQ(manager_->StopMeasure(task), -1);

  const SpeedTarget target = Target("127.0.0.1", echo.port());
  const int measure = manager_->StartMeasure(&sink_, &target, 1, 1, 0);
  ASSERT_GE(measure, 0);
  // The id is valid, but a measurement reports to its sink and cannot be polled.
  EXPECT_EQ(manager_->GetResult(measure, &r), -1);
}

TEST_F(SpeedManagerTest, ForeignStaleAndFutureRepliesFillNoSlot) {
  Make();
  Echo target_echo(AF_INET, &now_), stranger(AF_INET, &now_);
  // The echo answers nothing itself, so the forged datagrams are the only replies the manager can
  // get.
  target_echo.quiet = true;
  const SpeedTarget target = Target("127.0.0.1", target_echo.port());
  const int task = manager_->StartMeasure(&sink_, &target, 1, 2, 0);
  ASSERT_GE(task, 0);
  ASSERT_TRUE(WaitFor([&] {
    target_echo.Pump();
    return target_echo.probes.size() == 1;
  }));
  // The probe as it left, with the send time (and the probe's index) changed.
  auto forged = [&](std::int64_t shift_us, std::int32_t index = 0) {
    // Laid out like a probe: two marker bytes, 14 bytes of text with its ending zero, the task at
    // 16, the index at 20 and the send time in microseconds at 24, 32 bytes in all.
    std::vector<std::uint8_t> p(32, 0);
    p[0] = 0xA1;
    p[1] = 0xEE;
    std::memcpy(p.data() + 2, "echotestspeed", 14);
    std::memcpy(p.data() + 16, &task, 4);
    std::memcpy(p.data() + 20, &index, 4);
    // The clock stood still since the probe left, so its recorded arrival is also its send time. A
    // shift of 0 therefore forges the true time.
    const std::uint64_t sent = target_echo.probes[0].at_us + shift_us;
    std::memcpy(p.data() + 24, &sent, 8);
    return p;
  };
  const std::uint16_t port = manager_->LocalPort(AF_INET);
  stranger.SendTo(port, forged(0));                  // not a target
  target_echo.SendTo(port, forged(3600LL * 1000000));  // from the future
  target_echo.SendTo(port, forged(-1));              // before the cycle began
  target_echo.SendTo(port, forged(0, 1));            // a probe still to go
  target_echo.SendTo(port, {0xA1, 0xEE, 'x'});       // too short
  // Gives the manager real time to read all five datagrams, so that a count of 0 means refused and
  // not merely unread.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(manager_->RepliesTaken(), 0u);
  Advance(50);
  ASSERT_TRUE(WaitFor([&] {
    target_echo.Pump();
    return target_echo.probes.size() == 2;
  }));
  // The second probe left at the present time, so this puts the clock just past the 300 ms wait.
  Advance(301);
  ASSERT_TRUE(WaitFor([&] { return sink_.count() == 1; }));
  EXPECT_EQ(sink_.calls[0].results.at(0).lost, 2);
}

TEST_F(SpeedManagerTest, RefusesWhatCannotBeMeasured) {
  Make(/*ipv6=*/false);
  Echo echo(AF_INET, &now_);
  const SpeedTarget v4 = Target("127.0.0.1", echo.port());
  const SpeedTarget v6 = Target("::1", 7);
  const SpeedTarget unknown = Target("nowhere.test", 7);
  struct Case {
    const char* name;
    std::vector<SpeedTarget> targets;
    int packets;
    int extra;
    bool accepted;
  };
  // A probe has 32 bytes before its filler, so 480 makes 512 bytes, the largest accepted, and 481
  // is one too many. A target that cannot be used is dropped, and the start fails only if none is
  // left.
  const std::vector<Case> cases = {
      {"no packets", {v4}, 0, 0, false},
      {"filler beyond the buffer", {v4}, 10, 481, false},
      {"largest filler", {v4}, 10, 480, true},
      {"only IPv6 without its socket", {v6}, 10, 0, false},
      {"unresolved host", {unknown}, 10, 0, false},
      {"IPv6 dropped, IPv4 kept", {v6, v4}, 10, 0, true},
  };
  EXPECT_FALSE(manager_->HasSocket(AF_INET6));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int task = manager_->StartMeasure(&sink_, c.targets.data(), static_cast<int>(c.targets.size()), c.packets, c.extra);
    EXPECT_EQ(task >= 0, c.accepted);
    if (task >= 0) {
      // Ends the accepted task, so that it does not run on into the next case.
      EXPECT_EQ(manager_->StopMeasure(task), 0);
    }
  }
}

// The iteration holds a descriptor of its own and counts it too. That adds the same one to every
// call, so two counts can still be compared.
int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Stop leaves its lock to join the workers before it closes the sockets. A start in
// that window is refused: it must not open sockets over the old ones (which would leak)
// and start workers whose sockets the stop then closes under them.
TEST_F(SpeedManagerTest, StartsRacingStopsLeaveNoSocketOrWorkerBehind) {
  Make();
  Echo echo(AF_INET, &now_);
  const SpeedTarget target = Target("127.0.0.1", echo.port());
  // Taken with the echo's socket open and before the first start, so whatever the rounds leave
  // open shows up as a difference.
  const int before = OpenDescriptors();
  std::atomic<bool> done{false};
  duvtest::JoinedThreads starter([&] { done = true; });
  starter.start([&] {
    while (!done) {
      const int task = manager_->StartMeasure(&sink_, &target, 1, 5, 0);
      // A start refused during a stop returns a negative id, and the loop simply tries again.
      if (task >= 0) manager_->StopMeasure(task);
    }
  });
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    // Waits until a start has got through, so that the stop has workers to join and the starter
    // can run into it.
    ASSERT_TRUE(WaitFor([&] { return manager_->IsRunning(); }));
    manager_->Stop();
    // Only this thread stops: whatever runs now was started afresh, with its socket.
    EXPECT_TRUE(!manager_->IsRunning() || manager_->HasSocket(AF_INET)) << round;
  }
  done = true;
  starter.join();
  // Comes after the join: with the starter gone, nothing can open sockets again between this stop
  // and the count.
  manager_->Stop();
  EXPECT_EQ(OpenDescriptors(), before);
  // A stopped manager can be started again.
  EXPECT_GE(manager_->StartMeasure(&sink_, &target, 1, 5, 0), 0);
}

TEST_F(SpeedManagerTest, StoppedSharedDataStartsNothing) {
  struct Stopped : testing::FakeShared {
    bool IsInitialized() override { return false; }
  } stopped;
  // A manager of its own, built on the stopped data; the fixture's stays null and TearDown skips
  // it.
  IoESpeedManager manager(&stopped, IoESpeedManager::Options{[this] { return now_.load(); }, true});
  EXPECT_EQ(manager.StartProbe(Target("127.0.0.1", 7)), -1);
  EXPECT_FALSE(manager.IsRunning());
}

}  // namespace
}  // namespace duv
