/*
 * Runs a socket session manager on real loopback UDP sockets and checks which epoll events it
 * watches for each session. Datagrams come from a plain socket and show up in the fake sink, so
 * the tests wait on the sink before they look at the watch state or the bytes. Reading is watched
 * from Listen on, pauses after a receipt and resumes with PostReceive.
 */
#include "engine/io/io_cfsocket_impl.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/engine/io/io_test_fakes.h"
#include "tests/engine/io/io_test_wait.h"

namespace duv {
namespace {

using testing::FakeShared;
using testing::WaitUntil;

// Reaches the watching operations as the socket work does, under the lock.
class ProbeManager : public IoECFSocketSessionManager {
 public:
  using IoECFSocketSessionManager::IoECFSocketSessionManager;
  void EnableWriteOf(IoSession* s, int family) {
    CritScope cs(&lock_);
    // The cast relies on s answering QueryKind for the async-socket kind, so pass only sessions
    // made by this manager.
    EnableWrite(static_cast<IoEAsyncSocketSession*>(s->QueryKind(kIoKindAsyncSocket)), family);
  }
};

class CFSocketManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { fake.managers.push_back(&mgr); }
  void TearDown() override { mgr.Stop(); }

  IoSession* Udp() {
    // Port 0 lets the system choose, which keeps the tests from colliding; PortOf reads the real
    // number back.
    const unsigned short port = 0;
    return mgr.CreateIoSession(&mgr, kIoST_UDP, "127.0.0.1", &port, 1, 5, &fake.sink, 0);
  }
  static uint16_t PortOf(IoSession* s) {
    char ip[64];
    unsigned short port = 0;
    s->GetLocalName(ip, sizeof(ip), &port);
    return port;
  }
  static void SendDatagram(uint16_t port, const char* text) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    sendto(fd, text, strlen(text), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    close(fd);
  }
  size_t Received() { return fake.sink.Of("receivefrom").size(); }

  FakeShared fake;
  ProbeManager mgr{&fake};
};

TEST_F(CFSocketManagerTest, UdpSessionIsWatchedForReadingOnly) {
  IoSession* s = Udp();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(GETIOSESSIONMGRTYPE(s->GetId()), 0u);
  EXPECT_EQ(mgr.WatchedEvents(s->GetId(), AF_INET), 0u);  // nothing before listen
  ASSERT_TRUE(s->Listen(1));
  EXPECT_EQ(mgr.WatchedEvents(s->GetId(), AF_INET), static_cast<uint32_t>(EPOLLIN));
  mgr.EnableWriteOf(s, AF_INET);
  // The request to watch for writing leaves a UDP session's mask unchanged at EPOLLIN alone.
  EXPECT_EQ(mgr.WatchedEvents(s->GetId(), AF_INET), static_cast<uint32_t>(EPOLLIN));
  fake.CloseSession(s);
}

TEST_F(CFSocketManagerTest, ReceivedDatagramUnwatchesTheSocketUntilTheNextPostReceive) {
  IoSession* s = Udp();
  ASSERT_TRUE(s->Listen(1));
  SendDatagram(PortOf(s), "first");
  ASSERT_TRUE(WaitUntil([&] { return Received() == 1; }));
  // Checked as soon as the sink has the datagram, so the socket must be unwatched before the sink
  // is told.
  EXPECT_EQ(mgr.WatchedEvents(s->GetId(), AF_INET), 0u);
  // Without this call the socket stays unwatched and the second datagram would not be reported.
  ASSERT_TRUE(s->PostReceive(1));
  // Checked before the next datagram arrives: its receipt unwatches the socket again.
  EXPECT_EQ(mgr.WatchedEvents(s->GetId(), AF_INET), static_cast<uint32_t>(EPOLLIN));
  SendDatagram(PortOf(s), "second");
  ASSERT_TRUE(WaitUntil([&] { return Received() == 2; }));
  EXPECT_EQ(fake.sink.Of("receivefrom")[1].bytes, "second");
  fake.CloseSession(s);
}

TEST_F(CFSocketManagerTest, StopClosesEverySessionAndALaterSessionStartsItAgain) {
  IoSession* a = Udp();
  IoSession* b = Udp();
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->SetTimer(kIoTimerUserFirst, 100, 0, false));
  EXPECT_EQ(mgr.SessionCount(), 2);
  mgr.Stop();
  EXPECT_FALSE(mgr.IsRunning());
  EXPECT_EQ(mgr.SessionCount(), 0);
  EXPECT_EQ(fake.wheel.Count(), 0u);  // the session's timers went with it
  // The object is still there because the test holds a reference, but Stop has closed it, so
  // Listen fails.
  EXPECT_FALSE(a->Listen(1));
  // Stop closes the sessions but leaves the references from their creation to the test, which
  // gives them back itself.
  a->Release();
  b->Release();

  // No start call is made: creating a session sets the stopped manager running. The datagram below
  // shows that watching works again, not just that the running flag is set.
  IoSession* c = Udp();
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(mgr.IsRunning());
  ASSERT_TRUE(c->Listen(1));
  SendDatagram(PortOf(c), "again");
  ASSERT_TRUE(WaitUntil([&] { return Received() == 1; }));
  fake.CloseSession(c);
}

}  // namespace
}  // namespace duv
