/*
 * Checks the real IoESharedData, which hands out the session managers, starts and stops them with
 * a core and a sink, and keeps local addresses, the proxy record and the resolver. Sessions can be
 * created only after Start, and Stop may be called at any point, even repeatedly. The last tests
 * build single transport managers on a FakeShared to see which timers they claim and how they
 * behave without being started.
 */
#include "engine/io/io_shared_data.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/io/faketcp/io_faketcp_session_manager.h"
#include "engine/io/p2p/io_p2p_session_manager.h"
#include "engine/io/pipe/io_pipe_session_manager.h"
#include "engine/io/proxy/io_proxy_session_manager.h"
#include "tests/engine/io/io_test_fakes.h"

namespace duv {
namespace {

using testing::FakeCore;
using testing::RecordingSink;

// shared is declared last and so destroyed first, while the sink and core that Start gave it still
// exist. TearDown also calls Stop in tests that never started it.
class SharedDataTest : public ::testing::Test {
 protected:
  void TearDown() override { shared.Stop(); }
  RecordingSink sink;
  FakeCore core;
  IoESharedData shared;
};

TEST_F(SharedDataTest, ManagerTypesZeroToFiveResolveToTheirIndex) {
  for (int type = 0; type < IoESharedData::kManagerCount; ++type) {
    ASSERT_NE(shared.GetManager(type), nullptr) << type;
    EXPECT_EQ(shared.GetManager(type)->GetMgrType(), type);
  }
  // Types run from 0 to 5, so 6 is the first with no manager and gives null.
  EXPECT_EQ(shared.GetManager(6), nullptr);
  EXPECT_EQ(shared.GetManager(1), shared.SelectManager());
}

TEST_F(SharedDataTest, SecondStartIsRefusedAndStopIsIdempotent) {
  EXPECT_FALSE(shared.IsInitialized());
  EXPECT_TRUE(shared.Start(&core, &sink));
  // The refused call must leave the first start running with its core and sink, as the next two
  // checks confirm.
  EXPECT_FALSE(shared.Start(&core, &sink));
  EXPECT_EQ(shared.GetCore(), &core);
  EXPECT_EQ(shared.GetSessionSink(), &sink);
  shared.Stop();
  shared.Stop();
  EXPECT_FALSE(shared.IsStarted());
}

TEST_F(SharedDataTest, SessionsAreCreatedOnlyOnceStarted) {
  unsigned short port = 0;
  IoESessionManager* m = shared.SelectManager();
  EXPECT_EQ(m->CreateIoSession(m, kIoST_UDP, "127.0.0.1", &port, 1, 5, &sink, 0), nullptr);
  ASSERT_TRUE(shared.Start(&core, &sink));
  IoSession* s = m->CreateIoSession(m, kIoST_UDP, "127.0.0.1", &port, 1, 5, &sink, 0);
  ASSERT_NE(s, nullptr);
  IoSession* found = shared.GetSession(s->GetId());
  EXPECT_EQ(found, s);
  // GetSession hands out a reference that has to be given back, even though found and s are the
  // same pointer.
  shared.ReleaseSession(found);
  EXPECT_EQ(shared.GetSession(IO_INVALID_VALUE), nullptr);
  // Refused for its session type, as the manager is started by now.
  EXPECT_EQ(m->CreateIoSession(m, 2, "", &port, 1, 5, &sink, 0), nullptr);
  EXPECT_TRUE(shared.CloseSession(s));
  // Closing a session also tells the core, once, to drop the PDU fragments held for it.
  EXPECT_EQ(core.drops, 1);
}

TEST_F(SharedDataTest, LocalAddressOfAnAnySocketIsTheFirstCachedIp) {
  shared.SetLocalIPs({"192.0.2.7", "198.51.100.1"});
  struct Case {
    const char* bindTo;
    const char* expected;
  };
  for (const Case& c : {Case{"0.0.0.0", "192.0.2.7"}, Case{"127.0.0.1", "127.0.0.1"}}) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, c.bindTo, &a.sin_addr);
    // The port is left at 0, so the system picks a free one during bind; that is why the port
    // checked below is not zero.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    SocketAddress out;
    shared.GetLocalAddress(fd, &out);
    EXPECT_EQ(out.ipaddr().ToString(), c.expected);
    EXPECT_NE(out.port(), 0);
    close(fd);
  }
  std::vector<std::string> ips;
  shared.GetLocalIPs(&ips);
  EXPECT_EQ(ips, (std::vector<std::string>{"192.0.2.7", "198.51.100.1"}));
}

TEST_F(SharedDataTest, ProxyRecordIsKeptOnlyWhileItsKindIsSet) {
  IoEProxySettings p;
  p.kind = 5;
  p.host = "127.0.0.1";
  shared.SetProxy(&p);
  ASSERT_TRUE(shared.GetProxy().has_value());
  EXPECT_EQ(shared.GetProxy()->host, "127.0.0.1");
  EXPECT_TRUE(shared.HasProxy());
  // The host is still filled in, so it is the kind alone that decides whether a record is kept.
  p.kind = 0;
  shared.SetProxy(&p);
  EXPECT_FALSE(shared.GetProxy().has_value());
  EXPECT_FALSE(shared.HasProxy());
}

TEST_F(SharedDataTest, InjectedResolverAnswersConnectsByName) {
  // The resolver replaces the address in place, carrying the port over, and returns false for
  // names it does not know.
  shared.SetResolver([](SocketAddress* a) {
    if (a->hostname() != "relay.test") return false;
    *a = SocketAddress("127.0.0.1", a->port());
    return true;
  });
  SocketAddress known("relay.test", 80), unknown("nowhere.test", 80);
  EXPECT_TRUE(shared.ResolveHost(&known));
  EXPECT_EQ(known.ipaddr().ToString(), "127.0.0.1");
  EXPECT_FALSE(shared.ResolveHost(&unknown));
}

}  // namespace
}  // namespace duv

namespace duv {
namespace {

TEST(TransportManagersTest, PeerToPeerClaimsItsOwnTimersAndPassesOthersOn) {
  testing::FakeShared fake;
  IoEP2PSessionManager p2p(&fake);
  struct Case {
    uint64_t id;
    bool claimed;
  };
  const uint32_t own = MakeIoSessionId(5, 5, 1, 3);
  const uint32_t selectId = MakeIoSessionId(5, 1, 1, 3);
  // A session's timer is claimed by the manager type in its id, not by whether the session exists:
  // none is created here. The id of type 1 is passed on, and even for type 5 the timer 0x20000 is
  // not taken. Expiry dispatch stops at the first manager that returns true, so a wrong claim
  // would keep a timer from its owner.
  for (const Case& c : {Case{0x1002A, true}, Case{0x1002B, true}, Case{0x1002C, true},
                        Case{MakeIoTimerId(selectId, kIoTimerUnrecv), false},
                        Case{MakeIoTimerId(own, kIoTimerUserFirst), true},
                        Case{MakeIoTimerId(own, 0x20000), false}}) {
    EXPECT_EQ(p2p.OnTimer(c.id, 0), c.claimed) << std::hex << c.id;
  }
}

TEST(TransportManagersTest, UnstartedManagersRefuseSessionsAndStopTwiceWithoutEvents) {
  testing::FakeShared fake;
  IoEFakeTcpSessionManager fakeTcp(&fake);
  IoEProxySessionManager proxy(&fake);
  IoEPipeSessionManager pipe(&fake);
  const unsigned short port = 0;
  for (IoESessionManager* m : std::initializer_list<IoESessionManager*>{&fakeTcp, &proxy, &pipe}) {
    EXPECT_EQ(m->CreateIoSession(m, kIoST_UDP, "", &port, 1, 5, &fake.sink, 0), nullptr);
    // A status check on a manager without sessions has nobody to tell, so the sink must stay
    // empty.
    m->CheckSessions(0);
    m->Stop();
    m->Stop();
  }
  EXPECT_TRUE(fake.sink.Events().empty());
}

}  // namespace
}  // namespace duv
