#include "engine/io/io_select_impl.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/duv_multipletimer.h"
#include "engine/io/io_pdu.h"
#include "engine/io/io_shared_data.h"
#include "tests/engine/io/io_test_fakes.h"
#include "tests/engine/io/io_test_wait.h"
#include "tests/support/hang_deadline.h"

namespace duv {
namespace {

using testing::FakeCore;
using testing::RecordingSink;
using testing::SinkEvent;
using testing::WaitUntil;

sockaddr_storage Loopback(int family, uint16_t port) {
  sockaddr_storage st{};
  if (family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&st);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    a->sin6_port = htons(port);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&st);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a->sin_port = htons(port);
  }
  return st;
}

socklen_t Len(const sockaddr_storage& st) {
  return st.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

uint16_t PortOf(int socket) {
  sockaddr_storage st{};
  socklen_t len = sizeof(st);
  getsockname(socket, reinterpret_cast<sockaddr*>(&st), &len);
  return st.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&st)->sin6_port)
                                  : ntohs(reinterpret_cast<sockaddr_in*>(&st)->sin_port);
}

// A plain datagram socket on loopback, for the far end.
struct Peer {
  explicit Peer(int family) : family(family), fd(socket(family, SOCK_DGRAM, 0)) {
    sockaddr_storage st = Loopback(family, 0);
    bind(fd, reinterpret_cast<sockaddr*>(&st), Len(st));
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  }
  ~Peer() { close(fd); }
  void SendTo(uint16_t port, const std::string& bytes) const {
    sockaddr_storage st = Loopback(family, port);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&st), Len(st));
  }
  std::string Receive() const {
    char buf[8192];
    const ssize_t n = recv(fd, buf, sizeof(buf), 0);
    return n < 0 ? "<none>" : std::string(buf, static_cast<size_t>(n));
  }
  uint16_t port() const { return PortOf(fd); }
  int family;
  int fd;
};

// Hands the wheel's expiries to the managers, as the engine core does.
class TimerToManagers : public MultipleTimerSink {
 public:
  explicit TimerToManagers(IoESharedData* shared) : shared_(shared) {}
  void OnTimer(uint64_t id, uint64_t userData) override {
    shared_->DispatchSessionTimer(id, userData);
  }

 private:
  IoESharedData* shared_;
};

// The socket suites run on both event-driven managers: type 0 (epoll) and
// type 1 (poll loop).
class SocketManagerTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    wheel.SetSink(&timerSink);
    ASSERT_TRUE(wheel.BeginMTimer(10, 1));
    shared.SetTimerWheel(&wheel);
    ASSERT_TRUE(shared.Start(&core, &sink));
    shared.SetNetworkStatus(kIoNetOther);
  }
  void TearDown() override {
    for (IoSession* s : sink.Accepted()) sessions.push_back(s);
    for (IoSession* s : sessions) shared.CloseSession(s);
    wheel.EndMTimer();
    shared.Stop();
  }
  IoEEventDrivenSessionManager* mgr() {
    return static_cast<IoEEventDrivenSessionManager*>(shared.GetManager(GetParam()));
  }
  IoSession* Create(unsigned type, const char* ip = "", uint16_t port = 0,
                    uint64_t settings = 0) {
    IoSession* s = mgr()->CreateIoSession(mgr(), type, ip, &port, 1, 5, &sink, settings);
    if (s) sessions.push_back(s);
    return s;
  }
  static IoEAsyncSocketSession* Sockets(IoSession* s) {
    return static_cast<IoEAsyncSocketSession*>(s->QueryKind(kIoKindAsyncSocket));
  }
  size_t Count(const std::string& kind) { return sink.Of(kind).size(); }
  uint16_t LocalPort(IoSession* s) {
    char ip[64];
    unsigned short port = 0;
    s->GetLocalName(ip, sizeof(ip), &port);
    return port;
  }

  RecordingSink sink;
  FakeCore core;
  IoESharedData shared;
  TimerToManagers timerSink{&shared};
  MultipleTimer wheel;
  std::vector<IoSession*> sessions;
};

TEST_P(SocketManagerTest, EmptyIpAndPort0GiveAnIPv4AndAnIPv6Socket) {
  IoSession* s = Create(kIoST_UDP);
  ASSERT_NE(s, nullptr);
  EXPECT_GE(Sockets(s)->socket4(), 0);
  EXPECT_GE(Sockets(s)->socket6(), 0);
  EXPECT_EQ(GETIOSESSIONMGRTYPE(s->GetId()), static_cast<uint32_t>(GetParam()));
}

TEST_P(SocketManagerTest, DatagramsGoOutOnTheSocketOfTheDestinationFamily) {
  IoSession* s = Create(kIoST_UDP);
  ASSERT_TRUE(s->Listen(10));
  for (int family : {AF_INET, AF_INET6}) {
    Peer peer(family);
    const sockaddr_storage to = Loopback(family, peer.port());
    const std::string bytes = family == AF_INET ? "to v4" : "to v6";
    ASSERT_TRUE(s->SendTo(&to, bytes.data(), static_cast<int>(bytes.size()))) << family;
    EXPECT_EQ(peer.Receive(), bytes);
  }
}

TEST_P(SocketManagerTest, SendToAnotherFamilyThanTheBoundAddressFails) {
  IoSession* s = Create(kIoST_UDP, "127.0.0.1");
  ASSERT_NE(s, nullptr);
  EXPECT_LT(Sockets(s)->socket6(), 0);
  ASSERT_TRUE(s->Listen(10));
  const sockaddr_storage to = Loopback(AF_INET6, 9);
  EXPECT_FALSE(s->SendTo(&to, "x", 1));
  EXPECT_FALSE(s->Listen(10));  // a second listen is refused
}

TEST_P(SocketManagerTest, SecondDatagramIsReadOnlyAfterPostReceive) {
  IoSession* s = Create(kIoST_UDP, "127.0.0.1");
  ASSERT_TRUE(s->Listen(10));
  Peer peer(AF_INET);
  peer.SendTo(LocalPort(s), "one");
  peer.SendTo(LocalPort(s), "two");
  ASSERT_TRUE(WaitUntil([&] { return Count("receivefrom") == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Count("receivefrom"), 1u);
  ASSERT_TRUE(s->PostReceive(1));
  ASSERT_TRUE(WaitUntil([&] { return Count("receivefrom") == 2; }));
  auto got = sink.Of("receivefrom");
  EXPECT_EQ(got[0].bytes, "one");
  EXPECT_EQ(got[1].bytes, "two");
}

TEST_P(SocketManagerTest, ZeroLengthDatagramIsDeliveredAndKeepsTheSession) {
  IoSession* s = Create(kIoST_UDP, "127.0.0.1");
  ASSERT_TRUE(s->Listen(10));
  Peer peer(AF_INET);
  peer.SendTo(LocalPort(s), "");
  ASSERT_TRUE(WaitUntil([&] { return Count("receivefrom") == 1; }));
  EXPECT_EQ(sink.Of("receivefrom")[0].count, 0);
  EXPECT_EQ(Count("error"), 0u);
  ASSERT_TRUE(s->PostReceive(1));
  peer.SendTo(LocalPort(s), "after");
  ASSERT_TRUE(WaitUntil([&] { return Count("receivefrom") == 2; }));
  EXPECT_EQ(sink.Of("receivefrom")[1].bytes, "after");
}

TEST_P(SocketManagerTest, DatagramLongerThanTheBufferIsDroppedNotCut) {
  IoSession* s = Create(kIoST_UDP, "127.0.0.1");
  ASSERT_TRUE(s->Listen(10));
  Peer peer(AF_INET);
  peer.SendTo(LocalPort(s), std::string(5000, 'L'));
  peer.SendTo(LocalPort(s), "small");
  ASSERT_TRUE(WaitUntil([&] { return Count("receivefrom") == 1; }));
  EXPECT_EQ(sink.Of("receivefrom")[0].bytes, "small");
  EXPECT_EQ(Count("error"), 0u);
}

TEST_P(SocketManagerTest, DescriptorAbove1024Works) {
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  if (lim.rlim_max < 1200) GTEST_SKIP() << "descriptor limit too low";
  lim.rlim_cur = lim.rlim_max;
  setrlimit(RLIMIT_NOFILE, &lim);
  const int base = open("/dev/null", O_RDONLY);
  ASSERT_GE(base, 0);
  std::vector<int> filler{base};
  for (int fd = dup(base); fd >= 0 && fd <= 1100; fd = dup(base)) filler.push_back(fd);
  IoSession* s = Create(kIoST_UDP, "127.0.0.1");
  for (int fd : filler) close(fd);
  ASSERT_NE(s, nullptr);
  EXPECT_GT(Sockets(s)->socket4(), 1024);
  ASSERT_TRUE(s->Listen(10));
  Peer peer(AF_INET);
  peer.SendTo(LocalPort(s), "high");
  ASSERT_TRUE(WaitUntil([&] { return Count("receivefrom") == 1; }));
  EXPECT_EQ(sink.Of("receivefrom")[0].bytes, "high");
}

// Holds the thread that delivers datagrams inside the callback of a chosen session
// until the test lets it go.
class CallbackGate {
 public:
  // The next callback of any of `sessions` is held.
  void Hold(std::vector<IoSession*> sessions) {
    std::lock_guard<std::mutex> g(mu_);
    next_ = std::move(sessions);
  }
  // Called by every callback.
  void Pass(IoSession* session) {
    std::unique_lock<std::mutex> g(mu_);
    if (std::find(next_.begin(), next_.end(), session) == next_.end()) return;
    next_.clear();
    holding_ = session;
    cv_.notify_all();
    cv_.wait(g, [&] { return release_; });
    release_ = false;
    holding_ = nullptr;
    cv_.notify_all();
  }
  // The session whose callback is held; null when none was held before the hang deadline.
  IoSession* AwaitHeld() {
    std::unique_lock<std::mutex> g(mu_);
    cv_.wait_for(g, duvtest::kHangDeadline, [&] { return holding_ != nullptr; });
    return holding_;
  }
  // Lets the held callback go and returns once it has; the sessions named by Hold
  // meanwhile are held next.
  void Release() {
    std::unique_lock<std::mutex> g(mu_);
    IoSession* const released = holding_;
    if (!released) return;
    release_ = true;
    cv_.notify_all();
    cv_.wait(g, [&] { return holding_ != released; });
  }
  void Clear() {
    std::lock_guard<std::mutex> g(mu_);
    next_.clear();
    release_ = holding_ != nullptr;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<IoSession*> next_;
  IoSession* holding_ = nullptr;
  bool release_ = false;
};

size_t BytesWaiting(int socket) {
  int n = 0;
  return ioctl(socket, FIONREAD, &n) == 0 ? static_cast<size_t>(n) : 0;
}

// Two sockets turn ready together; while the watching thread delivers one's datagram,
// the other session withdraws its receive from another thread. Its socket was reported
// ready and its interest taken before the withdrawal, yet nothing is read from it: the
// datagram waits for the next receive and comes once.
TEST_P(SocketManagerTest, AReceiveWithdrawnAfterThePassTookItsInterestIsNotRead) {
  IoSession* blocker = Create(kIoST_UDP, "127.0.0.1");
  IoSession* one = Create(kIoST_UDP, "127.0.0.1");
  IoSession* other = Create(kIoST_UDP, "127.0.0.1");
  for (IoSession* s : {blocker, one, other}) ASSERT_TRUE(s && s->Listen(10));
  auto gate = std::make_shared<CallbackGate>();
  sink.SetOnReceiveFrom([gate](IoSession* s) { gate->Pass(s); });
  struct ClearAtExit {
    ~ClearAtExit() { gate->Clear(); }
    std::shared_ptr<CallbackGate> gate;
  } clearAtExit{gate};
  Peer peer(AF_INET);

  // The watching thread is held while both datagrams arrive, so that it finds both
  // sockets ready at once.
  gate->Hold({blocker});
  peer.SendTo(LocalPort(blocker), "b");
  ASSERT_EQ(gate->AwaitHeld(), blocker);
  peer.SendTo(LocalPort(one), "one");
  peer.SendTo(LocalPort(other), "other");
  ASSERT_TRUE(WaitUntil([&] {
    return BytesWaiting(Sockets(one)->socket4()) > 0 && BytesWaiting(Sockets(other)->socket4()) > 0;
  }));
  gate->Hold({one, other});
  gate->Release();
  IoSession* first = gate->AwaitHeld();
  ASSERT_TRUE(first == one || first == other);
  IoSession* withdrawn = first == one ? other : one;
  const std::string bytes = withdrawn == one ? "one" : "other";
  ASSERT_TRUE(withdrawn->PostReceive(0));
  gate->Release();

  const auto countOf = [&](IoSession* s) {
    const auto got = sink.Of("receivefrom");
    return std::count_if(got.begin(), got.end(),
                         [&](const auto& e) { return e.idSession == s->GetId(); });
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(countOf(withdrawn), 0) << "read though its receive was withdrawn";
  EXPECT_EQ(BytesWaiting(Sockets(withdrawn)->socket4()), bytes.size());
  ASSERT_TRUE(withdrawn->PostReceive(1));
  ASSERT_TRUE(WaitUntil([&] { return countOf(withdrawn) == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto got = sink.Of("receivefrom");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2].bytes, bytes);
  EXPECT_EQ(got[2].idSession, withdrawn->GetId());
}

class SelectPassTest : public SocketManagerTest {
 protected:
  // A UDP session on loopback asking for its first datagram, with passes waiting `wait`
  // awake for a handler on another thread to ask for the next; null when it failed.
  IoSession* ListeningUdp(std::chrono::microseconds wait) {
    shared.SelectManager()->SetInterestWait(wait);
    IoSession* s = Create(kIoST_UDP, "127.0.0.1");
    return s && s->Listen(10) ? s : nullptr;
  }
  // A UDP session on loopback, not asking for datagrams yet, whose handler is not waited
  // for, with polls that sleep two seconds unless something ends them; null when it
  // failed.
  IoSession* UnarmedUdpWithLongPolls() {
    shared.SelectManager()->SetInterestWait(std::chrono::microseconds(0));
    shared.SelectManager()->SetIdlePollForTesting(std::chrono::seconds(2));
    return Create(kIoST_UDP, "127.0.0.1");
  }
  // Sends `datagrams` to `s`; true once they wait in its socket.
  bool SendWaiting(const Peer& peer, IoSession* s, const std::vector<std::string>& datagrams) {
    for (const std::string& d : datagrams) peer.SendTo(LocalPort(s), d);
    return WaitUntil([&] { return BytesWaiting(Sockets(s)->socket4()) > 0; });
  }
};

TEST_P(SelectPassTest, IdleLoopWakesAbout50TimesASecondAndNoMore) {
  IoSession* s = Create(kIoST_UDP, "127.0.0.1");
  ASSERT_NE(s, nullptr);
  shared.CloseSession(s);
  sessions.clear();
  const uint64_t before = shared.SelectManager()->PassCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const uint64_t passes = shared.SelectManager()->PassCount() - before;
  EXPECT_GE(passes, 10u);
  EXPECT_LE(passes, 55u);
}

// A receive armed inside the callback, on the select thread, joins the next pass by
// itself; one armed from another thread while the pass polls ends the poll, so it
// need not wait for the pass's time-out.
TEST_P(SelectPassTest, OnlyInterestsAddedFromOtherThreadsWakeThePoll) {
  IoSession* s = Create(kIoST_UDP, "127.0.0.1");
  ASSERT_TRUE(s->Listen(10));
  auto* select = shared.SelectManager();
  Peer peer(AF_INET);
  sink.SetOnReceiveFrom([](IoSession* session) { session->PostReceive(1); });
  const uint64_t before = select->WakeUpsSent();
  for (int i = 0; i < 20; ++i) peer.SendTo(LocalPort(s), "in callback");
  ASSERT_TRUE(WaitUntil([&] { return Count("receivefrom") == 20; }));
  EXPECT_EQ(select->WakeUpsSent(), before);

  sink.SetOnReceiveFrom(nullptr);
  peer.SendTo(LocalPort(s), "leaves it unarmed");
  ASSERT_TRUE(WaitUntil([&] { return Count("receivefrom") == 21; }));
  for (size_t n = 22; n < 27; ++n) {
    peer.SendTo(LocalPort(s), "waits");
    // The datagram waits in the socket and a pass begun since sleeps in its poll, however
    // loaded the machine: a receive asked for now must end that poll.
    ASSERT_TRUE(WaitUntil([&] { return BytesWaiting(Sockets(s)->socket4()) > 0; }));
    const uint64_t pass = select->PassCount();
    ASSERT_TRUE(WaitUntil([&] { return select->PassCount() > pass && select->InPoll(); }));
    ASSERT_TRUE(s->PostReceive(1));
    ASSERT_TRUE(WaitUntil([&] { return Count("receivefrom") == n; }));
  }
  EXPECT_GE(select->WakeUpsSent(), before + 1);
  EXPECT_LE(select->WakeUpsSent(), before + 5);
}

// A handler whose receives are asked for again on a thread of its own, as one on a
// worker or the main loop does: while it keeps up, the select thread waits for it awake
// instead of sleeping in its poll and being woken for every datagram. One that asks
// inside the callback is watched at once and never waited for.
TEST_P(SelectPassTest, AHandlerOnAnotherThreadThatKeepsUpIsAwaitedNotWoken) {
  // Long enough that no wait runs out here, however busy the machine, so none may end in the
  // poll either.
  IoSession* s = ListeningUdp(std::chrono::seconds(60));
  ASSERT_NE(s, nullptr);
  auto* select = shared.SelectManager();
  Peer peer(AF_INET);

  sink.SetOnReceiveFrom([](IoSession* session) { session->PostReceive(1); });
  for (int i = 0; i < 20; ++i) peer.SendTo(LocalPort(s), "in callback");
  // Well inside one wait: a pass that waited for this session would stall it.
  ASSERT_TRUE(WaitUntil([&] { return Count("receivefrom") == 20; }, 30000));

  struct Rearmer {
    std::mutex mu;
    std::condition_variable cv;
    int pending = 0;
    bool stop = false;
  };
  auto rearmer = std::make_shared<Rearmer>();
  std::thread worker([rearmer, s] {
    std::unique_lock<std::mutex> g(rearmer->mu);
    for (;;) {
      rearmer->cv.wait(g, [&] { return rearmer->pending > 0 || rearmer->stop; });
      if (rearmer->stop) return;
      --rearmer->pending;
      g.unlock();
      s->PostReceive(1);
      g.lock();
    }
  });
  sink.SetOnReceiveFrom([rearmer](IoSession*) {
    {
      std::lock_guard<std::mutex> g(rearmer->mu);
      ++rearmer->pending;
    }
    rearmer->cv.notify_one();
  });
  const uint64_t before = select->WakeUpsSent();
  const auto waitsBefore = select->InterestWaits();
  const auto parksBefore = select->Parks();
  for (int i = 0; i < 30; ++i) peer.SendTo(LocalPort(s), "from the worker");
  const bool all = WaitUntil([&] { return Count("receivefrom") == 50; });
  sink.SetOnReceiveFrom(nullptr);
  {
    std::lock_guard<std::mutex> g(rearmer->mu);
    rearmer->stop = true;
  }
  rearmer->cv.notify_one();
  worker.join();
  ASSERT_TRUE(all);
  EXPECT_EQ(select->WakeUpsSent(), before);
  // Its re-arms ended the waits, so no pass went on to poll with its socket parked.
  EXPECT_EQ(select->InterestWaits().ranOut, waitsBefore.ranOut);
  EXPECT_EQ(select->Parks().parked, parksBefore.parked);
}

// How a handler on another thread asks for its next datagram, with the select
// manager's clock in the test's hands.
enum class Rearm {
  kPrompt,  // at once
  kLate,    // after the clock moved past the wait's budget
  // At once, but the select thread's clock moves past the budget before it sees the
  // re-arm (it slept meanwhile): the re-arm is timed when asked, not when seen. Its
  // clock stays ahead for the rest of the case, so no kLate may follow.
  kPromptSeenLate,
};

// The clock the manager reads: `now` on the handler's thread, `now + selectLead`
// on every other (the select thread).
struct SplitClock {
  std::atomic<int64_t> now{1'000'000'000};
  std::atomic<int64_t> selectLead{0};
};
thread_local bool tOnHandlerThread = false;

// Each datagram is handed to a worker, which asks for the next one once the pass after
// the hand-out has chosen whether to wait for it, as `rearms` says for that datagram.
// A wait that ran out costs the select thread its whole budget for nothing, so after
// one the pass stops waiting for that session; a re-arm timed within the budget
// resumes the wait.
TEST_P(SelectPassTest, APassStopsWaitingForAHandlerThatWasLateAndResumesWhenItKeepsUp) {
  using R = Rearm;
  using Counts = IoESelectSessionManager::InterestWaitCounts;
  struct Case {
    const char* name;
    std::vector<Rearm> rearms;
    Counts expected;  // waited, ran out, not waited
  };
  const std::vector<Case> cases = {
      {"late each time: waited for once", {R::kLate, R::kLate, R::kLate, R::kLate, R::kLate},
       {1, 1, 4}},
      {"prompt each time: always waited for",
       {R::kPrompt, R::kPrompt, R::kPrompt, R::kPrompt, R::kPrompt}, {5, 0, 0}},
      {"late, then prompt: waited for again after one prompt re-arm",
       {R::kLate, R::kLate, R::kPrompt, R::kPrompt, R::kPrompt, R::kPrompt}, {4, 1, 2}},
      {"a prompt re-arm the select thread saw late still counts as prompt",
       {R::kLate, R::kPromptSeenLate, R::kPrompt, R::kPrompt}, {3, 1, 1}},
  };
  const auto budget = std::chrono::microseconds(100);
  auto clock = std::make_shared<SplitClock>();
  auto* select = shared.SelectManager();
  select->SetClockForTesting([clock] {
    return clock->now.load() + (tOnHandlerThread ? 0 : clock->selectLead.load());
  });
  select->SetInterestWait(budget);
  Peer peer(AF_INET);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Nothing is handed out between cases, so the select thread reads no clock now.
    clock->selectLead = 0;
    IoSession* s = Create(kIoST_UDP, "127.0.0.1");
    ASSERT_TRUE(s->Listen(10));
    struct Job {
      Counts before;
    };
    struct Worker {
      std::mutex mu;
      std::condition_variable cv;
      std::deque<Job> jobs;
      size_t done = 0;
    };
    auto work = std::make_shared<Worker>();
    sink.SetOnReceiveFrom([work, select](IoSession*) {
      // On the select thread: the next pass has not chosen yet.
      {
        std::lock_guard<std::mutex> g(work->mu);
        work->jobs.push_back({select->InterestWaits()});
      }
      work->cv.notify_one();
    });
    std::thread worker([&, work, s] {
      tOnHandlerThread = true;
      for (const Rearm how : c.rearms) {
        Job job;
        {
          std::unique_lock<std::mutex> g(work->mu);
          if (!work->cv.wait_for(g, duvtest::kHangDeadline, [&] { return !work->jobs.empty(); }))
            return;
          job = work->jobs.front();
          work->jobs.pop_front();
        }
        const auto chose = [&] {
          const Counts now = select->InterestWaits();
          return now.waited + now.notWaited > job.before.waited + job.before.notWaited;
        };
        if (!WaitUntil(chose)) return;
        const bool waiting = select->InterestWaits().waited > job.before.waited;
        if (how == Rearm::kLate) {
          clock->now += 2 * std::chrono::nanoseconds(budget).count();
          // The wait must have run out before the re-arm could end it.
          if (waiting &&
              !WaitUntil([&] { return select->InterestWaits().ranOut > job.before.ranOut; }))
            return;
        }
        if (how == Rearm::kPromptSeenLate) {
          clock->selectLead += 2 * std::chrono::nanoseconds(budget).count();
        }
        s->PostReceive(1);
        std::lock_guard<std::mutex> g(work->mu);
        ++work->done;
      }
    });
    const Counts before = select->InterestWaits();
    const size_t received = Count("receivefrom");
    for (size_t i = 0; i < c.rearms.size(); ++i) peer.SendTo(LocalPort(s), "d" + std::to_string(i));
    worker.join();
    sink.SetOnReceiveFrom(nullptr);
    ASSERT_EQ(work->done, c.rearms.size());
    EXPECT_EQ(Count("receivefrom"), received + c.rearms.size());
    const Counts after = select->InterestWaits();
    EXPECT_EQ(after.waited - before.waited, c.expected.waited);
    EXPECT_EQ(after.ranOut - before.ranOut, c.expected.ranOut);
    EXPECT_EQ(after.notWaited - before.notWaited, c.expected.notWaited);
  }
}

// A wait is timed from before it is counted: a handler's thread that sees the count
// and moves the clock past the budget finds the wait running out, not begun afresh
// from the moved clock.
TEST_P(SelectPassTest, AWaitIsTimedFromBeforeItIsCounted) {
  const auto budget = std::chrono::microseconds(100);
  auto* select = shared.SelectManager();
  struct State {
    std::atomic<int64_t> now{1'000'000'000};
    std::atomic<bool> moved{false};
  };
  auto state = std::make_shared<State>();
  select->SetClockForTesting([state, select, budget] {
    // The first reading once the wait was counted: the clock moves on just then.
    if (!state->moved.load() && select->InterestWaits().waited > 0) {
      state->now += 2 * std::chrono::nanoseconds(budget).count();
      state->moved = true;
    }
    return state->now.load();
  });
  IoSession* s = ListeningUdp(budget);
  ASSERT_NE(s, nullptr);
  Peer peer(AF_INET);
  peer.SendTo(LocalPort(s), "d");
  ASSERT_TRUE(WaitUntil([&] { return Count("receivefrom") == 1; }));
  EXPECT_TRUE(WaitUntil([&] { return select->InterestWaits().ranOut == 1; }, duvtest::kHangDeadlineMs));
  EXPECT_EQ(select->InterestWaits().waited, 1u);
}

// Returns once `n` more passes have begun; false at the hang deadline.
bool AwaitPasses(IoESelectSessionManager* select, uint64_t n) {
  const uint64_t until = select->PassCount() + n;
  return WaitUntil([&] { return select->PassCount() >= until; });
}

// Returns once a pass has just begun to sleep in its poll, which then lasts until
// something ends it or its 20 ms time-out; false at the hang deadline.
bool AwaitFreshPoll(IoESelectSessionManager* select) {
  const uint64_t pass = select->PassCount();
  const auto until = std::chrono::steady_clock::now() + duvtest::kHangDeadline;
  while (std::chrono::steady_clock::now() < until) {
    if (select->PassCount() != pass && select->InPoll()) return true;
    std::this_thread::yield();
  }
  return false;
}

// A handler on another thread, not waited for (it was late), asks for the next
// datagram while the pass sleeps in its poll: the pass watches the handler's socket,
// unarmed, so the re-arm sends no wake-up byte and the next datagram ends the poll.
TEST_P(SelectPassTest, ARearmWhileItsSocketIsParkedSendsNoWakeUpAndTheNextDatagramComesOnce) {
  // The first wait runs out at once; from then on the session is not waited for.
  IoSession* s = ListeningUdp(std::chrono::microseconds(0));
  ASSERT_NE(s, nullptr);
  auto* select = shared.SelectManager();
  Peer peer(AF_INET);
  const uint64_t wakeUps = select->WakeUpsSent();
  const auto parksBefore = select->Parks();
  constexpr size_t kDatagrams = 8;
  for (size_t i = 0; i < kDatagrams; ++i) {
    // Read after the last re-arm: parks from here on are this hand-out's.
    const uint64_t parked = select->Parks().parked;
    peer.SendTo(LocalPort(s), "d" + std::to_string(i));
    ASSERT_TRUE(WaitUntil([&] { return Count("receivefrom") == i + 1; })) << i;
    ASSERT_TRUE(WaitUntil([&] { return select->Parks().parked > parked; })) << i;
    ASSERT_TRUE(s->PostReceive(1));
  }
  EXPECT_EQ(select->WakeUpsSent() - wakeUps, 0u);
  EXPECT_GE(select->Parks().parked - parksBefore.parked, kDatagrams);
  // No datagram read twice, none left unread.
  ASSERT_TRUE(AwaitPasses(select, 3));
  const auto got = sink.Of("receivefrom");
  ASSERT_EQ(got.size(), kDatagrams);
  for (size_t i = 0; i < kDatagrams; ++i) EXPECT_EQ(got[i].bytes, "d" + std::to_string(i));
}

// A receive asked for during the parked poll and withdrawn again before the datagram
// came: the datagram ends the poll but stays in the socket until the session asks once
// more.
TEST_P(SelectPassTest, AReceiveWithdrawnDuringAParkedPollLeavesTheDatagramUnread) {
  IoSession* s = ListeningUdp(std::chrono::microseconds(0));
  ASSERT_NE(s, nullptr);
  auto* select = shared.SelectManager();
  select->SetIdlePollForTesting(std::chrono::seconds(2));
  Peer peer(AF_INET);
  const auto parksBefore = select->Parks();
  peer.SendTo(LocalPort(s), "first");
  ASSERT_TRUE(WaitUntil([&] { return Count("receivefrom") == 1; }));
  ASSERT_TRUE(WaitUntil([&] {
    return select->InPoll() && select->Parks().parked > parksBefore.parked;
  }));
  const uint64_t pass = select->PassCount();
  ASSERT_TRUE(s->PostReceive(1));
  ASSERT_TRUE(s->PostReceive(0));
  peer.SendTo(LocalPort(s), "second");
  ASSERT_TRUE(WaitUntil([&] { return select->Parks().rearmed > parksBefore.rearmed; }));
  // The pass that the datagram ended is over once the next has begun.
  ASSERT_TRUE(WaitUntil([&] { return select->PassCount() > pass; }));
  EXPECT_EQ(Count("receivefrom"), 1u) << "read though its receive was withdrawn";
  EXPECT_EQ(select->Parks().readInPass, parksBefore.readInPass);

  select->SetIdlePollForTesting(std::chrono::milliseconds(20));
  ASSERT_TRUE(s->PostReceive(1));
  ASSERT_TRUE(WaitUntil([&] { return Count("receivefrom") == 2; }));
  EXPECT_EQ(sink.Of("receivefrom")[1].bytes, "second");
  // Once: the receive that got it is spent, and the pass that read it took nothing more.
  ASSERT_TRUE(s->PostReceive(1));
  ASSERT_TRUE(AwaitPasses(select, 3));
  EXPECT_EQ(Count("receivefrom"), 2u);
}

// A datagram that reaches the parked socket before its session asks again ends the
// poll; the pass may not read it, so the socket is not watched again (the passes would
// spin on it) but parked unwatched, and the re-arm wakes the sleeping poll with the
// byte: the pass that the byte ends reads the datagram.
TEST_P(SelectPassTest, ADatagramBeforeTheRearmStopsTheParkWatchingAndTheRearmWakesThePoll) {
  IoSession* s = ListeningUdp(std::chrono::microseconds(0));
  ASSERT_NE(s, nullptr);
  auto* select = shared.SelectManager();
  Peer peer(AF_INET);
  const uint64_t parked = select->Parks().parked;
  peer.SendTo(LocalPort(s), "first");
  ASSERT_TRUE(WaitUntil([&] { return Count("receivefrom") == 1; }));
  ASSERT_TRUE(WaitUntil([&] { return select->Parks().parked > parked; }));

  const uint64_t readable = select->Parks().readable;
  peer.SendTo(LocalPort(s), "early");
  ASSERT_TRUE(WaitUntil([&] { return select->Parks().readable > readable; }));
  const auto unparked = select->Parks();
  ASSERT_TRUE(AwaitPasses(select, 3));
  EXPECT_EQ(Count("receivefrom"), 1u) << "read before its re-arm";
  EXPECT_EQ(select->Parks().parked, unparked.parked) << "parked again while readable";

  EXPECT_GT(select->Parks().parkedWaiting, unparked.parkedWaiting);

  const uint64_t wakeUps = select->WakeUpsSent();
  ASSERT_TRUE(AwaitFreshPoll(select));
  ASSERT_TRUE(s->PostReceive(1));
  ASSERT_TRUE(WaitUntil([&] { return Count("receivefrom") == 2; }));
  EXPECT_EQ(sink.Of("receivefrom")[1].bytes, "early");
  EXPECT_EQ(select->WakeUpsSent() - wakeUps, 1u);
  const auto parks = select->Parks();
  EXPECT_EQ(parks.rearmed, unparked.rearmed);
  EXPECT_EQ(parks.waitingRearmed - unparked.waitingRearmed, 1u);
  EXPECT_EQ(parks.readInPass - unparked.readInPass, 1u);
}

// A late handler's session asks again while the pass after the hand-out sleeps in its
// poll with the socket parked, and the pass that the poll ends reads the next datagram
// at once rather than polling once more in the next pass, so a late handler costs the
// select thread one pass and one poll per datagram:
// - nothing waits yet: the poll watches the socket, the re-arm needs no wake-up byte,
//   and the next datagram ends the poll;
// - datagrams wait already (one read took them all): watched, the socket would end every
//   poll at once, so it is parked unwatched, and the re-arm's wake-up byte ends the poll.
// The poll sleeps long here, so that nothing else ends it.
TEST_P(SelectPassTest, TheDatagramAfterARearmDuringAParkedPollIsReadInThePassThePollEnds) {
  struct Case {
    const char* name;
    bool waiting;  // all datagrams sent before the receive is armed
  };
  const std::vector<Case> cases = {{"next datagram after the re-arm", false},
                                   {"datagrams waiting", true}};
  auto* select = shared.SelectManager();
  Peer peer(AF_INET);
  constexpr size_t kDatagrams = 6;
  const auto datagram = [](size_t i) { return "d" + std::to_string(i); };
  std::vector<std::string> datagrams;
  for (size_t i = 0; i < kDatagrams; ++i) datagrams.push_back(datagram(i));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IoSession* s = UnarmedUdpWithLongPolls();
    ASSERT_NE(s, nullptr);
    const size_t received = Count("receivefrom");
    if (c.waiting) {
      ASSERT_TRUE(SendWaiting(peer, s, datagrams));
    }
    std::mutex mu;
    std::vector<uint64_t> passOf;  // the pass each datagram was delivered in
    sink.SetOnReceiveFrom([&](IoSession*) {
      std::lock_guard<std::mutex> g(mu);
      passOf.push_back(select->PassCount());
    });
    const auto delivered = [&] {
      std::lock_guard<std::mutex> g(mu);
      return passOf.size();
    };
    const auto parksBefore = select->Parks();
    const auto parkedOf = [&](const IoESelectSessionManager::ParkCounts& p) {
      return c.waiting ? p.parkedWaiting : p.parked;
    };
    ASSERT_TRUE(s->Listen(10));
    if (!c.waiting) peer.SendTo(LocalPort(s), datagram(0));
    ASSERT_TRUE(WaitUntil([&] { return delivered() == 1; }));
    // Counted from here: the listen itself may have woken a poll.
    const uint64_t wakeUps = select->WakeUpsSent();
    for (size_t i = 1; i < kDatagrams; ++i) {
      const uint64_t after = [&] {
        std::lock_guard<std::mutex> g(mu);
        return passOf.back();
      }();
      // The pass after the hand-out sleeps in its poll with the socket parked.
      ASSERT_TRUE(WaitUntil([&] {
        return select->PassCount() == after + 1 && select->InPoll() &&
               parkedOf(select->Parks()) - parkedOf(parksBefore) == i;
      })) << i;
      EXPECT_EQ(select->Parks().parked + select->Parks().parkedWaiting,
                parksBefore.parked + parksBefore.parkedWaiting + i)
          << "parked the other way";
      ASSERT_TRUE(s->PostReceive(1));
      if (!c.waiting) peer.SendTo(LocalPort(s), datagram(i));
      ASSERT_TRUE(WaitUntil([&] { return delivered() == i + 1; })) << i;
      std::lock_guard<std::mutex> g(mu);
      EXPECT_EQ(passOf[i], passOf[i - 1] + 1) << i;
    }
    const auto parks = select->Parks();
    EXPECT_EQ((c.waiting ? parks.waitingRearmed - parksBefore.waitingRearmed
                         : parks.rearmed - parksBefore.rearmed),
              kDatagrams - 1);
    EXPECT_EQ(parks.readInPass - parksBefore.readInPass, kDatagrams - 1);
    EXPECT_EQ(select->WakeUpsSent() - wakeUps, c.waiting ? kDatagrams - 1 : 0);

    // Back to the usual time-out; the poll under way ends with one more datagram.
    select->SetIdlePollForTesting(std::chrono::milliseconds(20));
    ASSERT_TRUE(s->PostReceive(1));
    peer.SendTo(LocalPort(s), "last");
    ASSERT_TRUE(WaitUntil([&] { return delivered() == kDatagrams + 1; }));
    sink.SetOnReceiveFrom(nullptr);
    const auto got = sink.Of("receivefrom");
    ASSERT_EQ(got.size(), received + kDatagrams + 1);
    for (size_t i = 0; i < kDatagrams; ++i) EXPECT_EQ(got[received + i].bytes, datagram(i));
    EXPECT_EQ(got[received + kDatagrams].bytes, "last");
    shared.CloseSession(s);
    std::erase(sessions, s);
  }
}

// While a late handler has not asked again and datagrams wait for its session, the pass
// sleeps: the waiting socket is not in its poll, which would end at once every time.
// Closed meanwhile, the session is parked no more and nothing more reaches it.
TEST_P(SelectPassTest, DatagramsWaitingForALateHandlerDoNotSpinThePasses) {
  struct Case {
    const char* name;
    bool heldByTheBatch;  // else the second datagram came after the first was read
  };
  const std::vector<Case> cases = {{"held by the batch", true}, {"waiting in the socket", false}};
  auto* select = shared.SelectManager();
  Peer peer(AF_INET);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IoSession* s = UnarmedUdpWithLongPolls();
    ASSERT_NE(s, nullptr);
    const size_t received = Count("receivefrom");
    const auto parksBefore = select->Parks();
    if (c.heldByTheBatch) {
      ASSERT_TRUE(SendWaiting(peer, s, {"one", "two", "three"}));
    }
    ASSERT_TRUE(s->Listen(10));
    if (!c.heldByTheBatch) {
      peer.SendTo(LocalPort(s), "one");
      ASSERT_TRUE(WaitUntil([&] { return Count("receivefrom") == received + 1; }));
      peer.SendTo(LocalPort(s), "two");
    }
    ASSERT_TRUE(WaitUntil([&] {
      return select->InPoll() && select->Parks().parkedWaiting > parksBefore.parkedWaiting;
    }));
    // A pass that watched the waiting socket would end its poll at once, over and over.
    const uint64_t pass = select->PassCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(select->PassCount(), pass);
    EXPECT_EQ(Count("receivefrom"), received + 1);

    shared.CloseSession(s);
    std::erase(sessions, s);
    const uint64_t parkedAtClose = select->Parks().parkedWaiting;
    select->SetIdlePollForTesting(std::chrono::milliseconds(20));
    ASSERT_TRUE(AwaitPasses(select, 3));
    EXPECT_EQ(select->Parks().parkedWaiting, parkedAtClose);
    EXPECT_EQ(Count("receivefrom"), received + 1);
  }
}

// Closed while its socket is parked, a session is parked no more, even when the next
// session's socket takes its number; that session's own re-arms are parked as usual.
TEST_P(SelectPassTest, ASessionClosedWhileParkedIsNotParkedAgain) {
  auto* select = shared.SelectManager();
  select->SetInterestWait(std::chrono::microseconds(0));
  Peer peer(AF_INET);
  IoSession* old = Create(kIoST_UDP, "127.0.0.1");
  ASSERT_TRUE(old->Listen(10));
  const uint64_t parked = select->Parks().parked;
  peer.SendTo(LocalPort(old), "old");
  ASSERT_TRUE(WaitUntil([&] { return Count("receivefrom") == 1; }));
  ASSERT_TRUE(WaitUntil([&] { return select->Parks().parked > parked; }));
  const int oldSocket = Sockets(old)->socket4();
  shared.CloseSession(old);
  std::erase(sessions, old);
  const uint64_t parkedAtClose = select->Parks().parked;

  // Usually the closed socket's number is the next one handed out.
  IoSession* next = Create(kIoST_UDP, "127.0.0.1");
  ASSERT_NE(next, nullptr);
  const bool sameNumber = Sockets(next)->socket4() == oldSocket;
  ASSERT_TRUE(next->Listen(10));
  ASSERT_TRUE(AwaitPasses(select, 3));
  EXPECT_EQ(select->Parks().parked, parkedAtClose) << "same number: " << sameNumber;

  const uint64_t wakeUps = select->WakeUpsSent();
  peer.SendTo(LocalPort(next), "new");
  ASSERT_TRUE(WaitUntil([&] { return Count("receivefrom") == 2; }));
  ASSERT_TRUE(WaitUntil([&] { return select->Parks().parked > parkedAtClose; }));
  ASSERT_TRUE(next->PostReceive(1));
  peer.SendTo(LocalPort(next), "again");
  ASSERT_TRUE(WaitUntil([&] { return Count("receivefrom") == 3; }));
  const auto got = sink.Of("receivefrom");
  EXPECT_EQ(got[1].bytes, "new");
  EXPECT_EQ(got[2].bytes, "again");
  EXPECT_EQ(got[2].idSession, next->GetId());
  EXPECT_EQ(select->WakeUpsSent() - wakeUps, 0u) << "same number: " << sameNumber;
}

// Holds the thread that adds a chosen session's interest between the add and the poll's
// wake-up, as a thread that loses its processor there would be, until the test lets it go.
class AddGate {
 public:
  void Hold() {
    std::unique_lock<std::mutex> g(mu_);
    held_ = true;
    cv_.notify_all();
    cv_.wait(g, [&] { return released_; });
  }
  // False when nothing was held before the hang deadline.
  bool AwaitHeld() {
    std::unique_lock<std::mutex> g(mu_);
    return cv_.wait_for(g, duvtest::kHangDeadline, [&] { return held_; });
  }
  void Release() {
    std::lock_guard<std::mutex> g(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
  bool released_ = false;
};

// A TCP listener of the kernel's own on loopback: it completes handshakes and takes
// bytes, and no session's socket turns ready for it.
struct KernelListener {
  KernelListener() : fd(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_storage st = Loopback(AF_INET, 0);
    bind(fd, reinterpret_cast<sockaddr*>(&st), Len(st));
    listen(fd, 8);
  }
  ~KernelListener() { close(fd); }
  uint16_t port() const { return PortOf(fd); }
  int fd;
};

// A thread asking for a datagram loses its processor between adding its read interest
// and waking the poll, and a pass takes the interest meanwhile: that pass polls it, so
// the thread sends no wake-up byte when it goes on. An interest added from another
// thread while that poll sleeps still ends the poll, with one byte, and the pass after
// it serves the interest: a receive with a datagram waiting, a send's write event, a
// connect's outcome. The polls sleep a minute unless something ends them.
TEST_P(SelectPassTest, AnInterestAddedAfterASkippedWakeUpStillEndsThePoll) {
  enum class Interest { kRead, kWrite, kConnect };
  struct Case {
    const char* name;
    Interest second;
    const char* event;  // what serving it tells the session
  };
  const std::vector<Case> cases = {{"read", Interest::kRead, "receivefrom"},
                                   {"write", Interest::kWrite, "send"},
                                   {"connect", Interest::kConnect, "connect"}};
  auto* select = shared.SelectManager();
  select->SetInterestWait(std::chrono::microseconds(0));
  sink.SetStamp([select] { return select->PassCount(); });
  Peer peer(AF_INET);
  KernelListener listener;
  const auto eventsOf = [&](const std::string& kind, IoSession* s) {
    std::vector<SinkEvent> out;
    for (const SinkEvent& e : sink.Of(kind))
      if (e.idSession == s->GetId()) out.push_back(e);
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    select->SetIdlePollForTesting(std::chrono::milliseconds(20));
    // The held thread's session, asking for nothing yet.
    IoSession* first = Create(kIoST_UDP, "127.0.0.1");
    ASSERT_TRUE(first && first->Listen(10) && first->PostReceive(0));
    // The second interest's session, ready to be served as soon as it asks.
    IoSession* second = Create(c.second == Interest::kRead ? kIoST_UDP : kIoST_TCP, "127.0.0.1");
    ASSERT_NE(second, nullptr);
    if (c.second == Interest::kRead) {
      ASSERT_TRUE(second->Listen(10) && second->PostReceive(0));
      ASSERT_TRUE(SendWaiting(peer, second, {"waiting"}));
    }
    if (c.second == Interest::kWrite) {
      ASSERT_TRUE(second->Connect("127.0.0.1", listener.port(), 5000, 0));
      ASSERT_TRUE(WaitUntil([&] { return eventsOf("connect", second).size() == 1; }));
      ASSERT_EQ(eventsOf("connect", second)[0].error, 0);
    }

    auto gate = std::make_shared<AddGate>();
    std::thread adder;
    // However the case ends: the held thread goes on, the first session's datagram ends
    // the long poll under way (its socket is in it), and both sessions go.
    struct AtExit {
      std::function<void()> fn;
      ~AtExit() { fn(); }
    } atExit{[&] {
      gate->Release();
      if (adder.joinable()) adder.join();
      select->SetAfterAddForTesting(nullptr);
      select->SetIdlePollForTesting(std::chrono::milliseconds(20));
      peer.SendTo(LocalPort(first), "ends the poll");
      for (IoSession* s : {first, second}) {
        shared.CloseSession(s);
        std::erase(sessions, s);
      }
      // The next pass forgets the first session, handed a datagram.
      AwaitPasses(select, 3);
    }};
    select->SetAfterAddForTesting([gate, id = first->GetId()](uint32_t idSession) {
      if (idSession == id) gate->Hold();
    });
    adder = std::thread([first] { first->PostReceive(1); });
    ASSERT_TRUE(gate->AwaitHeld());
    // The pass under way polls 20 ms at most; the next takes the held interest and sleeps.
    select->SetIdlePollForTesting(std::chrono::minutes(1));
    const uint64_t set = select->PassCount();
    ASSERT_TRUE(WaitUntil([&] { return select->PassCount() > set && select->InPoll(); }));
    const uint64_t polling = select->PassCount();
    const uint64_t wakeUps = select->WakeUpsSent();
    gate->Release();
    adder.join();
    EXPECT_EQ(select->WakeUpsSent(), wakeUps) << "woke a poll that watches the interest";
    ASSERT_EQ(select->PassCount(), polling);
    ASSERT_TRUE(select->InPoll());

    switch (c.second) {
      case Interest::kRead:
        ASSERT_TRUE(second->PostReceive(1));
        break;
      case Interest::kWrite:
        ASSERT_TRUE(second->Send("x", 1));
        break;
      case Interest::kConnect:
        ASSERT_TRUE(second->Connect("127.0.0.1", listener.port(), 5000, 0));
        break;
    }
    if (!WaitUntil([&] { return eventsOf(c.event, second).size() == 1; })) {
      ADD_FAILURE() << "waits for the poll's time-out";
      continue;  // the next case still tells
    }
    const SinkEvent served = eventsOf(c.event, second)[0];
    EXPECT_EQ(served.error, 0);
    EXPECT_EQ(served.stamp, polling + 1) << "not served by the pass after the poll";
    EXPECT_EQ(select->WakeUpsSent() - wakeUps, 1u);
  }
}

// A connected pair of TCP sessions on loopback.
class TcpSocketManagerTest : public SocketManagerTest {
 protected:
  void Connect(uint64_t settings = 0) {
    listener = Create(kIoST_TCP, "127.0.0.1", 0, settings);
    ASSERT_TRUE(listener->Listen(5));
    client = Create(kIoST_TCP, "", 0, settings);
    ASSERT_TRUE(client->Connect("127.0.0.1", LocalPort(listener), 5000, 0));
    ASSERT_TRUE(WaitUntil([&] { return Count("connect") == 1 && Count("accept") == 1; }));
    ASSERT_EQ(sink.Of("connect")[0].error, 0);
    server = sink.Accepted().at(0);
  }
  IoSession* listener = nullptr;
  IoSession* client = nullptr;
  IoSession* server = nullptr;
};

TEST_P(TcpSocketManagerTest, ListenAcceptConnectAndReceive) {
  Connect();
  EXPECT_EQ(GETIOSESSIONHANDLER(server->GetId()), 5u);
  ASSERT_TRUE(server->PostReceive(5));
  ASSERT_TRUE(client->Send("hello", 5));
  ASSERT_TRUE(WaitUntil([&] { return Count("receive") == 1 && Count("send") == 1; }));
  EXPECT_EQ(sink.Of("receive")[0].bytes, "hello");
  EXPECT_EQ(sink.Of("send")[0].count, 0);
}

TEST_P(TcpSocketManagerTest, PostReceiveOfTheBufferedLengthDeliversWithoutMoreData) {
  Connect();
  ASSERT_TRUE(client->Send("abcd0123456789", 14));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  sink.SetOnReceive([](IoSession*, const std::string&) { return 4; });
  ASSERT_TRUE(server->PostReceive(4));
  ASSERT_TRUE(WaitUntil([&] { return Count("receive") == 1; }));
  EXPECT_EQ(sink.Of("receive")[0].bytes, "abcd0123456789");
  sink.SetOnReceive(nullptr);
  ASSERT_TRUE(server->PostReceive(10));
  ASSERT_TRUE(WaitUntil([&] { return Count("receive") == 2; }));
  EXPECT_EQ(sink.Of("receive")[1].bytes, "0123456789");
}

// Reading goes on only while the owner asks for bytes: what a read event has not
// handed over stays in the socket until the next PostReceive, however much is waiting.
TEST_P(TcpSocketManagerTest, StreamBytesWaitInTheSocketUntilTheNextPostReceive) {
  Connect();
  std::string big(1 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 + (i >> 11));
  ASSERT_TRUE(client->Send(big.data(), static_cast<int>(big.size())));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // for the socket to fill
  ASSERT_TRUE(server->PostReceive(1));  // the callback takes all and posts nothing
  ASSERT_TRUE(WaitUntil([&] { return Count("receive") == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(Count("receive"), 1u);
  EXPECT_LT(sink.Of("receive")[0].bytes.size(), big.size());

  sink.SetOnReceive([](IoSession* s, const std::string& bytes) {
    s->PostReceive(1);
    return static_cast<int>(bytes.size());
  });
  ASSERT_TRUE(server->PostReceive(1));
  auto received = [&] {
    std::string all;
    for (const auto& e : sink.Of("receive")) all += e.bytes;
    return all;
  };
  ASSERT_TRUE(WaitUntil([&] { return received().size() >= big.size(); }, duvtest::kHangDeadlineMs));
  EXPECT_TRUE(received() == big);
}

TEST_P(TcpSocketManagerTest, PartialSendIsQueuedAndReportedWhenWritten) {
  Connect();
  ASSERT_TRUE(client->SetSendBufferSize(4096));
  std::string big(4 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(client->Send(big.data(), static_cast<int>(big.size())));
  int queued = 0;
  ASSERT_TRUE(client->GetUnSendNum(&queued));
  EXPECT_GE(queued, 1);
  big[0] ^= 1;  // the queue owns its copy

  // Shared with the callback: if the wait fails, the manager's thread may still deliver
  // after this body has returned.
  struct Received {
    std::mutex mu;
    std::string bytes;
  };
  auto got = std::make_shared<Received>();
  sink.SetOnReceive([got](IoSession* s, const std::string& bytes) {
    {
      std::lock_guard<std::mutex> g(got->mu);
      got->bytes += bytes;
    }
    s->PostReceive(1);
    return static_cast<int>(bytes.size());
  });
  ASSERT_TRUE(server->PostReceive(1));
  // Four megabytes in receives of what is buffered: slow under the thread sanitizer.
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::lock_guard<std::mutex> g(got->mu);
        return got->bytes.size() == big.size();
      },
      60000));
  big[0] ^= 1;
  {
    std::lock_guard<std::mutex> g(got->mu);
    EXPECT_TRUE(got->bytes == big);
  }
  ASSERT_TRUE(WaitUntil([&] {
    for (auto& e : sink.Of("send"))
      if (e.count == 0) return true;
    return false;
  }));
  ASSERT_TRUE(client->GetUnSendNum(&queued));
  EXPECT_EQ(queued, 0);
}

TEST_P(TcpSocketManagerTest, FramedMessageOf200000BytesIsCutAndJoinedAgain) {
  Connect(1);
  EXPECT_EQ(server->GetFraming(), 1);
  IoPduFragmentStore store;
  std::mutex mu;
  std::vector<std::string> messages;
  int stored = 0;
  // The owner's side of a framed session: one unit per call, then the next head.
  sink.SetOnReceive([&](IoSession* s, const std::string& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const int n = IoPduHead::Read(data).cmdlen + IO_PDU_HEAD_SZIE;
    if (static_cast<int>(bytes.size()) < n) {
      s->PostReceive(n);
      return 0;
    }
    std::vector<unsigned char> unit(data, data + n);
    IoPduMessage m;
    int error = 0;
    const IoPduResult r = IoReadPdu(&store, s->GetId(), unit.data(), n, &m, &error);
    {
      std::lock_guard<std::mutex> g(mu);
      if (r == IoPduResult::kMessage)
        messages.emplace_back(reinterpret_cast<char*>(m.body), static_cast<size_t>(m.length));
      if (r == IoPduResult::kStored) ++stored;
    }
    s->PostReceive(IO_PDU_HEAD_SZIE);
    return n;
  });
  ASSERT_TRUE(server->PostReceive(IO_PDU_HEAD_SZIE));

  std::string body(200000, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 131) ^ (i >> 9));
  OutBufferRef message(OutBuffer::Create(static_cast<int>(body.size()) + IO_PDU_HEAD_SZIE));
  std::memcpy(message->GetData() + IO_PDU_HEAD_SZIE, body.data(), body.size());
  message->SetChannel(4);
  int units = 0;
  ASSERT_TRUE(IoFramePdu(message.get(), [&](OutBuffer* unit) {
    ++units;
    return mgr()->SafeSend(client->GetId(), unit);
  }));
  EXPECT_EQ(units, 4);
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::lock_guard<std::mutex> g(mu);
        return !messages.empty();
      },
      duvtest::kHangDeadlineMs));
  std::lock_guard<std::mutex> g(mu);
  EXPECT_EQ(stored, 3);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0] == body);
}

TEST_P(TcpSocketManagerTest, PeerCloseGivesTheErrorAndTheClosedState) {
  Connect();
  ASSERT_TRUE(server->PostReceive(1));
  shared.CloseSession(client);
  std::erase(sessions, client);
  ASSERT_TRUE(WaitUntil([&] { return Count("error") == 1; }));
  EXPECT_EQ(sink.Of("error")[0].error, 10054);
  EXPECT_EQ(sink.Of("error")[0].idSession, server->GetId());
  EXPECT_FALSE(server->PostReceive(1));  // closed: no data moves
  EXPECT_FALSE(server->Send("x", 1));
}

TEST_P(TcpSocketManagerTest, ConnectToAListenerThatNeverAcceptsTimesOutWith10060) {
  const int l = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_storage st = Loopback(AF_INET, 0);
  ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&st), Len(st)), 0);
  ASSERT_EQ(listen(l, 0), 0);
  const uint16_t port = PortOf(l);
  // Fill the backlog so that further handshakes are left unanswered.
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    const int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_storage to = Loopback(AF_INET, port);
    connect(f, reinterpret_cast<sockaddr*>(&to), Len(to));
    fillers.push_back(f);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  IoSession* s = Create(kIoST_TCP);
  ASSERT_TRUE(s->Connect("127.0.0.1", port, 300, 0));
  ASSERT_TRUE(WaitUntil([&] { return Count("connect") == 1; }));
  EXPECT_EQ(sink.Of("connect")[0].error, 10060);
  for (int f : fillers) close(f);
  close(l);
}

TEST_P(TcpSocketManagerTest, ConnectRefusedReportsTheSystemError) {
  const int l = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_storage st = Loopback(AF_INET, 0);
  bind(l, reinterpret_cast<sockaddr*>(&st), Len(st));
  const uint16_t port = PortOf(l);
  close(l);  // nothing listens there now
  IoSession* s = Create(kIoST_TCP);
  ASSERT_TRUE(s->Connect("127.0.0.1", port, 5000, 0));
  ASSERT_TRUE(WaitUntil([&] { return Count("connect") == 1; }));
  EXPECT_EQ(sink.Of("connect")[0].error, ECONNREFUSED);
  EXPECT_FALSE(s->Connect("127.0.0.1", port, 5000, 0));  // a TCP session connects once
}

TEST_P(SocketManagerTest, UdpConnectReportsSuccessAndSendsToThePeer) {
  IoSession* s = Create(kIoST_UDP, "127.0.0.1");
  Peer peer(AF_INET);
  ASSERT_TRUE(s->Connect("127.0.0.1", peer.port(), 0, 0));
  ASSERT_TRUE(WaitUntil([&] { return Count("connect") == 1; }));
  EXPECT_EQ(sink.Of("connect")[0].error, 0);
  ASSERT_TRUE(s->SendTo(nullptr, "peer", 4));
  EXPECT_EQ(peer.Receive(), "peer");
}

TEST_P(SocketManagerTest, DatagramsWaitingTogetherArriveOnePerPostReceiveInOrder) {
  IoSession* s = Create(kIoST_UDP, "127.0.0.1");
  ASSERT_TRUE(s->Listen(10));
  Peer first(AF_INET);
  Peer second(AF_INET);
  // Sent before the first is read, so they wait in the socket together; the long
  // one is dropped, the empty one is delivered.
  first.SendTo(LocalPort(s), "a");
  second.SendTo(LocalPort(s), "bb");
  first.SendTo(LocalPort(s), std::string(5000, 'L'));
  second.SendTo(LocalPort(s), "");
  first.SendTo(LocalPort(s), std::string(4096, 'f'));
  second.SendTo(LocalPort(s), "last");
  const std::vector<std::string> expected = {"a", "bb", "", std::string(4096, 'f'), "last"};
  for (size_t i = 0; i < expected.size(); ++i) {
    if (i > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      ASSERT_EQ(Count("receivefrom"), i) << "delivered before its PostReceive";
      ASSERT_TRUE(s->PostReceive(1));
    }
    ASSERT_TRUE(WaitUntil([&] { return Count("receivefrom") == i + 1; })) << i;
    EXPECT_EQ(sink.Of("receivefrom")[i].bytes, expected[i]) << i;
  }
  EXPECT_EQ(Count("error"), 0u);
}

TEST_P(SocketManagerTest, DatagramsOfAClosedSessionNeverReachTheNextOne) {
  IoSession* old = Create(kIoST_UDP, "127.0.0.1");
  ASSERT_TRUE(old->Listen(10));
  Peer peer(AF_INET);
  for (const char* bytes : {"old 1", "old 2", "old 3"}) peer.SendTo(LocalPort(old), bytes);
  ASSERT_TRUE(WaitUntil([&] { return Count("receivefrom") == 1; }));
  const int oldSocket = Sockets(old)->socket4();
  shared.CloseSession(old);
  sessions.clear();
  // Usually the freed descriptor number is the next one handed out.
  IoSession* next = Create(kIoST_UDP, "127.0.0.1");
  ASSERT_NE(next, nullptr);
  const bool sameNumber = Sockets(next)->socket4() == oldSocket;
  ASSERT_TRUE(next->Listen(10));
  peer.SendTo(LocalPort(next), "new");
  ASSERT_TRUE(WaitUntil([&] { return Count("receivefrom") == 2; })) << sameNumber;
  EXPECT_EQ(sink.Of("receivefrom")[1].bytes, "new") << "same descriptor number: " << sameNumber;
  ASSERT_TRUE(next->PostReceive(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(Count("receivefrom"), 2u);
}

TEST_P(SocketManagerTest, SessionsWithDatagramsWaitingAtOnceEachGetTheirOwn) {
  IoSession* a = Create(kIoST_UDP, "127.0.0.1");
  IoSession* b = Create(kIoST_UDP, "127.0.0.1");
  ASSERT_TRUE(a->Listen(10));
  ASSERT_TRUE(b->Listen(10));
  Peer peer(AF_INET);
  for (int i = 0; i < 3; ++i) {
    peer.SendTo(LocalPort(a), "a" + std::to_string(i));
    peer.SendTo(LocalPort(b), "b" + std::to_string(i));
  }
  for (size_t round = 0; round < 3; ++round) {
    ASSERT_TRUE(WaitUntil([&] { return Count("receivefrom") == 2 * (round + 1); })) << round;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(Count("receivefrom"), 2 * (round + 1)) << "delivered before its PostReceive";
    ASSERT_TRUE(a->PostReceive(1));
    ASSERT_TRUE(b->PostReceive(1));
  }
  std::vector<std::string> got[2];
  for (const auto& e : sink.Of("receivefrom")) {
    if (e.idSession == a->GetId()) got[0].push_back(e.bytes);
    if (e.idSession == b->GetId()) got[1].push_back(e.bytes);
  }
  EXPECT_EQ(got[0], (std::vector<std::string>{"a0", "a1", "a2"}));
  EXPECT_EQ(got[1], (std::vector<std::string>{"b0", "b1", "b2"}));
}

// ---- The select thread's building blocks ----

// Which sessions a pass waits for after a hand-out, event by event.
TEST(InterestWaitPolicyTest, ARunOutStopsTheWaitForThatSessionUntilAPromptRearm) {
  const uint32_t a = MakeIoSessionId(5, 1, kIoST_UDP, 7);
  const uint32_t b = MakeIoSessionId(5, 1, kIoST_UDP, 8);
  const uint32_t sameSlot = MakeIoSessionId(6, 1, kIoST_UDP, 7);  // a later session there
  const std::chrono::nanoseconds budget = std::chrono::microseconds(100);
  struct Step {
    bool ranOut;  // else re-armed, `latency` after the pass would have begun to wait
    uint32_t id;
    std::chrono::nanoseconds latency;
  };
  const auto runOut = [](uint32_t id) { return Step{true, id, {}}; };
  const auto rearm = [](uint32_t id, std::chrono::nanoseconds latency) {
    return Step{false, id, latency};
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool waitA, waitB, waitSameSlot;
  };
  const std::vector<Case> cases = {
      {"new sessions are waited for", {}, true, true, true},
      {"a run-out stops the wait for that session only", {runOut(a)}, false, true, true},
      {"a re-arm within the budget resumes it", {runOut(a), rearm(a, budget)}, true, true, true},
      {"a late re-arm does not", {runOut(a), rearm(a, budget + std::chrono::nanoseconds(1))},
       false, true, true},
      {"another session's prompt re-arm does not", {runOut(a), rearm(sameSlot, {}), rearm(b, {})},
       false, true, true},
      {"a run-out after resuming stops it again",
       {runOut(a), rearm(a, std::chrono::microseconds(3)), runOut(a)}, false, true, true},
      {"the slot's next session is waited for", {runOut(sameSlot)}, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InterestWaitPolicy policy;
    for (const Step& step : c.steps) {
      if (step.ranOut) {
        policy.RanOut(step.id);
      } else {
        policy.Rearmed(step.id, step.latency, budget);
      }
    }
    EXPECT_EQ(policy.ShouldWait(a), c.waitA);
    EXPECT_EQ(policy.ShouldWait(b), c.waitB);
    EXPECT_EQ(policy.ShouldWait(sameSlot), c.waitSameSlot);
  }
}

// Which re-arms the park takes, which of them need no wake-up, and what each poll's end
// reports, step by step from one hand-out to session `a`.
TEST(ReadParkTest, OnlyTheParkingPollTakesItsSessionsRearm) {
  const uint32_t a = MakeIoSessionId(5, 1, kIoST_UDP, 7);
  const uint32_t sameSlot = MakeIoSessionId(6, 1, kIoST_UDP, 7);  // a later session there
  struct Step {
    // begin (watched, IPv4 socket), begin unwatched, rearm a, rearm a6 (its IPv6 socket),
    // rearm other, end quiet, end ready, candidate, waiting, hand out (again to a)
    const char* action;
    // re-arms: "no wake-up" when the poll ends by itself, else "wake-up"; ends: rearmed /
    // readable / quiet; candidate: a / none; waiting: yes / no
    const char* result;
  };
  struct Case {
    const char* name;
    bool handedOut;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"nothing handed out: nothing to park", false, {{"candidate", "none"}}},
      {"a re-arm during a watched park needs no wake-up, and ends it",
       true,
       {{"candidate", "a"}, {"begin", ""}, {"rearm a", "no wake-up"}, {"end quiet", "rearmed"},
        {"candidate", "none"}}},
      {"a re-arm before the park is not taken (the pass takes it with the interests)",
       true,
       {{"rearm a", "wake-up"}, {"begin", ""}, {"end quiet", "quiet"}, {"candidate", "a"}}},
      {"a re-arm after the poll is not taken",
       true,
       {{"begin", ""}, {"end quiet", "quiet"}, {"rearm a", "wake-up"}, {"candidate", "a"}}},
      {"a later session in the same slot is not the parked one",
       true,
       {{"begin", ""}, {"rearm other", "wake-up"}, {"end quiet", "quiet"}}},
      {"the session's socket of the other family is not the parked one",
       true,
       {{"begin", ""}, {"rearm a6", "wake-up"}, {"rearm a", "no wake-up"},
        {"end quiet", "rearmed"}}},
      {"a park takes one re-arm",
       true,
       {{"begin", ""}, {"rearm a", "no wake-up"}, {"rearm a", "wake-up"},
        {"end quiet", "rearmed"}}},
      {"ready before the re-arm: parked unwatched from then on",
       true,
       {{"begin", ""}, {"end ready", "readable"}, {"candidate", "a"}, {"waiting", "yes"},
        {"rearm a", "wake-up"}, {"begin unwatched", ""}, {"end quiet", "quiet"}}},
      {"an unwatched park's re-arm needs the wake-up, and is taken",
       true,
       {{"begin unwatched", ""}, {"rearm a", "wake-up"}, {"end quiet", "rearmed"},
        {"candidate", "none"}, {"waiting", "no"}}},
      {"ready and re-armed: the re-arm counts",
       true,
       {{"begin", ""}, {"rearm a", "no wake-up"}, {"end ready", "rearmed"},
        {"candidate", "none"}}},
      {"a quiet poll leaves it parked for the next",
       true,
       {{"begin", ""}, {"end quiet", "quiet"}, {"begin", ""}, {"rearm a", "no wake-up"},
        {"end quiet", "rearmed"}}},
      {"the next hand-out has nothing waiting yet",
       true,
       {{"begin", ""}, {"end ready", "readable"}, {"hand out", ""}, {"waiting", "no"}}},
  };
  const auto outcome = [](ReadPark::Outcome o) {
    return o == ReadPark::Outcome::kRearmed    ? "rearmed"
           : o == ReadPark::Outcome::kReadable ? "readable"
                                               : "quiet";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadPark park;
    if (c.handedOut) park.HandedOut(9, a);
    for (const Step& step : c.steps) {
      const std::string action = step.action;
      std::string result;
      if (action == "begin" || action == "begin unwatched") {
        park.Begin(AF_INET, action == "begin");
      } else if (action == "hand out") {
        park.HandedOut(9, a);
      } else if (action.starts_with("rearm")) {
        const bool quiet = park.Rearmed(action == "rearm other" ? sameSlot : a,
                                        action == "rearm a6" ? AF_INET6 : AF_INET);
        result = quiet ? "no wake-up" : "wake-up";
      } else if (action == "end quiet" || action == "end ready") {
        result = outcome(park.End(action == "end ready"));
      } else if (action == "waiting") {
        result = park.Waiting() ? "yes" : "no";
      } else {
        int socket = -1;
        uint32_t id = 0;
        result = !park.Candidate(&socket, &id) ? "none" : socket == 9 && id == a ? "a" : "other";
      }
      EXPECT_EQ(result, step.result) << action;
    }
  }
}

std::vector<SelectFdList::Item> FillOnce(SelectFdList& list, int* leftOver) {
  std::vector<SelectFdList::Item> out;
  list.Fill(&out, leftOver);
  return out;
}

TEST(SelectFdListTest, PassesTakeAtMost1024AndTheRestComeFirstNextTime) {
  std::vector<SelectEntry> entries(1030);
  SelectFdList list;
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i].socket = static_cast<int>(i);
    list.Add(&entries[i]);
  }
  int leftOver = -1;
  auto pass = FillOnce(list, &leftOver);
  ASSERT_EQ(pass.size(), 1024u);
  EXPECT_EQ(leftOver, 6);
  for (size_t i = 0; i < pass.size(); ++i) ASSERT_EQ(pass[i].socket, static_cast<int>(i));
  list.Purge();
  pass = FillOnce(list, &leftOver);
  ASSERT_EQ(pass.size(), 1024u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(pass[i].socket, 1024 + i);
  EXPECT_EQ(pass[6].socket, 0);
  EXPECT_EQ(pass[1023].socket, 1017);
  list.Clear();
  for (const auto& e : entries) ASSERT_EQ(e.listState, 0);
}

TEST(SelectFdListTest, FrontFlaggedEntriesAreInEveryPass) {
  std::vector<SelectEntry> entries(1100);
  SelectFdList list;
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i].socket = static_cast<int>(i);
    // Two listeners, added late.
    entries[i].front = (i == 1090 || i == 1099) ? 1 : 0;
    list.Add(&entries[i]);
  }
  int leftOver = 0;
  for (int pass = 0; pass < 4; ++pass) {
    auto items = FillOnce(list, &leftOver);
    std::vector<int> listeners;
    for (const auto& item : items) {
      if (item.socket == 1090 || item.socket == 1099) listeners.push_back(item.socket);
    }
    // Added behind 1024 others, they wait one pass; once in, they stay in, first.
    if (pass > 0) {
      EXPECT_EQ(listeners, (std::vector<int>{1090, 1099})) << pass;
    }
    if (pass > 1) {
      EXPECT_EQ(items[0].socket, 1090) << pass;
      EXPECT_EQ(items[1].socket, 1099) << pass;
    }
    list.Purge();
  }
  list.Clear();
}

TEST(SelectFdListTest, EntriesLeavingDuringAPassAreNotInItsSnapshot) {
  SelectEntry a, b, c;
  a.socket = 1;
  b.socket = 2;
  c.socket = 3;
  SelectFdList list;
  list.Add(&a);
  list.Add(&b);
  list.Add(&a);  // already listed: nothing
  int leftOver = 0;
  EXPECT_EQ(FillOnce(list, &leftOver).size(), 2u);
  list.Remove(&a);  // while the pass waits
  list.Add(&c);     // joins the next pass
  std::vector<SelectFdList::Item> snapshot = {{99, 99, 0}};
  list.Snapshot(&snapshot);
  ASSERT_EQ(snapshot.size(), 1u);
  EXPECT_EQ(snapshot[0].socket, 2);
  EXPECT_FALSE(list.Contains(&a));
  EXPECT_TRUE(list.Contains(&c));
  list.Purge();
  auto next = FillOnce(list, &leftOver);
  ASSERT_EQ(next.size(), 2u);
  EXPECT_EQ(next[0].socket, 3);
  EXPECT_EQ(next[1].socket, 2);
  list.Remove(&b);
  list.Remove(&c);
  list.Purge();
  EXPECT_TRUE(FillOnce(list, &leftOver).empty());
}

// A non-blocking datagram socket bound to loopback.
struct OwnSocket {
  OwnSocket() : fd(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0)) {
    sockaddr_storage st = Loopback(AF_INET, 0);
    bind(fd, reinterpret_cast<sockaddr*>(&st), Len(st));
  }
  ~OwnSocket() { close(fd); }
  bool Empty() const {
    char c;
    return recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && errno == EAGAIN;
  }
  int fd;
};

struct Taken {
  bool taken = false;
  ssize_t length = -2;
  int error = -1;
  std::string bytes;
  uint16_t port = 0;
};

Taken TakeFrom(DatagramBatch& batch, int socket, uint32_t id) {
  Taken t;
  sockaddr_storage from{};
  unsigned char* bytes = nullptr;
  t.taken = batch.Take(socket, id, &from, &bytes, &t.length, &t.error);
  if (t.taken && t.length >= 0) {
    const size_t n = std::min(static_cast<size_t>(t.length), DatagramBatch::kSlotBytes);
    t.bytes.assign(reinterpret_cast<char*>(bytes), n);
    t.port = ntohs(reinterpret_cast<sockaddr_in*>(&from)->sin_port);
  }
  return t;
}

TEST(DatagramBatchTest, OneReadTakesWhatIsWaitingAndHandsItOutInOrder) {
  OwnSocket own;
  Peer one(AF_INET), two(AF_INET);
  const std::string longOne(5000, 'L');
  one.SendTo(PortOf(own.fd), "first");
  two.SendTo(PortOf(own.fd), longOne);
  one.SendTo(PortOf(own.fd), "");
  two.SendTo(PortOf(own.fd), "last");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // loopback: all queued
  DatagramBatch batch;
  struct Want {
    ssize_t length;
    std::string bytes;
    uint16_t port;
  };
  const std::vector<Want> wants = {{5, "first", one.port()},
                                   {5000, longOne.substr(0, DatagramBatch::kSlotBytes), two.port()},
                                   {0, "", one.port()},
                                   {4, "last", two.port()}};
  for (size_t i = 0; i < wants.size(); ++i) {
    const Taken t = TakeFrom(batch, own.fd, 7);
    ASSERT_TRUE(t.taken) << i;
    EXPECT_EQ(t.length, wants[i].length) << i;
    EXPECT_EQ(t.bytes, wants[i].bytes) << i;
    EXPECT_EQ(t.port, wants[i].port) << i;
    // The first take read them all: the socket is empty from then on.
    EXPECT_TRUE(own.Empty()) << i;
    int socket = -1;
    uint32_t id = 0;
    EXPECT_EQ(batch.Holding(&socket, &id), i + 1 < wants.size()) << i;
  }
  const Taken none = TakeFrom(batch, own.fd, 7);
  EXPECT_TRUE(none.taken);
  EXPECT_EQ(none.length, -1);
  EXPECT_EQ(none.error, EAGAIN);
}

TEST(DatagramBatchTest, AnotherSocketReadsAloneWhileOneIsHeldAndDropForgets) {
  OwnSocket a, b;
  Peer peer(AF_INET);
  for (const char* bytes : {"a1", "a2", "a3"}) peer.SendTo(PortOf(a.fd), bytes);
  peer.SendTo(PortOf(b.fd), "b1");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  DatagramBatch batch;
  EXPECT_EQ(TakeFrom(batch, a.fd, 1).bytes, "a1");
  // Same socket, another session: not its datagrams.
  EXPECT_FALSE(TakeFrom(batch, a.fd, 2).taken);
  EXPECT_FALSE(TakeFrom(batch, b.fd, 3).taken);
  EXPECT_FALSE(b.Empty());
  int socket = -1;
  uint32_t id = 0;
  ASSERT_TRUE(batch.Holding(&socket, &id));
  EXPECT_EQ(socket, a.fd);
  EXPECT_EQ(id, 1u);
  batch.Drop(b.fd);  // not the one held
  EXPECT_EQ(TakeFrom(batch, a.fd, 1).bytes, "a2");
  batch.Drop(a.fd);
  EXPECT_FALSE(batch.Holding(&socket, &id));
  // "a3" is forgotten with the socket; the next one read is b's.
  EXPECT_EQ(TakeFrom(batch, b.fd, 3).bytes, "b1");
  EXPECT_TRUE(b.Empty());
}

std::string ManagerName(const ::testing::TestParamInfo<int>& info) {
  return info.param == 0 ? "CFSocket" : "Select";
}

INSTANTIATE_TEST_SUITE_P(Managers, SocketManagerTest, ::testing::Values(0, 1), ManagerName);
INSTANTIATE_TEST_SUITE_P(Managers, TcpSocketManagerTest, ::testing::Values(0, 1), ManagerName);
INSTANTIATE_TEST_SUITE_P(Managers, SelectPassTest, ::testing::Values(1), ManagerName);

}  // namespace
}  // namespace duv
