/*
 * Checks the pseudo-TCP transport through the emulated socket calls: handles, probing, connecting
 * and accepting, datagrams, streams, resets and malformed packets. Sockets are bound either to
 * loopback UDP ports or to a pair of carriers joined by simulated links, and some tests inject
 * hand-built packets straight into the receive entry point. A connection needs a fixed order:
 * bind, listen and attach the listener, prepare an accept, then connect the client and move
 * packets and time on until both ends are established. The accepted socket is attached to the
 * completion port only after that, and results are read back as completions filtered by operation
 * and socket handle. Most tests step a manual clock; the last ones stream megabytes over lossy
 * paths, first on a single thread and then in real time.
 */
#include "engine/io/pseudotcp/io_pseudotcp_united.h"

#include <cstring>
#include <future>
#include <random>

#include "engine/io/pseudotcp/io_pseudotcp_packet.h"
#include "tests/engine/io/io_fake_manager.h"
#include "tests/engine/io/pseudotcp/io_pseudotcp_transport_fixture.h"
#include "tests/support/hang_deadline.h"
#include "tools/lossy-link/lossy_udp_relay.h"

namespace duv {
namespace {

using testing::CarrierPair;
using testing::Completion;
using testing::kOpAccept;
using testing::kOpConnect;
using testing::kOpRecv;
using testing::kOpRecvFrom;
using testing::kOpSend;
using testing::PlainPeer;
using testing::PseudoTcpTransportTest;

// Both ends of a carrier pair are bound to this port, and a hand-built connect message has to
// carry it to match the real one.
constexpr uint16_t kCarrierPort = 7;

class PseudoTcpUnitedTest : public PseudoTcpTransportTest {
 protected:
  // A listener bound to 127.0.0.1, attached, with `accepts` prepared. Its port is a
  // free one, not 0: sessions on a system-chosen port never answer probes.
  int UdpListener(int accepts, std::vector<int>* accepting = nullptr) {
    const int l = Socket();
    // The inner block closes the probe before the listener binds the same number, which would
    // otherwise still be in use.
    uint16_t free = 0;
    { PlainPeer probe; free = probe.port(); }
    EXPECT_EQ(fakeTcpBindMultiPort(l, "127.0.0.1", &free, 1), 0);
    EXPECT_EQ(fakeTcpListen(l, 0), 0);
    Attach(l);
    // The accepting sockets are neither bound nor attached here. Their accept completions arrive
    // under the listener's key, so tests look for them with Of(kOpAccept, l).
    for (int i = 0; i < accepts; ++i) {
      const int a = Socket();
      uint32_t bytes = 0;
      EXPECT_TRUE(fakeTcpAcceptEx(l, a, &bytes, Request(kOpAccept, 512)));
      if (accepting) accepting->push_back(a);
    }
    return l;
  }
  uint16_t PortOf(int s) {
    SocketAddress name;
    EXPECT_EQ(fakeTcpGetSockName(s, &name), 0);
    return name.port();
  }
  // One zero per port asks the system to choose each of them. With `ports` above 1 the client gets
  // several sessions, and it probes on each one.
  int UdpClient(int ports = 1) {
    const int c = Socket();
    const std::vector<uint16_t> zeros(static_cast<size_t>(ports), 0);
    EXPECT_EQ(fakeTcpBindMultiPort(c, "127.0.0.1", zeros.data(), ports), 0);
    Attach(c);
    return c;
  }
  // Connects a client to a listener over loopback UDP; returns {client, accepted}.
  std::pair<int, int> UdpPair(uint16_t packetSize = kFakeTcpConnectPacketSize) {
    // The accepting socket exists before the connection does, so its state can be printed when the
    // wait fails. It is attached only once the accept has completed, which makes its later
    // completions arrive under its own handle.
    std::vector<int> accepting;
    const int l = UdpListener(1, &accepting);
    const int c = UdpClient();
    EXPECT_TRUE(united->connectEx(c, SocketAddress("127.0.0.1", PortOf(l)), packetSize,
                                  Request(kOpConnect)));
    // The clock moves on for the delayed acknowledgement of the accepting side's message.
    EXPECT_TRUE(WaitUntil([&] {
      Advance(5);
      return !Of(kOpConnect, c).empty() && !Of(kOpAccept, l).empty();
    }))
        << StateOf(c) << " " << StateOf(accepting[0]) << " " << StateOf(l);
    const int a = accepting[0];
    Attach(a);
    return {c, a};
  }
  // Carrier-bound pair over `link`: returns {client on A, accepted on B}.
  std::pair<int, int> CarrierConnect(CarrierPair& link, int* listener = nullptr) {
    // The links cross over: the listener sits on carrier B and sends through toA, while the client
    // sits on carrier A and sends through toB. The client connects to AddressB, the address from
    // which B's packets appear to come.
    const int l = Socket();
    EXPECT_EQ(fakeTcpBind(l, link.b, kCarrierPort, link.toA.get(), 0), 0);
    EXPECT_EQ(fakeTcpListen(l, 0), 0);
    Attach(l);
    const int a = Socket();
    uint32_t bytes = 0;
    EXPECT_TRUE(fakeTcpAcceptEx(l, a, &bytes, Request(kOpAccept, 512)));
    const int c = Socket();
    EXPECT_EQ(fakeTcpBind(c, link.a, kCarrierPort, link.toB.get(), 0), 0);
    Attach(c);
    EXPECT_TRUE(united->connectEx(c, link.AddressB(), kFakeTcpConnectPacketSize, Request(kOpConnect)));
    // Each round first carries what is due and then moves the clock 10 ms, so the handshake gets
    // at most 2 s of manual time.
    for (int i = 0; i < 200 && (StateOf(c) != IoEPseudoTcpSocket::kEstablished ||
                                StateOf(a) != IoEPseudoTcpSocket::kEstablished); ++i) {
      link.Settle();
      Advance(10);
    }
    // The worker records completions on its own thread, so they are counted only after the layer
    // has gone idle.
    EXPECT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs));
    EXPECT_EQ(Of(kOpConnect, c).size(), 1u) << StateOf(c) << " " << StateOf(a) << " " << StateOf(l)
        << " sent " << link.toB->stats().sent << " back " << link.toA->stats().sent;
    EXPECT_EQ(Of(kOpAccept, l).size(), 1u);
    Attach(a);
    if (listener) *listener = l;
    return {c, a};
  }
  // ASSERT_TRUE returns from this helper alone: after a time-out the test is marked as failed, but
  // its body still runs on.
  void SettleCompletions() { ASSERT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs)); }
  // The number of completions known before a pump step. A pump that finds more of them afterwards
  // returns without jumping the clock, so that they are handled at the current time.
  size_t handled = 0;
};

TEST_F(PseudoTcpUnitedTest, HandlesAreTableIndexesOfTypeThreeAndTheTableHolds1024) {
  std::vector<int> made;
  for (int i = 0; i < IoEPseudoTcpUnited::kTableSize; ++i) made.push_back(Socket());
  // The type sits above the low 20 bits and the table index below: 3 << 20 is 0x300000, so index 5
  // gives 0x300005.
  for (int i = 0; i < IoEPseudoTcpUnited::kTableSize; ++i) EXPECT_EQ(made[static_cast<size_t>(i)], 0x300000 | i);
  EXPECT_EQ(fakeTcpSocket(kFakeTcpPseudoTcp), -1);
  // With every other slot taken, the next socket can only get the index freed here.
  fakeTcpCloseSocket(made[5], true);
  EXPECT_EQ(Socket(), 0x300005);
}

TEST_F(PseudoTcpUnitedTest, UnsupportedOperationsAndUnknownHandlesFail) {
  const int s = Socket();
  EXPECT_EQ(united->CreateSGSocket(1), -1);
  EXPECT_EQ(united->SendOnChannel(s, nullptr), -1);
  EXPECT_EQ(united->SetSendBufferSize(s, 10), -1);
  // Index 900 lies inside the table of 1024 but holds no socket, so these calls meet an empty slot
  // rather than an index out of range.
  const int unknown = 0x300000 | 900;
  SocketAddress name;
  EXPECT_EQ(united->GetSockName(unknown, &name), -1);
  EXPECT_EQ(united->Listen(unknown, 1006), -1);
  EXPECT_EQ(united->AssociateQueue(unknown, port->queue(0), unknown, 0), nullptr);
  // Listen needs a binding; a second binding is refused.
  EXPECT_EQ(united->Listen(s, 1006), -1);
  // The first binding takes effect and rules out both kinds of second one, another UDP binding and
  // a carrier.
  const uint16_t zero = 0;
  EXPECT_EQ(fakeTcpBindMultiPort(s, "127.0.0.1", &zero, 1), 0);
  EXPECT_EQ(fakeTcpBindMultiPort(s, "127.0.0.1", &zero, 1), -1);
  CarrierPair& link = Link({}, 1);
  EXPECT_EQ(fakeTcpBind(s, link.a, 1, link.toB.get(), 0), -1);
  // Posted completions need an established socket.
  Attach(s);
  // The key names a socket that is attached but not connected, so the post is refused instead of
  // being queued under that key.
  EXPECT_FALSE(postQueuedCompletionStatus(port, 1, static_cast<uint32_t>(s), nullptr, 0));
}

TEST_F(PseudoTcpUnitedTest, ProbeConnectAndAcceptOverLoopbackUdpWithThePacketSizes) {
  auto [c, a] = UdpPair(576);
  EXPECT_EQ(Of(kOpConnect, c)[0].bytes, 0u);
  EXPECT_EQ(StateOf(c), IoEPseudoTcpSocket::kEstablished);
  EXPECT_EQ(StateOf(a), IoEPseudoTcpSocket::kEstablished);
  {
    IoEPseudoTcpSocketRef accepted = SocketOf(a);
    IoEPseudoTcpSocketRef client = SocketOf(c);
    CritScope al(&accepted->lock());
    CritScope cl(&client->lock());
    // The two ends of one connection hold different segment sizes: the client, given a packet size
    // of 576, ends at 460, while the accepted side has 890.
    EXPECT_EQ(accepted->tcp().mss(), 890u);
    EXPECT_EQ(client->tcp().mss(), 460u);
  }
  // The accept carries the local and peer addresses; the peer is the client's session.
  SocketAddress clientName, peerOfAccepted;
  ASSERT_EQ(fakeTcpGetSockName(c, &clientName), 0);
  ASSERT_EQ(fakeTcpGetPeerName(a, &peerOfAccepted), 0);
  EXPECT_EQ(peerOfAccepted, clientName);

  // A datagram sent before any receive-from is kept and completes the next one at once.
  const std::string text(100, 'd');
  OutBufferRef payload(OutBuffer::CreateFromData(text.data(), static_cast<int>(text.size())));
  // The result counts the bytes of the whole datagram: 100 of payload and 8 of header.
  EXPECT_EQ(fakeTcpSend(c, payload.get()), 108);
  // The receive-from must come after the datagram has been kept; posted earlier, it would wait for
  // the datagram and the kept path would go untested.
  ASSERT_TRUE(WaitUntil([&] {
    IoEPseudoTcpSocketRef s = SocketOf(a);
    CritScope sl(&s->lock());
    return s->KeptDatagrams() == 1;
  }));
  _PER_IO_CONTEXT* rf = Request(kOpRecvFrom);
  uint32_t n = 0, flags = 0;
  EXPECT_EQ(fakeTcpWSARecvFrom(a, &n, &flags, rf), 0);
  SettleCompletions();
  auto got = Of(kOpRecvFrom, a);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes, 100u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rf->data), 100), text);

  // The stream: bytes sent on one side arrive on the other.
  _PER_IO_CONTEXT* send = Request(kOpSend, 3000);
  for (int i = 0; i < 3000; ++i) send->data[i] = static_cast<uint8_t>(i * 7);
  _PER_IO_CONTEXT* recv = Request(kOpRecv, 4096);
  EXPECT_EQ(fakeTcpWSARecv(a, &n, &flags, recv), 0);
  EXPECT_EQ(fakeTcpWSASend(c, &n, 0, send), 0);
  // Counts the receive completions already taken, not bytes. It marks where the next pass over
  // Of(kOpRecv, a) starts, so no completion is appended to the stream twice.
  uint32_t received = 0;
  std::string stream;
  ASSERT_TRUE(WaitUntil([&] {
    Advance(100);  // delayed acknowledgements and Nagle's wait
    for (const Completion& r : Of(kOpRecv, a)) {
      (void)r;
    }
    auto recvs = Of(kOpRecv, a);
    if (recvs.size() > received) {
      for (size_t i = received; i < recvs.size(); ++i) {
        stream.append(reinterpret_cast<char*>(recvs[i].ctx->data), recvs[i].bytes);
        // A receive completes with whatever has arrived, so 3000 bytes may take several. Another
        // one is posted only while bytes are still due.
        if (stream.size() < 3000) {
          EXPECT_EQ(fakeTcpWSARecv(a, &n, &flags, Request(kOpRecv, 4096)), 0);
        }
      }
      received = static_cast<uint32_t>(recvs.size());
    }
    return stream.size() >= 3000 && Of(kOpSend, c).size() == 1;
  }));
  ASSERT_EQ(stream.size(), 3000u);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(static_cast<uint8_t>(stream[static_cast<size_t>(i)]), static_cast<uint8_t>(i * 7));
  EXPECT_EQ(Of(kOpSend, c)[0].bytes, 3000u);
}

// Two sessions with four probes each make 8 probes per tick. The first 8 go out at once and 99
// more ticks of 100 ms follow, so 800 have been sent when the tick at 10 s ends the attempt
// instead of probing again.
TEST_F(PseudoTcpUnitedTest, ProbesEvery100MsFourOnEachSessionFor10sThenTheConnectTimesOut) {
  PlainPeer silent;
  const int c = UdpClient(2);
  ASSERT_TRUE(united->connectEx(c, SocketAddress("127.0.0.1", silent.port()), 576, Request(kOpConnect)));
  EXPECT_EQ(StateOf(c), IoEPseudoTcpSocket::kProbing);
  size_t probes = 0;
  // Takes in whatever has arrived and checks each probe: 24 bytes, both leading bytes 1, and the
  // client's handle in big-endian order in bytes 4 to 7.
  auto count = [&] {
    for (const auto& d : silent.Drain()) {
      EXPECT_EQ(d.size(), 24u);
      EXPECT_EQ(d[0], 1);
      EXPECT_EQ(d[1], 1);
      EXPECT_EQ(ReadBigEndian32(d.data() + 4), static_cast<uint32_t>(c));
      ++probes;
    }
  };
  // The count must be equal, not just reached: one probe too many and the predicate never holds,
  // so the wait runs out and the test fails.
  ASSERT_TRUE(WaitUntil([&] { count(); return probes == 8; }));
  for (int tick = 1; tick < 100; ++tick) {
    Advance(100);
    // The clock moves on only after this tick's probes have arrived, which ties each group of 8 to
    // its own tick.
    ASSERT_TRUE(WaitUntil([&] { count(); return probes == 8u * static_cast<size_t>(tick + 1); }))
        << "tick " << tick;
  }
  SettleCompletions();
  EXPECT_TRUE(Of(kOpConnect, c).empty());
  Advance(100);  // 10 s after the first probes
  SettleCompletions();
  auto connects = Of(kOpConnect, c);
  ASSERT_EQ(connects.size(), 1u);
  // A failed connect carries its error code in the byte count; 10060 is the Winsock code for a
  // connection that timed out.
  EXPECT_EQ(connects[0].bytes, 10060u);
  count();
  EXPECT_EQ(probes, 800u);
  EXPECT_EQ(StateOf(c), IoEPseudoTcpSocket::kClosed);
}

TEST_F(PseudoTcpUnitedTest, SpeedProbesAreEchoedOnMuxerSessionsAndAnswersAreNot) {
  const int l = UdpListener(0);
  PlainPeer peer;
  std::vector<uint8_t> probe = {0xA0, 0xEE};
  for (char ch : std::string("echotestspeed")) probe.push_back(static_cast<uint8_t>(ch));
  // Iterating over the std::string leaves out its terminator, so the zero byte is added by hand.
  // The probe is then 17 bytes long: 2 + 13 + 1 + 1.
  probe.push_back(0);
  probe.push_back(42);
  peer.SendTo(PortOf(l), probe);
  std::vector<std::vector<uint8_t>> got;
  ASSERT_TRUE(WaitUntil([&] {
    for (auto& d : peer.Drain()) got.push_back(d);
    return !got.empty();
  }));
  std::vector<uint8_t> expected = probe;
  // The echo differs from the probe in the first byte alone, which is what tells an answer from a
  // question.
  expected[0] = 0xA1;
  EXPECT_EQ(got[0], expected);
  // An answer is not answered: one forged datagram cannot bounce for ever.
  peer.SendTo(PortOf(l), expected);
  // Silence has no event to wait for, so the test gives a wrong echo 100 ms of real time to show
  // up.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(peer.Drain().empty());
}

TEST_F(PseudoTcpUnitedTest, ConnectMessageWithoutPreparedAcceptIsDroppedAndItsRetransmissionAccepted) {
  CarrierPair& link = Link({}, 3);
  const int l = Socket();
  ASSERT_EQ(fakeTcpBind(l, link.b, kCarrierPort, link.toA.get(), 0), 0);
  ASSERT_EQ(fakeTcpListen(l, 0), 0);
  Attach(l);
  const int c = Socket();
  ASSERT_EQ(fakeTcpBind(c, link.a, kCarrierPort, link.toB.get(), 0), 0);
  Attach(c);
  ASSERT_TRUE(united->connectEx(c, link.AddressB(), 576, Request(kOpConnect)));
  link.Settle();
  // The message was delivered and dropped: the client still waits in kSynSent, and the listener's
  // side has recorded no connection.
  EXPECT_EQ(StateOf(c), IoEPseudoTcpSocket::kSynSent);
  EXPECT_EQ(united->ConnectionsForTesting(), 0u);
  const int a = Socket();
  uint32_t bytes = 0;
  ASSERT_TRUE(fakeTcpAcceptEx(l, a, &bytes, Request(kOpAccept, 512)));
  // The clock moves before the link does, because the client's retransmission has to fall due
  // first. 400 rounds of 10 ms allow it 4 s of manual time.
  for (int i = 0; i < 400 && Of(kOpAccept, l).empty(); ++i) {
    Advance(10);
    link.Settle();
  }
  SettleCompletions();
  ASSERT_EQ(Of(kOpAccept, l).size(), 1u);
  EXPECT_TRUE(Of(kOpAccept, l)[0].ok);
  EXPECT_EQ(Of(kOpConnect, c).size(), 1u);
  EXPECT_EQ(united->ConnectionsForTesting(), 1u);
  EXPECT_EQ(StateOf(a), IoEPseudoTcpSocket::kEstablished);
}

// The first connect message of the client on carrier A, as it would be retransmitted.
std::vector<uint8_t> FirstConnect(uint32_t conversation, uint16_t port) {
  // The 35 bytes are the 24-byte header that each segment has and 11 bytes of connect data.
  std::vector<uint8_t> m(35, 0);
  m[1] = 0x02;
  // Bytes 4 to 7 name the receiving socket. The client does not know it yet, so the field is all
  // ones instead of a handle.
  WriteBigEndian32(m.data() + 4, 0xFFFFFFFFu);
  m[24] = 0;
  m[25] = 1;
  m[26] = static_cast<uint8_t>(port >> 8);
  m[27] = static_cast<uint8_t>(port);
  WriteBigEndian32(m.data() + 28, conversation);
  m[32] = 3;
  m[33] = 1;
  m[34] = 0;
  return m;
}

// A connection is recognised by where the message comes from as well as by the conversation number
// in it. The same bytes are therefore a repeat from the client's address and a new connection from
// another one.
TEST_F(PseudoTcpUnitedTest, RepeatedConnectMessageReachesTheOwnerAndConsumesNoAccept) {
  CarrierPair& link = Link({}, 5);
  int l = -1;
  auto [c, a] = CarrierConnect(link, &l);
  // The spare accept is the bait: a repeat wrongly taken for a new connection would use it up and
  // move it out of kAcceptPrepared.
  const int spare = Socket();
  uint32_t bytes = 0;
  ASSERT_TRUE(fakeTcpAcceptEx(l, spare, &bytes, Request(kOpAccept, 512)));
  const auto again = FirstConnect(static_cast<uint32_t>(c), kCarrierPort);
  fakeTcpOnReceiveFrom(kFakeTcpPseudoTcp, link.b, again.data(), static_cast<int>(again.size()),
                       &link.fromA);
  link.Settle();
  SettleCompletions();
  EXPECT_EQ(StateOf(spare), IoEPseudoTcpSocket::kAcceptPrepared);
  EXPECT_EQ(StateOf(a), IoEPseudoTcpSocket::kEstablished);
  EXPECT_EQ(Of(kOpAccept, l).size(), 1u);
  EXPECT_EQ(united->ConnectionsForTesting(), 1u);
  // From another source the same message is a new connection for the spare socket.
  sockaddr_storage other = testing::Loopback(41999);
  fakeTcpOnReceiveFrom(kFakeTcpPseudoTcp, link.b, again.data(), static_cast<int>(again.size()),
                       &other);
  // There is no settling in between: the socket is expected to have changed state by the time the
  // receive call returns.
  EXPECT_EQ(StateOf(spare), IoEPseudoTcpSocket::kConnectReceived);
  EXPECT_EQ(united->ConnectionsForTesting(), 2u);
  // A segment that is no connect message and names no socket consumes nothing.
  std::vector<uint8_t> stray(40, 0);
  // 0x3003FF is index 1023, the last slot of the table, where no socket was made. Byte 1 stays
  // zero, so the segment is no connect message either.
  WriteBigEndian32(stray.data() + 4, 0x3003FF);
  fakeTcpOnReceiveFrom(kFakeTcpPseudoTcp, link.b, stray.data(), 40, &other);
  EXPECT_EQ(united->ConnectionsForTesting(), 2u);
}

TEST_F(PseudoTcpUnitedTest, ClosingSendsFourResetsFailsRequestsAndThePeersNextReceiveGets10054) {
  CarrierPair& link = Link({}, 9);
  auto [c, a] = CarrierConnect(link);
  uint32_t n = 0, flags = 0;
  _PER_IO_CONTEXT* pending = Request(kOpRecv);
  ASSERT_EQ(fakeTcpWSARecv(c, &n, &flags, pending), 0);
  // The handshake has already used this link, so the resets are counted as a difference.
  const uint64_t before = link.toB->stats().sent;
  fakeTcpCloseSocket(c, false);
  link.Settle();
  SettleCompletions();
  EXPECT_EQ(link.toB->stats().sent - before, 4u);
  auto failed = Of(kOpRecv, c);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_FALSE(failed[0].ok);
  EXPECT_EQ(failed[0].bytes, kLocalError);
  EXPECT_EQ(StateOf(a), IoEPseudoTcpSocket::kDropped);
  // Posting on the dropped socket still succeeds; the loss is reported by the completion, with
  // 10054, the Winsock code for a connection reset by the peer.
  ASSERT_EQ(fakeTcpWSARecv(a, &n, &flags, Request(kOpRecv)), 0);
  SettleCompletions();
  auto peer = Of(kOpRecv, a);
  ASSERT_EQ(peer.size(), 1u);
  EXPECT_FALSE(peer[0].ok);
  EXPECT_EQ(peer[0].bytes, 10054u);
}

// Connects run later on the engine's connect worker, and pseudo-TCP hands out the
// lowest free handle: a socket closed and made again meanwhile has the same handle. A
// deferred connect reaches only the socket it was made for.
TEST_F(PseudoTcpUnitedTest, ADeferredConnectReachesOnlyTheSocketItWasMadeFor) {
  CarrierPair& link = Link({}, 3);
  IoEWorker* connector = shared.GetConnectWorker();
  ASSERT_NE(connector, nullptr);
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    std::promise<void> go, ran;
    // Holds the connect worker, so the connect posted below stays queued while its socket is
    // closed and the handle is given out again. If an assertion ends the test early, destroying
    // the promise also ends this wait.
    connector->Post([open = go.get_future().share()] { open.wait(); });
    const int old = Socket();
    ASSERT_EQ(fakeTcpBind(old, link.a, kCarrierPort, link.toB.get(), 0), 0);
    Attach(old);
    ASSERT_TRUE(fakeTcpConnectEx(old, link.AddressB(), 0, Request(kOpConnect)));
    fakeTcpCloseSocket(old, true);
    const int fresh = Socket();
    // Without the same handle the round would prove nothing, since a connect looked up by handle
    // could not hit the wrong socket.
    ASSERT_EQ(fresh, old);
    ASSERT_EQ(fakeTcpBind(fresh, link.a, kCarrierPort, link.toB.get(), 0), 0);
    Attach(fresh);
    go.set_value();
    // Posted behind the deferred connect, so once this has run the connect has had its turn and
    // the checks below are not too early.
    connector->Post([&ran] { ran.set_value(); });
    ASSERT_EQ(ran.get_future().wait_for(duvtest::kHangDeadline), std::future_status::ready);
    SettleCompletions();
    EXPECT_EQ(StateOf(fresh), IoEPseudoTcpSocket::kClosed);
    // Both sockets used the same key, so this also rules out a connect completion for the closed
    // one, in this round or an earlier one.
    EXPECT_TRUE(Of(kOpConnect, fresh).empty());
    fakeTcpCloseSocket(fresh, true);
  }
}

TEST_F(PseudoTcpUnitedTest, ClosingAListenerFailsItsPreparedAcceptsAndDestroysThem) {
  std::vector<int> accepting;
  const int l = UdpListener(2, &accepting);
  fakeTcpCloseSocket(l, true);
  SettleCompletions();
  // The failures carry the listener's key, although each accept named a socket of its own. Those
  // sockets go too, so a lookup of their handles finds nothing.
  auto failed = Of(kOpAccept, l);
  ASSERT_EQ(failed.size(), 2u);
  for (const Completion& f : failed) EXPECT_EQ(f.bytes, kLocalError);
  for (int s : accepting) EXPECT_FALSE(SocketOf(s));
}

TEST_F(PseudoTcpUnitedTest, OnlyThePeerOnItsOwnPathReachesAnEstablishedSocket) {
  CarrierPair& link = Link({}, 11);
  auto [c, a] = CarrierConnect(link);
  // A reset naming the accepted socket, from another address or on another carrier.
  std::vector<uint8_t> reset(24, 0);
  // A bare 24-byte header with 0x04 in byte 1 is a reset, aimed at the handle in bytes 4 to 7.
  reset[1] = 0x04;
  WriteBigEndian32(reset.data() + 4, static_cast<uint32_t>(a));
  sockaddr_storage forged = testing::Loopback(41777);
  // Here the carrier is right and the source address wrong. The next call is the reverse: the
  // client's address, but on carrier A instead of B.
  fakeTcpOnReceiveFrom(kFakeTcpPseudoTcp, link.b, reset.data(), 24, &forged);
  fakeTcpOnReceiveFrom(kFakeTcpPseudoTcp, link.a, reset.data(), 24, &link.fromA);
  EXPECT_EQ(StateOf(a), IoEPseudoTcpSocket::kEstablished);
  // A datagram likewise.
  const uint8_t payload[] = {'x'};
  auto datagram = BuildPseudoTcpDatagram(static_cast<uint32_t>(a), payload, 1);
  fakeTcpOnReceiveFrom(kFakeTcpPseudoTcp, link.b, datagram.data(), static_cast<int>(datagram.size()), &forged);
  {
    IoEPseudoTcpSocketRef s = SocketOf(a);
    // Declared after the reference, so the lock is released while the reference still keeps the
    // socket alive.
    CritScope sl(&s->lock());
    EXPECT_EQ(s->KeptDatagrams(), 0u);
  }
  fakeTcpOnReceiveFrom(kFakeTcpPseudoTcp, link.b, datagram.data(), static_cast<int>(datagram.size()), &link.fromA);
  {
    IoEPseudoTcpSocketRef s = SocketOf(a);
    CritScope sl(&s->lock());
    EXPECT_EQ(s->KeptDatagrams(), 1u);
  }
  // The real peer's reset does end it.
  fakeTcpOnReceiveFrom(kFakeTcpPseudoTcp, link.b, reset.data(), 24, &link.fromA);
  EXPECT_NE(StateOf(a), IoEPseudoTcpSocket::kEstablished);
  (void)c;
}

// Every engine of a process shares the transport, and session ids repeat across engines:
// a carrier of another engine with the same id is another carrier.
TEST_F(PseudoTcpUnitedTest, ACarrierOfAnotherEngineWithTheSameIdIsNotThisOne) {
  CarrierPair& link = Link({}, 13);
  auto [c, a] = CarrierConnect(link);
  testing::TwinSession twin(link.b);
  ASSERT_NE(twin.session(), nullptr);
  // The equal ids are the point of the test: with the peer's own address used as well, only the
  // session object tells the two carriers apart.
  ASSERT_EQ(twin.session()->GetId(), link.b->GetId());
  // Data and a reset from the peer's address arriving on it reach nothing here.
  const uint8_t payload[] = {'x'};
  auto datagram = BuildPseudoTcpDatagram(static_cast<uint32_t>(a), payload, 1);
  fakeTcpOnReceiveFrom(kFakeTcpPseudoTcp, twin.session(), datagram.data(),
                       static_cast<int>(datagram.size()), &link.fromA);
  std::vector<uint8_t> reset(24, 0);
  reset[1] = 0x04;
  WriteBigEndian32(reset.data() + 4, static_cast<uint32_t>(a));
  fakeTcpOnReceiveFrom(kFakeTcpPseudoTcp, twin.session(), reset.data(), 24, &link.fromA);
  {
    IoEPseudoTcpSocketRef s = SocketOf(a);
    CritScope sl(&s->lock());
    EXPECT_EQ(s->KeptDatagrams(), 0u);
  }
  EXPECT_EQ(StateOf(a), IoEPseudoTcpSocket::kEstablished);
  // Its loss leaves this carrier's sockets alone; the carrier's own loss does not.
  fakeTcpOnExternalError(kFakeTcpPseudoTcp, twin.session());
  EXPECT_EQ(StateOf(a), IoEPseudoTcpSocket::kEstablished);
  fakeTcpOnExternalError(kFakeTcpPseudoTcp, link.b);
  EXPECT_NE(StateOf(a), IoEPseudoTcpSocket::kEstablished);
  (void)c;
}

TEST_F(PseudoTcpUnitedTest, KeptDatagramsAreCappedOldestFirst) {
  CarrierPair& link = Link({}, 13);
  auto [c, a] = CarrierConnect(link);
  (void)c;
  for (uint32_t i = 0; i < 100; ++i) {
    uint8_t payload[4];
    WriteBigEndian32(payload, i);
    auto d = BuildPseudoTcpDatagram(static_cast<uint32_t>(a), payload, 4);
    fakeTcpOnReceiveFrom(kFakeTcpPseudoTcp, link.b, d.data(), static_cast<int>(d.size()), &link.fromA);
  }
  {
    IoEPseudoTcpSocketRef s = SocketOf(a);
    CritScope sl(&s->lock());
    EXPECT_EQ(s->KeptDatagrams(), IoEPseudoTcpSocket::kMaxKeptDatagrams);
  }
  _PER_IO_CONTEXT* rf = Request(kOpRecvFrom);
  uint32_t n = 0, flags = 0;
  ASSERT_EQ(fakeTcpWSARecvFrom(a, &n, &flags, rf), 0);
  SettleCompletions();
  // Of the datagrams 0 to 99 the oldest 36, numbers 0 to 35, were discarded. The cap is thus 64,
  // and the first one handed out is number 36.
  EXPECT_EQ(ReadBigEndian32(rf->data), 36u);
  // Big ones are bounded by bytes.
  std::vector<uint8_t> big(60000, 1);
  for (int i = 0; i < 10; ++i) {
    auto d = BuildPseudoTcpDatagram(static_cast<uint32_t>(a), big.data(), big.size());
    fakeTcpOnReceiveFrom(kFakeTcpPseudoTcp, link.b, d.data(), static_cast<int>(d.size()), &link.fromA);
  }
  IoEPseudoTcpSocketRef s = SocketOf(a);
  CritScope sl(&s->lock());
  // The count includes small datagrams, and 63 of them were left after the receive above. At most
  // 5 can remain only if the byte limit pushed those out first, being the oldest, and then some of
  // the big ones.
  EXPECT_LE(s->KeptDatagrams(), 5u);
}

TEST_F(PseudoTcpUnitedTest, DatagramSendsReportTheWireNotJustTheSize) {
  auto [c, a] = UdpPair();
  (void)a;
  // 65527 bytes make a 65535-byte datagram, more than a UDP datagram can carry.
  std::vector<uint8_t> big(65527, 7);
  OutBufferRef tooBig(OutBuffer::CreateFromData(big.data(), static_cast<int>(big.size())));
  EXPECT_EQ(fakeTcpSend(c, tooBig.get()), -1);
  // With the 8-byte header this makes 65536 bytes, one more than a 16-bit length can express.
  std::vector<uint8_t> over(65528, 7);
  OutBufferRef beyond(OutBuffer::CreateFromData(over.data(), static_cast<int>(over.size())));
  EXPECT_EQ(fakeTcpSend(c, beyond.get()), -1);
  OutBufferRef fits(OutBuffer::CreateFromData(big.data(), 1000));
  EXPECT_EQ(fakeTcpSend(c, fits.get()), 1008);
}

TEST_F(PseudoTcpUnitedTest, RandomMutationsOfArrivingPacketsNeverHurt) {
  CarrierPair& link = Link({}, 17);
  auto [c, a] = CarrierConnect(link);
  std::vector<int> accepting;
  const int l = UdpListener(1, &accepting);
  // The fixed seed makes the generator give the same numbers in each run, so a failing sequence of
  // edits can be repeated.
  std::mt19937 rng(99);
  const std::vector<std::vector<uint8_t>> seeds = {
      FirstConnect(static_cast<uint32_t>(c), kCarrierPort),
      BuildPseudoTcpDatagram(static_cast<uint32_t>(a), reinterpret_cast<const uint8_t*>("abc"), 3),
      BuildPseudoTcpProbe(true, static_cast<uint32_t>(c), 5),
      BuildPseudoTcpProbe(false, static_cast<uint32_t>(c), 5),
      std::vector<uint8_t>(24, 0),
  };
  // The listener's own session is needed to feed packets in by the UDP path as well; it is fetched
  // under the socket's lock.
  IoSession* muxer = nullptr;
  {
    IoEPseudoTcpSocketRef listener = SocketOf(l);
    CritScope sl(&listener->lock());
    muxer = listener->sessions().front()->session();
  }
  for (int i = 0; i < 20000; ++i) {
    std::vector<uint8_t> p = seeds[static_cast<size_t>(rng() % seeds.size())];
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      // Four kinds of edit: overwrite a byte, cut the packet short, append a byte, or aim it at
      // another handle. A cut can leave it empty, hence the size checks in the other cases.
      switch (rng() % 4) {
        case 0:
          if (!p.empty()) p[rng() % p.size()] = static_cast<uint8_t>(rng());
          break;
        case 1:
          p.resize(rng() % (p.size() + 1));
          break;
        case 2:
          p.push_back(static_cast<uint8_t>(rng()));
          break;
        default:
          // The indexes run from 0 to 1099, so some lie past the table of 1024 and many others
          // name slots without a socket.
          if (p.size() >= 8) WriteBigEndian32(p.data() + 4, 0x300000u | (rng() % 1100));
          break;
      }
    }
    // Exact-size copies, so any read past the end shows under the address sanitizer.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[p.size() + 1]);
    if (!p.empty()) std::memcpy(exact.get(), p.data(), p.size());
    const sockaddr_storage& from = (rng() % 2) ? link.fromA : link.fromB;
    // About a third of the packets arrive on the listener's UDP session, the rest on one of the
    // two carriers, each from either address.
    if (rng() % 3 == 0) {
      united->OnMuxReceive(muxer, exact.get(), static_cast<int>(p.size()), &from);
    } else {
      fakeTcpOnReceiveFrom(kFakeTcpPseudoTcp, (rng() % 2) ? link.a : link.b, exact.get(),
                           static_cast<int>(p.size()), &from);
    }
    // Whatever the edits did, a packet counts as a segment exactly when its first byte is 0 and it
    // has the full 24-byte header.
    EXPECT_EQ(ClassifyPseudoTcpPacket(exact.get(), p.size(), true) ==
                  PseudoTcpPacketKind::kSegment,
              !p.empty() && p[0] == 0 && p.size() >= 24);
  }
  link.Settle();
  // Runs the timers of whatever state the packets left behind. No final state is expected, only
  // that the layer still comes to rest.
  Advance(100);
  SettleCompletions();
}

}  // namespace
}  // namespace duv

namespace duv {
namespace {

// Every packet of a transfer is handed on and answered on the test's thread.
class PseudoTcpOneThreadTest : public PseudoTcpUnitedTest {
 protected:
  // Set in the constructor because SetUp already reads it, when it chooses manual carrier sends
  // and decides whether to start the worker.
  PseudoTcpOneThreadTest() { oneThread = true; }
};

TEST_F(PseudoTcpOneThreadTest, FiftyMegabytesArriveIntactOverALossyReorderingCarrier) {
  lossylink::LinkModel model;
  model.loss = 0.05;
  model.reorder = 0.02;
  model.delay_ms = 5;
  CarrierPair& link = Link(model, 21);
  const int l = Socket();
  ASSERT_EQ(fakeTcpBind(l, link.b, 7, link.toA.get(), 0), 0);
  ASSERT_EQ(fakeTcpListen(l, 0), 0);
  Attach(l);
  const int a = Socket();
  uint32_t n = 0;
  ASSERT_TRUE(fakeTcpAcceptEx(l, a, &n, Request(kOpAccept, 512)));
  const int c = Socket();
  ASSERT_EQ(fakeTcpBind(c, link.a, 7, link.toB.get(), 0), 0);
  Attach(c);
  ASSERT_TRUE(united->connectEx(c, link.AddressB(), 576, Request(kOpConnect)));
  // Each step carries what is due, then jumps to the next datagram or socket clock.
  auto pump = [&](bool posted) {
    link.Settle();
    // New requests may complete without any time passing, so Stream gets to look again before the
    // clock moves.
    if (posted) return true;
    CompletionsTaken();
    if (Done().size() > handled) return true;
    std::optional<int64_t> next = link.NextDue();
    const std::optional<int64_t> tick = united->NextTickForTesting();
    // Takes the earlier of the two events, so neither is jumped over: at time 1000, with a
    // datagram due at 1005 and a socket clock at 1003, the clock moves by 3.
    if (tick && (!next || *tick < *next)) next = tick;
    // With nothing in flight and no timer set, nothing can ever happen again; returning false ends
    // the stream short instead of looping for ever.
    if (!next) return false;
    Advance(std::max<int64_t>(*next - now.load(), 0));
    return true;
  };
  for (int i = 0; i < 100000 && (StateOf(c) != IoEPseudoTcpSocket::kEstablished ||
                                 StateOf(a) != IoEPseudoTcpSocket::kEstablished); ++i) {
    handled = Done().size();
    ASSERT_TRUE(pump(false));
  }
  ASSERT_TRUE(Quiesce());
  Attach(a);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Under the sanitizers 50 MB take over 25 minutes.
  constexpr uint64_t kTotal = 4ull << 20;
#else
  constexpr uint64_t kTotal = 50ull << 20;
#endif
  // Stream has just read the completions, and if it posted nothing since, this count is current.
  // What exceeds it after the pump's Settle is therefore new.
  auto counted = [&](bool posted) {
    handled = Done().size();
    return pump(posted);
  };
  EXPECT_EQ(Stream(c, a, kTotal, counted), kTotal);
  // Shows that the link really lost and reordered packets, so that the intact stream means
  // something.
  EXPECT_GT(link.toB->stats().dropped, 0u);
  EXPECT_GT(link.toB->stats().reordered, 0u);
}

class PseudoTcpRealClockTest : public PseudoTcpUnitedTest {
 protected:
  // Has to be set before SetUp, which installs the manual clock unless this is off. The
  // transport's timers then run on real time, and no test of this class calls Advance.
  PseudoTcpRealClockTest() { manualClock = false; }

  // Streams `total` bytes from a client to an accepted socket through a lossy relay on
  // loopback UDP, giving up after `limit`; returns the bytes that arrived intact.
  uint64_t StreamThroughRelay(const lossylink::LinkModel& model, uint64_t seed, uint64_t total,
                              std::chrono::minutes limit) {
    std::vector<int> accepting;
    const int l = UdpListener(1, &accepting);
    lossylink::LossyUdpRelay relay(model, seed, PortOf(l));
    EXPECT_TRUE(relay.ok());
    const int c = UdpClient();
    // The client knows only the relay's front port; the relay was given the listener's port to
    // pass the packets on to.
    EXPECT_TRUE(united->connectEx(c, SocketAddress("127.0.0.1", relay.front_port()), 576,
                                  Request(kOpConnect)));
    if (!WaitUntil([&] { return !Of(kOpConnect, c).empty() && !Of(kOpAccept, l).empty(); },
                   60000)) {
      ADD_FAILURE() << "no connection";
      return 0;
    }
    EXPECT_EQ(Of(kOpConnect, c)[0].bytes, 0u);
    const int a = accepting[0];
    Attach(a);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Sleeps only when nothing was posted, to let the engine's threads work. Past the deadline it
    // returns false, and Stream hands back a count below the total, which fails the caller's
    // comparison.
    auto pump = [&](bool posted) {
      if (!posted) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return std::chrono::steady_clock::now() < deadline;
    };
    const uint64_t received = Stream(c, a, total, pump);
    relay.Stop();
    EXPECT_GT(relay.forward_stats().dropped, 0u);
    return received;
  }
};

TEST_F(PseudoTcpRealClockTest, FiveMegabytesArriveIntactOverLoopbackUdpThroughALossyRelay) {
  lossylink::LinkModel model;
  model.loss = 0.05;
  model.reorder = 0.02;
  EXPECT_EQ(StreamThroughRelay(model, 31, 5ull << 20, std::chrono::minutes(8)), 5ull << 20);
}

TEST_F(PseudoTcpRealClockTest, OneMegabyteArrivesIntactThroughARelayLosingATenthInEachOfThreeRuns) {
  // A stream whose retransmission time-out grows past what the path needs stalls here.
  lossylink::LinkModel model;
  model.loss = 0.1;
  for (const uint64_t seed : {41, 43, 47}) {
    SCOPED_TRACE(seed);
    // 1 MiB in 2 minutes needs only about 8.7 KB per second, so running out of time points to a
    // stall rather than a slow machine.
    EXPECT_EQ(StreamThroughRelay(model, seed, 1ull << 20, std::chrono::minutes(2)), 1ull << 20);
  }
}

}  // namespace
}  // namespace duv
