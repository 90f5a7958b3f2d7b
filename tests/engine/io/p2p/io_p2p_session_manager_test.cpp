/*
 * Drives session managers over loopback and checks what they send, what they report and which
 * state their users end in. The peer is either a second node working through a simulated server
 * and relays, or plain sockets that speak the protocol by hand. A node is initialised with the
 * address server's port, gets a remote user and then the peer's addresses, which starts the
 * probing; outcomes arrive at its observer. Engine threads run in the background, so tests wait
 * for observer entries, while the time-out tests advance time through Ticks.
 */
#include "engine/io/p2p/io_p2p_session_manager.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string_view>
#include <thread>

#include "engine/base/duv_logging.h"
#include "tests/engine/io/p2p/p2p_test_util.h"
#include "tests/support/hang_deadline.h"
#include "tools/p2p-sim/p2p_sim.h"

namespace duv {
namespace {

using testing::Exchange;
using testing::LoopbackRelay;
using testing::P2PNode;
using testing::PublicUdpAt;
using testing::PlainUdpSocket;
using testing::WaitUntil;

// One datagram within `ms`, with its sender's port; empty when none came.
std::string ReceiveDatagram(int fd, int ms, uint16_t* fromPort = nullptr) {
  pollfd p{fd, POLLIN, 0};
  // A time-out and a poll error both come back as an empty string, as does a datagram without
  // content, so callers can treat empty as "nothing came".
  if (poll(&p, 1, ms) <= 0) return {};
  char buf[2048];
  sockaddr_in from{};
  socklen_t len = sizeof(from);
  const ssize_t n = recvfrom(fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (n <= 0) return {};
  if (fromPort) *fromPort = ntohs(from.sin_port);
  return std::string(buf, static_cast<size_t>(n));
}

// Keeps zero bytes, so whole messages can be compared with received datagrams as strings.
std::string AsText(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Every console line the engines write while a test runs; the seams change only while
// no engine thread runs.
class LogLines {
 public:
  LogLines() {
    SetLogSeams({[this](std::string_view line) {
                   // Engine threads write lines while the test thread counts them, so both sides
                   // take the lock.
                   std::lock_guard<std::mutex> g(mu_);
                   lines_.emplace_back(line);
                 },
                 {}, {}});
  }
  // The installed function points at this object, so it has to be taken out before the lines and
  // the mutex go away.
  ~LogLines() { SetLogSeams({}); }
  size_t Count(const std::string& text) {
    std::lock_guard<std::mutex> g(mu_);
    size_t n = 0;
    // Counts matching lines, not matches: a line that holds the text twice still adds 1.
    for (const std::string& l : lines_) n += l.find(text) != std::string::npos;
    return n;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

TEST(P2PSessionManager, PublicAddressChangesAreReportedOnceEachAndOnlyFromTheServer) {
  PlainUdpSocket server, stranger;
  P2PNode a("a1");
  ASSERT_TRUE(a.Init(server.port()));
  // Before any answer: no public address, the local lists on the wired interface.
  P2PAddressLists lists = a.Lists();
  EXPECT_TRUE(lists.publicUdp.empty());
  ASSERT_EQ(lists.localUdp.size(), 1u);
  ASSERT_EQ(lists.localTcp.size(), 1u);
  EXPECT_EQ(lists.localUdp[0].ip, "127.0.0.2");
  EXPECT_NE(lists.localUdp[0].port, 0);
  EXPECT_NE(lists.localTcp[0].port, 0);

  // The request names the first local UDP address; it is repeated until answered.
  uint16_t carrierPort = 0;
  std::string request = ReceiveDatagram(server.fd, 3000, &carrierPort);
  // The local port from the node's own list is expected inside the request, which ties the
  // announced address to the listed one.
  EXPECT_EQ(request, AsText(WriteP2PAddressRequest("127.0.0.2", lists.localUdp[0].port)));
  EXPECT_FALSE(ReceiveDatagram(server.fd, 3000).empty());

  // Answers go to the port the request came from, which is the node's UDP carrier.
  auto answer = [&](const PlainUdpSocket& from, const char* ip, uint16_t port) {
    from.SendTo(carrierPort, AsText(WriteP2PAddressAnswer(ip, port)));
  };
  answer(server, "198.51.100.7", 4000);
  ASSERT_TRUE(WaitUntil([&] { return a.observer.changes().size() == 1; }));
  EXPECT_EQ(a.observer.changes()[0], std::make_pair(0, server.port()));
  // The same address again raises nothing; a stranger cannot move it; a new one can.
  answer(server, "198.51.100.7", 4000);
  // The repeat and the stranger's answer are sent ahead of the new address. When the second change
  // shows up they have had their chance, and the extra 100 ms would reveal a late third one.
  answer(stranger, "203.0.113.9", 1);
  answer(server, "198.51.100.7", 4001);
  ASSERT_TRUE(WaitUntil([&] { return a.observer.changes().size() == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(a.observer.changes().size(), 2u);
  lists = a.Lists();
  ASSERT_EQ(lists.publicUdp.size(), 1u);
  EXPECT_EQ(lists.publicUdp[0], (P2PAddress{"198.51.100.7", 4001}));
  // Once answered, requests slow down to one every 30 s.
  while (!ReceiveDatagram(server.fd, 0).empty()) {
  }
  // The loop above empties the queue without waiting, so a datagram seen now would be a request
  // sent after the answer.
  EXPECT_TRUE(ReceiveDatagram(server.fd, 700).empty());
}

TEST(P2PSessionManager, ConnectingStartsOnlyWhenBothSidesInformationIsKnown) {
  PlainUdpSocket server, peer;
  P2PNode a("a1");
  ASSERT_TRUE(a.Init(server.port(), {}, true));
  ASSERT_TRUE(a.model->NewRemoteUser("b1", 250));
  EXPECT_FALSE(a.model->NewRemoteUser("b1", 0));
  P2PAddressLists remote;
  remote.localUdp.push_back({"127.0.0.1", peer.port()});
  P2PNetInfo info;
  ASSERT_TRUE(WriteP2PNetInfo(remote, &info));

  EXPECT_TRUE(a.model->SetRemoteNetInfo("b1", &info));
  EXPECT_EQ(a.State("b1"), kIoSS_CLOSED);
  // The peer's addresses alone must not set off probing, so nothing may reach its socket yet.
  EXPECT_TRUE(ReceiveDatagram(peer.fd, 200).empty());
  EXPECT_TRUE(a.model->OnLocalNetInfoReceived("b1"));
  EXPECT_EQ(a.State("b1"), kIoSS_CONNECTING);
  // The local confirmation was the missing half; the first datagram at the peer is the probe, with
  // the sender's name before the receiver's.
  EXPECT_EQ(ReceiveDatagram(peer.fd, 3000), AsText(WriteP2PPeerMessage(UDP_T_P2P_SYN, "a1", "b1")));
  // Unknown names and a record longer than its data are refused.
  EXPECT_FALSE(a.model->OnLocalNetInfoReceived("c1"));
  info.length = P2PNetInfo::kCapacity + 1;
  EXPECT_FALSE(a.model->SetRemoteNetInfo("b1", &info));
  // A user with nothing to try stays closed.
  ASSERT_TRUE(a.model->NewRemoteUser("c1", 0));
  P2PNetInfo empty;
  ASSERT_TRUE(WriteP2PNetInfo({}, &empty));
  EXPECT_TRUE(a.model->SetRemoteNetInfo("c1", &empty));
  // Both halves are known here, but there are no addresses and no relays to try, so the call
  // reports failure.
  EXPECT_FALSE(a.model->OnLocalNetInfoReceived("c1"));
  EXPECT_EQ(a.State("c1"), kIoSS_CLOSED);
  uintptr_t value = 0;
  EXPECT_TRUE(a.model->GetRemoteUserData("c1", &value));
  EXPECT_EQ(value, ~static_cast<uintptr_t>(0));
  EXPECT_TRUE(a.model->SetRemoteUserData("c1", 42));
  EXPECT_TRUE(a.model->GetRemoteUserData("c1", &value));
  EXPECT_EQ(value, 42u);
  EXPECT_FALSE(a.model->SetRemoteUserData("zz", 1));
}

// Two engines find each other over each of the four paths, the others withheld.
struct PathCase {
  const char* label;
  // This flag and the next say which address kinds the two nodes exchange; withholding a kind
  // rules out its direct path.
  bool udpAddresses;
  bool tcpAddresses;
  uint8_t relayFlags;  // of the one relay entry both sides know; 0 for none
  int mode;
  // Expected once from each side, so the test looks for it twice.
  const char* logLine;
};

class P2PPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(P2PPaths, BothSidesCompleteOnceOverThePath) {
  const PathCase& c = GetParam();
  // Lives outside the inner block, so the nodes and the simulator are gone before the log hook is
  // removed, and the lines can still be counted afterwards.
  LogLines log;
  {
    p2psim::P2PSim sim;
    ASSERT_TRUE(sim.ok());
    std::vector<P2PRelayServer> relays;
    if (c.relayFlags & P2PRelayServer::kRelaysUdp)
      relays.push_back(LoopbackRelay(P2PRelayServer::kRelaysUdp, sim.udp_relay_port()));
    if (c.relayFlags & P2PRelayServer::kRelaysTcp)
      relays.push_back(LoopbackRelay(P2PRelayServer::kRelaysTcp, sim.tcp_relay_port()));
    P2PNode a("a1"), b("b1");
    ASSERT_TRUE(a.Init(sim.address_port(), relays));
    ASSERT_TRUE(b.Init(sim.address_port(), relays));
    ASSERT_TRUE(a.model->NewRemoteUser("b1", 20000));
    ASSERT_TRUE(b.model->NewRemoteUser("a1", 20000));
    // Both nodes need their public address before the exchange, as it is part of the lists they
    // hand over.
    ASSERT_TRUE(WaitUntil([&] {
      return a.observer.changes().size() == 1 && b.observer.changes().size() == 1;
    }));
    Exchange(a, b, c.udpAddresses, c.tcpAddresses);
    ASSERT_TRUE(WaitUntil([&] {
      return a.model->IsRemoteUserConnected("b1") && b.model->IsRemoteUserConnected("a1");
    }, duvtest::kHangDeadlineMs)) << c.label;
    // Late answers of the path find the users established and change nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    for (P2PNode* n : {&a, &b}) {
      const std::string other = n == &a ? "b1" : "a1";
      // Comparing the whole list catches a second completion as well as a wrong code or name.
      EXPECT_EQ(n->observer.results(), (std::vector<std::pair<int, std::string>>{{0, other}}))
          << c.label << " " << n->name;
      auto v = n->manager->ViewUser(other);
      ASSERT_TRUE(v);
      EXPECT_EQ(v->mode, c.mode) << c.label << " " << n->name;
      EXPECT_TRUE(n->observer.disconnects().empty());
    }
  }
  EXPECT_EQ(log.Count(c.logLine), 2u) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    FourPaths, P2PPaths,
    ::testing::Values(
        PathCase{"direct UDP", true, false, 0, IoEP2PSessionManager::DIRECT_UDP,
                 "IoEP2PSessionManager::DIRECT_UDP OnNatComplete."},
        PathCase{"relay UDP", false, false, P2PRelayServer::kRelaysUdp,
                 IoEP2PSessionManager::RELAY_UDP, "IoEP2PSessionManager::RELAY_UDP OnNatComplete."},
        PathCase{"direct TCP", false, true, 0, IoEP2PSessionManager::DIRECT_TCP,
                 "IoEP2PSessionManager::DIRECT_TCP OnNatComplete."},
        PathCase{"relay TCP", false, false, P2PRelayServer::kRelaysTcp,
                 IoEP2PSessionManager::RELAY_TCP,
                 "IoEP2PSessionManager::RELAY_TCP OnNatComplete."}),
    [](const ::testing::TestParamInfo<PathCase>& i) {
      std::string s = i.param.label;
      // Test names may not contain spaces, so "direct UDP" becomes "direct_UDP".
      for (char& ch : s)
        if (ch == ' ') ch = '_';
      return s;
    });

TEST(P2PSessionManager, DirectUdpLowerSideCompletesOnTheFirstProbeUpperOnTheAnswer) {
  // The peer is played by hand: "a1" is the lower side of the pair ("a1", "b1").
  PlainUdpSocket server, peer;
  P2PNode a("a1");
  ASSERT_TRUE(a.Init(server.port(), {}, true));
  const uint16_t carrier = a.Lists().localUdp[0].port;
  ASSERT_TRUE(a.model->NewRemoteUser("b1", 0));
  ASSERT_TRUE(a.StartWith("b1", PublicUdpAt(peer.port())));
  // Taking this probe off the queue also matters for later: the next datagram read from the peer
  // socket has to be the answer.
  ASSERT_FALSE(ReceiveDatagram(peer.fd, 3000).empty());  // a1's probe
  // Wrong-role answers are dropped: a SYNACK and a connect_ack at the lower side.
  peer.SendTo(carrier, AsText(WriteP2PPeerMessage(UDP_T_P2P_SYNACK, "b1", "a1")));
  peer.SendTo(carrier, AsText(WriteP2PRelayConnectAck(7, 0, "b1", "a1")));
  // Messages for another receiver, or one byte longer than ours, are ignored.
  peer.SendTo(carrier, AsText(WriteP2PPeerMessage(UDP_T_P2P_SYN, "b1", "a1x")));
  // Ignored messages leave no event to wait for, so the test gives them time to arrive before it
  // checks that nothing changed.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(a.State("b1"), kIoSS_CONNECTING);
  EXPECT_TRUE(a.observer.results().empty());

  peer.SendTo(carrier, AsText(WriteP2PPeerMessage(UDP_T_P2P_SYN, "b1", "a1")));
  ASSERT_TRUE(WaitUntil([&] { return a.observer.results().size() == 1; }));
  // The lower side is complete as soon as the probe arrives, yet it must still answer, because the
  // upper side completes on that SYNACK.
  EXPECT_EQ(ReceiveDatagram(peer.fd, 3000), AsText(WriteP2PPeerMessage(UDP_T_P2P_SYNACK, "a1", "b1")));
  auto v = a.manager->ViewUser("b1");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->mode, IoEP2PSessionManager::DIRECT_UDP);
  EXPECT_EQ(v->address, SocketAddress("127.0.0.1", peer.port()));
  // A probe from the established peer's address is answered again.
  peer.SendTo(carrier, AsText(WriteP2PPeerMessage(UDP_T_P2P_SYN, "b1", "a1")));
  // The first answer may be lost on the way, and without a second one the upper side would keep
  // probing.
  EXPECT_EQ(ReceiveDatagram(peer.fd, 3000), AsText(WriteP2PPeerMessage(UDP_T_P2P_SYNACK, "a1", "b1")));
}

TEST(P2PSessionManager, UpperSideLearnsAFewProbeSourcesAndRefusesLowerSideMessages) {
  PlainUdpSocket server;
  P2PNode b("b1");
  ASSERT_TRUE(b.Init(server.port(), {}, true));
  const uint16_t carrier = b.Lists().localUdp[0].port;
  ASSERT_TRUE(b.model->NewRemoteUser("a1", 0));
  // One address is given at the start, and the learned sources are counted on top of it.
  ASSERT_TRUE(b.StartWith("a1", PublicUdpAt(9)));

  // A connect_syn at the upper side is dropped; probes from twelve sources are each
  // answered, but only eight of them join the list probed again.
  std::vector<std::unique_ptr<PlainUdpSocket>> sources;
  for (int i = 0; i < 12; ++i) sources.push_back(std::make_unique<PlainUdpSocket>());
  // Sent ahead of the probes, so by the time those are answered this message has been through the
  // node without completing it.
  sources[0]->SendTo(carrier, AsText(WriteP2PRelayConnectSyn(7, 0, "a1", "b1")));
  // The upper side answers a probe with a probe of its own, not with a SYNACK, and stays in the
  // connecting state.
  for (auto& s : sources) s->SendTo(carrier, AsText(WriteP2PPeerMessage(UDP_T_P2P_SYN, "a1", "b1")));
  for (auto& s : sources)
    EXPECT_EQ(ReceiveDatagram(s->fd, 3000), AsText(WriteP2PPeerMessage(UDP_T_P2P_SYN, "b1", "a1")));
  auto v = b.manager->ViewUser("a1");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->state, kIoSS_CONNECTING);
  // One given address plus eight learned ones makes 9, although twelve sources were answered; the
  // limit keeps senders from growing the list without end.
  EXPECT_EQ(v->publicUdpCount, 1u + IoEP2PSessionManager::kMaxLearnedProbeSources);

  // The lower side's answer completes the upper side.
  sources[3]->SendTo(carrier, AsText(WriteP2PPeerMessage(UDP_T_P2P_SYNACK, "a1", "b1")));
  ASSERT_TRUE(WaitUntil([&] { return b.observer.results().size() == 1; }));
  // The address kept for the peer is the one its answer came from, not the one given at the start.
  EXPECT_EQ(b.manager->ViewUser("a1")->address, SocketAddress("127.0.0.1", sources[3]->port()));
}

TEST(P2PSessionManager, ConnectTimeOutReportsAfterItsTicksWhileProbesGoEveryFourTicks) {
  PlainUdpSocket server, silent;
  P2PNode a("a1");
  ASSERT_TRUE(a.Init(server.port(), {}, true));
  ASSERT_TRUE(a.model->NewRemoteUser("b1", 1000));
  ASSERT_TRUE(a.model->NewRemoteUser("c1", 250));
  for (const char* n : {"b1", "c1"}) ASSERT_TRUE(a.StartWith(n, PublicUdpAt(silent.port())));
  // Reads until the socket has been quiet for 200 ms. Both users probe the same socket, so
  // datagrams for c1 are read but not counted.
  auto probesToB = [&] {
    int n = 0;
    for (std::string d; !(d = ReceiveDatagram(silent.fd, 200)).empty();)
      n += d == AsText(WriteP2PPeerMessage(UDP_T_P2P_SYN, "a1", "b1"));
    return n;
  };
  // The first probe goes out at the start, before any tick.
  EXPECT_EQ(probesToB(), 1);
  a.Ticks(2);
  EXPECT_TRUE(a.observer.results().empty());
  a.Ticks(1);  // c1's 3 ticks (250 ms) are over
  // A time-out is reported to the observer as -2 with the user's name.
  EXPECT_EQ(a.observer.results(), (std::vector<std::pair<int, std::string>>{{-2, "c1"}}));
  EXPECT_EQ(a.State("c1"), kIoSS_CLOSED);
  a.Ticks(1);  // tick 4: b1 probed again
  EXPECT_EQ(probesToB(), 1);
  // These are ticks 5 to 9, of which only tick 8 is a probe tick.
  a.Ticks(5);
  EXPECT_EQ(probesToB(), 1);  // tick 8
  EXPECT_EQ(a.observer.results().size(), 1u);
  // 1000 ms make 10 ticks, so the time-out falls between the probe ticks 8 and 12.
  a.Ticks(1);  // tick 10: b1's second is over
  EXPECT_EQ(a.observer.results().back(), std::make_pair(-2, std::string("b1")));
  EXPECT_EQ(a.State("b1"), kIoSS_CLOSED);
  // Ticks 11 to 18 would include probes at 12 and 16; a closed user must send neither.
  a.Ticks(8);
  EXPECT_EQ(probesToB(), 0);
}

TEST(P2PSessionManager, DeadPeerAtTick750UnlessAKeepAliveArrivesAndFailedCarrierIsRecreated) {
  p2psim::P2PSim sim;
  ASSERT_TRUE(sim.ok());
  P2PNode a("a1"), b("b1");
  ASSERT_TRUE(a.Init(sim.address_port(), {}, true));
  ASSERT_TRUE(b.Init(sim.address_port(), {}, true));
  ASSERT_TRUE(a.model->NewRemoteUser("b1", 0));
  ASSERT_TRUE(b.model->NewRemoteUser("a1", 0));
  Exchange(a, b, true, false);
  ASSERT_TRUE(WaitUntil([&] {
    return a.model->IsRemoteUserConnected("b1") && b.model->IsRemoteUserConnected("a1");
  }));
  // The count starts at 750 and loses one with each tick, so 749 ticks leave 1. Only a1's time
  // moves here, so b1 reaches no keep-alive tick of its own.
  a.Ticks(749);
  EXPECT_TRUE(a.observer.disconnects().empty());
  EXPECT_EQ(a.manager->ViewUser("b1")->deadPeer, 1);
  {
    // b1's keep-alive (its 60th tick) re-arms a1's count; both ends log it as info.
    LogLines log;
    b.Ticks(60);
    ASSERT_TRUE(WaitUntil([&] { return a.manager->ViewUser("b1")->deadPeer == 750; }));
    // Only b1 is ticked inside this block, so the single line is its own keep-alive.
    EXPECT_EQ(log.Count("IoEP2PSessionManager::SendKeepLive."), 1u);
    // a1's own keep-alives may still be reaching b1 as well.
    EXPECT_GE(log.Count("IoEP2PSessionManager::OnUDP_T_P2P_KEEPALIVE."), 1u);
  }
  // The re-armed count gives another full 750 ticks: 749 pass quietly and the next one loses the
  // peer.
  a.Ticks(749);
  EXPECT_TRUE(a.observer.disconnects().empty());
  a.Ticks(1);
  EXPECT_EQ(a.observer.disconnects(), (std::vector<std::pair<int, std::string>>{{-1, "b1"}}));
  EXPECT_EQ(a.State("b1"), kIoSS_CLOSED);

  // b1 still holds a1 over its UDP carrier; that carrier fails and is made anew.
  const uint32_t old = b.manager->udpCarrierId();
  IoSession* carrier = b.base->GetSession(old);
  ASSERT_NE(carrier, nullptr);
  // Calls the error callback directly, as if the carrier had failed, so the test needs no real
  // socket error.
  b.manager->carrierCallbacks()->Error(-1, carrier);
  // Gives back the reference taken by GetSession above.
  b.base->ReleaseSession(carrier);
  EXPECT_EQ(b.observer.disconnects(), (std::vector<std::pair<int, std::string>>{{-1, "a1"}}));
  EXPECT_EQ(b.State("a1"), kIoSS_CLOSED);
  EXPECT_NE(b.manager->udpCarrierId(), IO_INVALID_VALUE);
  // A new id shows that the carrier was replaced and not merely kept.
  EXPECT_NE(b.manager->udpCarrierId(), old);
  EXPECT_EQ(b.Lists().localUdp.size(), 1u);
}

TEST(P2PSessionManager, RelayTcpConnectTimeOutFollowsWhatElseWasTried) {
  PlainUdpSocket server;
  P2PNode a("a1");
  ASSERT_TRUE(a.Init(server.port(), {LoopbackRelay(P2PRelayServer::kRelaysTcp, 9)}, true));
  std::mutex mu;
  std::vector<std::pair<int, unsigned>> attempts;
  // Records the mode and the time of every TCP attempt, in the order in which they are made.
  a.manager->SetTcpAttemptProbe([&](int mode, const SocketAddress&, unsigned ms) {
    std::lock_guard<std::mutex> g(mu);
    attempts.push_back({mode, ms});
  });
  struct Case {
    bool udp, tcp;
    unsigned relayMs;
    int directAttempts;
    unsigned directMs;
  };
  int n = 0;
  // The relay's time adds 200 ms when direct TCP is tried and 2000 ms when UDP is, so both
  // together give 2200. Direct TCP itself gets 2000 ms next to UDP and 0 without it.
  for (const Case& c : {Case{false, false, 0, 0, 0}, Case{false, true, 200, 1, 0},
                        Case{true, false, 2000, 0, 0}, Case{true, true, 2200, 1, 2000}}) {
    // Every case gets a user of its own, b0 to b3, so no earlier attempt affects the next one.
    const std::string name = "b" + std::to_string(n++);
    ASSERT_TRUE(a.model->NewRemoteUser(name.c_str(), 0));
    P2PAddressLists remote;
    if (c.udp) remote.localUdp.push_back({"127.0.0.1", 9});
    if (c.tcp) remote.localTcp.push_back({"127.0.0.1", 9});
    {
      std::lock_guard<std::mutex> g(mu);
      attempts.clear();
    }
    ASSERT_TRUE(a.StartWith(name, remote));
    std::lock_guard<std::mutex> g(mu);
    // The list is read without waiting, so the attempts have to be recorded by the time StartWith
    // returns. The relay attempt comes last, after a direct one if there is any.
    ASSERT_EQ(attempts.size(), static_cast<size_t>(c.directAttempts + 1)) << name;
    if (c.directAttempts) {
      EXPECT_EQ(attempts[0], std::make_pair(int{IoEP2PSessionManager::DIRECT_TCP}, c.directMs));
    }
    EXPECT_EQ(attempts.back(), std::make_pair(int{IoEP2PSessionManager::RELAY_TCP}, c.relayMs))
        << name;
  }
}

TEST(P2PSessionManager, WrongRoleAndForeignPdusCloseTheTcpConnection) {
  PlainUdpSocket server;
  P2PNode b("b1");  // the upper side of ("a1", "b1")
  ASSERT_TRUE(b.Init(server.port(), {}, true));
  const uint16_t listener = b.Lists().localTcp[0].port;
  ASSERT_TRUE(b.model->NewRemoteUser("a1", 0));
  ASSERT_TRUE(b.StartWith("a1", PublicUdpAt(9)));

  // Builds a PDU by hand: an 8-byte header with the type in byte 0 and the body length in bytes 2
  // and 3, low byte first, followed by the body. A keep-alive body for "a1" and "b1" is 6 bytes
  // long, so bytes 2 and 3 are 06 00.
  auto pdu = [](uint16_t type, const std::vector<uint8_t>& body) {
    std::string s(8, '\0');
    s[0] = static_cast<char>(type & 0xFF);
    s[2] = static_cast<char>(body.size() & 0xFF);
    s[3] = static_cast<char>(body.size() >> 8);
    s[6] = s[7] = static_cast<char>(0xFF);
    return s + AsText(body);
  };
  struct Case {
    const char* label;
    std::string bytes;
  };
  // Announces a name of 2 characters but carries just one.
  const std::vector<uint8_t> truncated = {0x02, 'a'};
  // Each case breaks one rule and uses a connection of its own, because the node is expected to
  // close it.
  for (const Case& c :
       {Case{"SYN_RSP at the upper side", pdu(TCP_PDU_SYN_RSP, WriteP2PTcpBody(TCP_PDU_SYN_RSP, "a1", "b1"))},
        Case{"unknown sender", pdu(TCP_PDU_SYN_REQ, WriteP2PTcpBody(TCP_PDU_SYN_REQ, "z9", "b1"))},
        Case{"another receiver", pdu(TCP_PDU_SYN_REQ, WriteP2PTcpBody(TCP_PDU_SYN_REQ, "a1", "b2"))},
        Case{"unknown PDU type", pdu(33, WriteP2PTcpBody(TCP_PDU_KEEPLIVE, "a1", "b1"))},
        Case{"name past the end", pdu(TCP_PDU_SYN_ACK, truncated)}}) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(listener);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0) << c.label;
    ASSERT_EQ(send(fd, c.bytes.data(), c.bytes.size(), 0), static_cast<ssize_t>(c.bytes.size()));
    pollfd p{fd, POLLIN, 0};
    char buf[64];
    EXPECT_EQ(poll(&p, 1, 3000), 1) << c.label;
    // A result of 0 is an orderly close; an answer would give a positive count and a reset -1.
    EXPECT_EQ(recv(fd, buf, sizeof(buf), 0), 0) << c.label;  // closed without an answer
    close(fd);
  }
  // The refused connections cost the user nothing: its connecting attempt is still running and no
  // result was reported.
  EXPECT_EQ(b.State("a1"), kIoSS_CONNECTING);
  EXPECT_TRUE(b.observer.results().empty());

  // The lower side's request on a direct connection is answered with SYN_RSP.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(listener);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
  // Same connection steps as above, but with the right sender, receiver and role, so the node
  // answers.
  const std::string req = pdu(TCP_PDU_SYN_REQ, WriteP2PTcpBody(TCP_PDU_SYN_REQ, "a1", "b1"));
  ASSERT_EQ(send(fd, req.data(), req.size(), 0), static_cast<ssize_t>(req.size()));
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 3000), 1);
  char buf[64];
  const ssize_t got = recv(fd, buf, sizeof(buf), 0);
  // At least the 8 header bytes must be there before the body behind them is cut out and compared.
  ASSERT_GE(got, 8);
  EXPECT_EQ(buf[0], TCP_PDU_SYN_RSP);
  // The answer carries the names the other way round, as b1 is now the sender.
  EXPECT_EQ(std::string(buf + 8, static_cast<size_t>(got - 8)),
            AsText(WriteP2PTcpBody(TCP_PDU_SYN_RSP, "b1", "a1")));
  // Its SYN_ACK completes the upper side on that connection.
  const std::string ack = pdu(TCP_PDU_SYN_ACK, WriteP2PTcpBody(TCP_PDU_SYN_ACK, "a1", "b1"));
  ASSERT_EQ(send(fd, ack.data(), ack.size(), 0), static_cast<ssize_t>(ack.size()));
  ASSERT_TRUE(WaitUntil([&] { return b.observer.results().size() == 1; }));
  // The upper side completes on the SYN_ACK, and the mode shows that the accepted connection
  // became the path.
  EXPECT_EQ(b.manager->ViewUser("a1")->mode, IoEP2PSessionManager::DIRECT_TCP);
  // A keep-alive comes every 60 ticks on the established path.
  LogLines log;
  b.Ticks(60);
  EXPECT_EQ(log.Count("IoEP2PSessionManager::SendKeepLive."), 1u);
  // The poll entry still refers to the open connection, so the keep-alive must arrive on the one
  // that completed.
  ASSERT_EQ(poll(&p, 1, 3000), 1);
  const ssize_t ka = recv(fd, buf, sizeof(buf), 0);
  ASSERT_GE(ka, 8);
  EXPECT_EQ(buf[0], TCP_PDU_KEEPLIVE);
  // The literals are split because "\x02b1" would be read as one longer hex escape. The body is
  // the length 2, "b1", the length 2 and "a1".
  EXPECT_EQ(std::string(buf + 8, static_cast<size_t>(ka - 8)), "\x02" "b1" "\x02" "a1");
  // The peer going away loses the user.
  close(fd);
  // An established TCP path needs no ticks to notice the loss: closing the connection alone brings
  // the disconnect.
  ASSERT_TRUE(WaitUntil([&] { return b.observer.disconnects().size() == 1; }));
  EXPECT_EQ(b.State("a1"), kIoSS_CLOSED);
}

}  // namespace
}  // namespace duv
