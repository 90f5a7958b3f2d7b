// Connections of carrier-bound RUDP sockets on the manual clock: handshakes, refusals,
// time-outs, resets, closes and the transport's table.

#include <gtest/gtest.h>

#include <random>

#include "tests/engine/io/rudp/rudp_test_util.h"
#include "tests/support/hang_deadline.h"

namespace duv {
namespace {

using testing::CarrierPair;
using testing::Completion;
using testing::FlagsOf;
using testing::Request;
using testing::RudpLayer;
using testing::WordAt;
using Bytes = std::vector<uint8_t>;

class RudpConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override { pair_.Make(); }
  RudpLayer& layer() { return pair_.layer; }
  std::shared_ptr<IoERudpUnited> u() { return pair_.layer.united(); }
  // True only means the connect was started. Its outcome arrives later as a completion carrying
  // the address of r->ctx, so the request must outlive the handshake.
  bool ConnectA(Request* r) {
    return u()->connectEx(pair_.a, SocketAddress("10.0.0.2", 7000), kFakeTcpConnectPacketSize,
                          &r->ctx);
  }
  static std::vector<uint32_t> Kinds(const std::vector<Completion>& cs) {
    std::vector<uint32_t> out;
    for (const auto& c : cs) out.push_back(c.kind);
    return out;
  }
  CarrierPair pair_;
};

TEST_F(RudpConnectionTest, PassiveOpenCompletesTheAcceptWithBothAddressesAndDetachesIt) {
  Request connect, accept;
  pair_.Establish(&connect, &accept);
  // Completions drains what it returns: other tests call it once to throw away the handshake's two
  // entries and then count only new ones.
  auto cs = layer().Completions();
  ASSERT_EQ(cs.size(), 2u);
  const Completion* connected = nullptr;
  const Completion* acceptedC = nullptr;
  // The entries are matched by kind, so the test doesn't depend on which side finishes first.
  for (const auto& c : cs) {
    if (c.kind == kIoECompletionConnect) connected = &c;
    if (c.kind == kIoECompletionAccept) acceptedC = &c;
  }
  ASSERT_TRUE(connected && acceptedC);
  EXPECT_EQ(connected->error, 0u);
  EXPECT_EQ(connected->key, static_cast<uint32_t>(pair_.a));
  EXPECT_EQ(connected->ctx, &connect.ctx);
  EXPECT_EQ(acceptedC->error, 0u);
  EXPECT_EQ(acceptedC->key, static_cast<uint32_t>(pair_.b));  // the listening handle
  // Two address slots of 128 bytes each: bytes 0 to 127 for the local address, 128 to 255 for the
  // peer's.
  EXPECT_EQ(acceptedC->bytes, 256);
  // Carrier-bound: no local address; the peer's comes second.
  EXPECT_EQ(std::count(accept.buffer.begin(), accept.buffer.begin() + 128, 0), 128);
  sockaddr_storage peer{};
  std::memcpy(&peer, accept.buffer.data() + 128, 128);
  SocketAddress peerAddress;
  ASSERT_TRUE(SocketAddressFromSockAddrStorage(peer, &peerAddress));
  EXPECT_EQ(peerAddress, SocketAddress("10.0.0.1", 7000));
  // SYN (32 bytes, version 1, port 7000, MSS 528), then SYN-ACK, then a pure ACK.
  const auto syn = pair_.aToB.SentWithFlags(kRudpSyn);
  ASSERT_EQ(syn.size(), 1u);
  ASSERT_EQ(syn[0].size(), 32u);
  // Offset 8 holds the receiver's socket id. The connecting side can't know it yet, so the first
  // SYN carries all ones; the SYN-ACK checked below already names a.
  EXPECT_EQ(WordAt(syn[0], 8), 0xFFFFFFFFu);
  // The port takes the upper 16 bits and the version the lower: 7000 is 0x1B58, so the word is
  // 0x1B580001.
  EXPECT_EQ(WordAt(syn[0], 20), 7000u << 16 | 1u);
  EXPECT_EQ(WordAt(syn[0], 24), 528u);
  const auto synAck = pair_.bToA.SentWithFlags(kRudpSyn | kRudpAck);
  ASSERT_EQ(synAck.size(), 1u);
  // The 12 bytes after the 20-byte header count as sequence space, so a SYN with sequence n is
  // acknowledged with n + 12.
  EXPECT_EQ(WordAt(synAck[0], 16), WordAt(syn[0], 12) + 12);  // acknowledges the SYN's 12
  EXPECT_EQ(WordAt(synAck[0], 8), static_cast<uint32_t>(pair_.a));
  EXPECT_EQ(pair_.aToB.SentWithFlags(kRudpAck).size(), 1u);
  // The accepted socket completes nothing until it is attached.
  Request recv;
  // With no queue associated, there is nowhere to report a result, so both the receive and the
  // posted completion are refused. The same calls succeed once Attach has run.
  u()->AssociateQueue(pair_.accepted, nullptr, 0, 0);
  EXPECT_EQ(fakeTcpWSARecv(pair_.accepted, nullptr, nullptr, &recv.ctx), -1);
  EXPECT_FALSE(u()->PostCompletion(nullptr, 1, static_cast<uint32_t>(pair_.accepted), &recv.ctx));
  layer().Attach(pair_.accepted);
  EXPECT_EQ(fakeTcpWSARecv(pair_.accepted, nullptr, nullptr, &recv.ctx), 0);
  EXPECT_TRUE(u()->PostCompletion(nullptr, 1, static_cast<uint32_t>(pair_.accepted), &recv.ctx));
}

TEST_F(RudpConnectionTest, SimultaneousOpenGoesThroughStateSix) {
  Request ra, rb;
  ASSERT_TRUE(ConnectA(&ra));
  ASSERT_TRUE(u()->connectEx(pair_.b, SocketAddress("10.0.0.1", 7000), kFakeTcpConnectPacketSize,
                             &rb.ctx));
  // Sending happens in the background. Waiting for idle makes sure both SYNs lie in the links
  // before either is delivered, which is what makes the open simultaneous.
  ASSERT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs));
  EXPECT_EQ(layer().State(pair_.a), 7);
  EXPECT_EQ(layer().State(pair_.b), 7);
  // Only one direction is flushed: b sees a's SYN while its own is still undelivered, and so moves
  // from 7 to 6 and not straight to 8.
  pair_.aToB.Flush();  // a's SYN meets b's
  EXPECT_EQ(layer().State(pair_.b), 6);
  // b's SYN-ACK has to reach the link before the flush below; otherwise a would get b's SYN alone.
  ASSERT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs));
  pair_.bToA.Flush();  // b's SYN, then b's SYN-ACK
  EXPECT_EQ(layer().State(pair_.a), 8);
  pair_.Pump();
  EXPECT_EQ(layer().State(pair_.b), 8);
  auto cs = layer().Completions();
  ASSERT_EQ(cs.size(), 2u);
  // Neither side listened, so both ends finish as connects and no accept is reported.
  for (const auto& c : cs) {
    EXPECT_EQ(c.kind, kIoECompletionConnect);
    EXPECT_EQ(c.error, 0u);
  }
}

TEST_F(RudpConnectionTest, HandshakePacketsThatDoNotFitAreIgnoredInStateSeven) {
  Request r;
  ASSERT_TRUE(ConnectA(&r));
  ASSERT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs));
  const Bytes syn = pair_.aToB.SentWithFlags(kRudpSyn).at(0);
  const uint32_t isn = WordAt(syn, 12);
  // Builds an answer to a's SYN in which the caller picks the fields under test. The sender id 9
  // and sequence 5000 are arbitrary, as a has not yet learned either from its peer.
  auto synAck = [&](uint32_t ack, uint16_t version, uint32_t mss, uint16_t port) {
    RudpHeader h;
    h.flags = kRudpSyn | kRudpAck;
    h.window = 64;
    h.sender = 9;
    h.receiver = static_cast<uint32_t>(pair_.a);
    h.sequence = 5000;
    h.ack = ack;
    return BuildRudpSyn(h, RudpSynPayload{version, port, mss});
  };
  struct Case {
    const char* what;
    Bytes packet;
  };
  // Each case spoils one field of an otherwise fitting answer, so a rejection can only come from
  // that field. The SYN took 12 sequence numbers, so isn + 12 is the only fitting ack and isn + 11
  // is one short.
  for (const Case& c : {Case{"ack not the send maximum", synAck(isn + 11, 1, 528, 7000)},
                        Case{"version 2", synAck(isn + 12, 2, 528, 7000)},
                        Case{"MSS below 64", synAck(isn + 12, 1, 0, 7000)},
                        Case{"another port", synAck(isn + 12, 1, 528, 7001)}}) {
    pair_.bToA.Inject(c.packet);
    EXPECT_EQ(layer().State(pair_.a), 7) << c.what;
  }
  // From another source on the same carrier: not the peer.
  const Bytes good = synAck(isn + 12, 1, 528, 7000);
  const sockaddr_storage stranger = testing::Storage("10.0.0.9", 7000);
  // Calling the receive entry point directly bypasses the link, so the source address can differ
  // while the carrier stays a's.
  fakeTcpOnReceiveFrom(kFakeTcpRudp, pair_.carrierA(), good.data(), static_cast<int>(good.size()),
                       &stranger);
  EXPECT_EQ(layer().State(pair_.a), 7);
  EXPECT_TRUE(layer().Completions().empty());
  // The very same bytes from the right source complete the handshake, which shows that the address
  // alone caused the refusal above.
  pair_.bToA.Inject(good);
  EXPECT_EQ(layer().State(pair_.a), 8);
}

TEST_F(RudpConnectionTest, SynIsResentEvery200msUntilTheConnectTimeOut) {
  struct Case {
    int tag;
    int64_t expectMs;
  };
  // 0 is the engine's "none": the default, not a failure at the first tick.
  for (const Case& c : {Case{3000, 3000}, Case{0, 75000}}) {
    SCOPED_TRACE(c.tag);
    const int s = fakeTcpSocket(kFakeTcpRudp);
    // Nothing flushes this link, so no SYN is ever answered. The socket is bound to its address
    // and is therefore closed at the end of each round, before the link goes out of scope.
    testing::TapLink nowhere(pair_.carrierB(), testing::Storage("10.0.0.1", 7000));
    ASSERT_EQ(fakeTcpBind(s, pair_.carrierA(), 7100, &nowhere, 0), 0);
    layer().Attach(s);
    // The second argument is the connect time-out in milliseconds.
    Request r(512, c.tag);
    ASSERT_TRUE(u()->connectEx(s, SocketAddress("10.0.0.2", 7100), 576, &r.ctx));
    int64_t waited = 0;
    // Stops exactly at the limit: for 3000, the last pass starts at 2950 and ends at 3000. The
    // socket must still be in state 7 there, and only the extra 50 ms after the loop makes it
    // fail.
    while (waited + 50 <= c.expectMs) {
      layer().Advance(50);
      waited += 50;
      if (waited == 1000) {
        // The first SYN leaves at 0 ms, the resends at 200, 400, 600, 800 and 1000.
        EXPECT_EQ(nowhere.SentWithFlags(kRudpSyn).size(), 6u);  // the first and 5 resends
      }
    }
    EXPECT_EQ(layer().State(s), 7);
    EXPECT_TRUE(layer().Completions().empty());
    layer().Advance(50);
    auto cs = layer().Completions();
    ASSERT_EQ(cs.size(), 1u);
    EXPECT_EQ(cs[0].kind, kIoECompletionConnect);
    // 10060 is Winsock's WSAETIMEDOUT.
    EXPECT_EQ(cs[0].error, 10060u);
    // A connect that times out returns the socket to 0, unlike an established connection, which
    // ends in 15 when it fails.
    EXPECT_EQ(layer().State(s), 0);
    fakeTcpCloseSocket(s, true);
    EXPECT_EQ(layer().State(s), -1);
  }
}

TEST_F(RudpConnectionTest, SynWithoutPreparedAcceptIsDroppedAndItsResendAccepted) {
  ASSERT_EQ(fakeTcpListen(pair_.b, 0), 0);
  Request connect, accept;
  ASSERT_TRUE(ConnectA(&connect));
  pair_.Pump();
  // The listener stays silent and sends no RST, so the connecting side keeps resending and can
  // still succeed later.
  EXPECT_TRUE(pair_.bToA.Sent().empty());
  const int acc = fakeTcpSocket(kFakeTcpRudp);
  ASSERT_TRUE(fakeTcpAcceptEx(pair_.b, acc, nullptr, &accept.ctx));
  // One resend interval, enough for a to send its SYN again now that an accept is waiting.
  layer().Advance(200);
  pair_.bToA.drop = [](const Bytes&) { return true; };  // the SYN-ACK is lost
  pair_.Pump();
  EXPECT_EQ(layer().State(acc), 5);
  // The link records a packet as sent even when it drops it, so the lost SYN-ACK still counts.
  EXPECT_EQ(pair_.bToA.SentWithFlags(kRudpSyn | kRudpAck).size(), 1u);
  // The repeated SYN finds the same accepting socket, which answers again.
  pair_.aToB.Inject(pair_.aToB.SentWithFlags(kRudpSyn).back());
  ASSERT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs));
  EXPECT_EQ(pair_.bToA.SentWithFlags(kRudpSyn | kRudpAck).size(), 2u);
  // The second SYN-ACK is thrown away too, so a has still heard nothing. From here the handshake
  // has to recover through the timers' resends.
  pair_.bToA.Discard();
  pair_.bToA.drop = nullptr;
  layer().Advance(200);
  pair_.Pump();
  EXPECT_EQ(layer().State(acc), 8);
  EXPECT_EQ(layer().State(pair_.a), 8);
  // One connect and one accept: the repeated SYN and SYN-ACKs must not complete either request
  // twice.
  EXPECT_EQ(Kinds(layer().Completions()).size(), 2u);
}

TEST_F(RudpConnectionTest, SilenceFailsAnEstablishedSocketsRequestsAfter40s) {
  Request connect, accept, recv;
  pair_.Establish(&connect, &accept);
  layer().Completions();
  ASSERT_EQ(fakeTcpWSARecv(pair_.a, nullptr, nullptr, &recv.ctx), 0);
  // Time moves without pumping, so packets pile up in the links and neither side hears the other.
  // 800 steps of 50 ms end at exactly 40 s, where the socket must still be established.
  for (int64_t t = 0; t < 40000; t += 50) layer().Advance(50);
  pair_.aToB.Discard();
  pair_.bToA.Discard();
  EXPECT_EQ(layer().State(pair_.a), 8);
  // Keep-alives went out meanwhile, but nothing came back.
  EXPECT_GE(pair_.aToB.SentWithFlags(kRudpKeepAlive | kRudpAck).size(), 7u);
  layer().Advance(50);
  auto cs = layer().Completions();
  EXPECT_EQ(layer().State(pair_.a), 15);
  bool failed = false;
  // The request is found by its context because other completions may be reported alongside it.
  for (const auto& c : cs) failed = failed || (c.ctx == &recv.ctx && c.error == 10060u);
  EXPECT_TRUE(failed);
}

TEST_F(RudpConnectionTest, ResetAndCloseOfAnEstablishedConnection) {
  Request connect, accept, recvA, fromA, recvB, later;
  pair_.Establish(&connect, &accept);
  layer().Completions();
  ASSERT_EQ(fakeTcpWSARecv(pair_.a, nullptr, nullptr, &recvA.ctx), 0);
  ASSERT_EQ(fakeTcpWSARecvFrom(pair_.a, nullptr, nullptr, &fromA.ctx), 0);
  ASSERT_EQ(fakeTcpWSARecv(pair_.accepted, nullptr, nullptr, &recvB.ctx), 0);

  // A forged RST outside the window, and one from a stranger, change nothing.
  ASSERT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs));
  const Bytes synAck = pair_.bToA.SentWithFlags(kRudpSyn | kRudpAck).at(0);
  // The SYN-ACK's sequence plus its 12 is the next number a expects from its peer, which puts it
  // inside the receive window.
  const uint32_t rcvNext = WordAt(synAck, 12) + 12;
  RudpHeader h;
  h.flags = kRudpRst;
  h.sender = static_cast<uint32_t>(pair_.accepted);
  h.receiver = static_cast<uint32_t>(pair_.a);
  h.sequence = rcvNext + 100000;
  pair_.bToA.Inject(BuildRudpHeader(h));
  // Now the sequence fits and only the source address is wrong, so each of the two refusals has a
  // single cause.
  h.sequence = rcvNext;
  const Bytes inWindow = BuildRudpHeader(h);
  const sockaddr_storage stranger = testing::Storage("10.0.0.9", 7000);
  fakeTcpOnReceiveFrom(kFakeTcpRudp, pair_.carrierA(), inWindow.data(),
                       static_cast<int>(inWindow.size()), &stranger);
  EXPECT_EQ(layer().State(pair_.a), 8);

  // Closing in state 8: every request completes with -1 and 10 RSTs go out.
  fakeTcpCloseSocket(pair_.accepted, true);
  ASSERT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs));
  EXPECT_EQ(pair_.bToA.SentWithFlags(kRudpRst).size(), 10u);
  auto cs = layer().Completions();
  // The RSTs are still held in the link, so a knows nothing yet and only the closing side's
  // receive completes.
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_EQ(cs[0].ctx, &recvB.ctx);
  EXPECT_EQ(cs[0].error, 0xFFFFFFFFu);
  EXPECT_EQ(layer().State(pair_.accepted), -1);

  // The peer's RST fails what waits with 64 (receives before receive-froms), later ones with 10054.
  pair_.Pump();
  EXPECT_EQ(layer().State(pair_.a), 15);
  cs = layer().Completions();
  ASSERT_EQ(cs.size(), 2u);
  EXPECT_EQ(cs[0].kind, kIoECompletionRecv);
  EXPECT_EQ(cs[0].error, 64u);
  EXPECT_EQ(cs[1].kind, kIoECompletionRecvFrom);
  EXPECT_EQ(cs[1].error, 64u);
  // A receive on a reset socket is still accepted; its error comes through the completion, not the
  // return value.
  ASSERT_EQ(fakeTcpWSARecv(pair_.a, nullptr, nullptr, &later.ctx), 0);
  cs = layer().Completions();
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_EQ(cs[0].error, 10054u);
  EXPECT_FALSE(u()->PostCompletion(nullptr, 0, static_cast<uint32_t>(pair_.a), &later.ctx));
}

TEST_F(RudpConnectionTest, ClosingAListenerFailsItsPreparedAccepts) {
  ASSERT_EQ(fakeTcpListen(pair_.b, 0), 0);
  Request first, second;
  const int acc1 = fakeTcpSocket(kFakeTcpRudp);
  const int acc2 = fakeTcpSocket(kFakeTcpRudp);
  ASSERT_TRUE(fakeTcpAcceptEx(pair_.b, acc1, nullptr, &first.ctx));
  ASSERT_TRUE(fakeTcpAcceptEx(pair_.b, acc2, nullptr, &second.ctx));
  // Refusals: a socket not in state 0, the listener itself, a missing request.
  Request extra;
  // acc1 left state 0 when it was prepared above, so it can't be prepared a second time.
  EXPECT_FALSE(fakeTcpAcceptEx(pair_.b, acc1, nullptr, &extra.ctx));
  EXPECT_FALSE(fakeTcpAcceptEx(pair_.b, -1, nullptr, &extra.ctx));
  EXPECT_FALSE(fakeTcpAcceptEx(pair_.a, acc1, nullptr, &extra.ctx));
  EXPECT_FALSE(fakeTcpAcceptEx(pair_.b, acc2, nullptr, nullptr));
  fakeTcpCloseSocket(pair_.b, true);
  auto cs = layer().Completions();
  // Exactly two: the refused calls returned false and must not post a completion as well.
  ASSERT_EQ(cs.size(), 2u);
  for (const auto& c : cs) {
    EXPECT_EQ(c.kind, kIoECompletionAccept);
    EXPECT_EQ(c.error, 0xFFFFFFFFu);
  }
  EXPECT_EQ(layer().State(pair_.b), -1);
  // They wait for their owner's close, which the failed accept tells it to make.
  EXPECT_EQ(layer().State(acc1), 15);
  fakeTcpCloseSocket(acc1, true);
  fakeTcpCloseSocket(acc2, true);
  EXPECT_EQ(layer().State(acc1), -1);
  EXPECT_EQ(layer().State(acc2), -1);
}

TEST_F(RudpConnectionTest, TableAndOperationsThisTransportDoesNotOffer) {
  // Two sockets exist already; the table holds 1024.
  std::vector<int> made;
  // 1022 new sockets and the pair's two fill all 1024 entries, so the next create fails until a
  // close frees one.
  for (int i = 0; i < 1022; ++i) {
    const int s = fakeTcpSocket(kFakeTcpRudp);
    ASSERT_NE(s, -1) << i;
    made.push_back(s);
  }
  EXPECT_EQ(fakeTcpSocket(kFakeTcpRudp), -1);
  fakeTcpCloseSocket(made.back(), true);
  EXPECT_NE(fakeTcpSocket(kFakeTcpRudp), -1);
  EXPECT_EQ(u()->CreateSGSocket(1), -1);
  OutBufferRef buffer(OutBuffer::CreateFromData("x", 1));
  EXPECT_EQ(fakeTcpSendOnChannel(pair_.a, buffer.get()), -1);
  Request r;
  EXPECT_FALSE(u()->PostCompletion(nullptr, 0, static_cast<uint32_t>(pair_.a), &r.ctx));
  // A second binding, a datagram before the connection and names of nothing are refused.
  EXPECT_EQ(fakeTcpBind(pair_.a, pair_.carrierA(), 7000, &pair_.aToB, 0), -1);
  EXPECT_EQ(fakeTcpSend(pair_.a, buffer.get()), -1);
  SocketAddress name;
  // A carrier-bound socket has no local address to report, in line with the zeroed slot in the
  // accept buffer.
  EXPECT_EQ(fakeTcpGetSockName(pair_.a, &name), -1);
  EXPECT_EQ(fakeTcpGetSockName(made[0] + 5000, &name), -1);
}

TEST_F(RudpConnectionTest, CarrierLossFailsOnlyItsOwnSockets) {
  Request connect, accept, recv;
  pair_.Establish(&connect, &accept);
  layer().Completions();
  const int fresh = fakeTcpSocket(kFakeTcpRudp);
  ASSERT_EQ(fakeTcpWSARecv(pair_.a, nullptr, nullptr, &recv.ctx), 0);
  fakeTcpOnExternalError(kFakeTcpRudp, pair_.carrierA());
  EXPECT_EQ(layer().State(pair_.a), 15);
  EXPECT_EQ(layer().State(pair_.accepted), 8);  // on the other carrier
  EXPECT_EQ(layer().State(fresh), 0);           // no path at all: untouched
  auto cs = layer().Completions();
  // Only a's waiting receive fails; the accepted socket and the fresh one report nothing.
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_EQ(cs[0].error, 0xFFFFFFFFu);
}

// Every engine of a process shares the transport, and session ids repeat across engines.
TEST_F(RudpConnectionTest, ALostCarrierOfAnotherEngineWithTheSameIdFailsNothingHere) {
  Request connect, accept, recv;
  pair_.Establish(&connect, &accept);
  layer().Completions();
  ASSERT_EQ(fakeTcpWSARecv(pair_.a, nullptr, nullptr, &recv.ctx), 0);
  testing::TwinSession twin(pair_.carrierA());
  ASSERT_NE(twin.session(), nullptr);
  // The test's precondition: with equal ids, only the session itself tells the two carriers apart,
  // so a lookup by id alone would fail the wrong socket.
  ASSERT_EQ(twin.session()->GetId(), pair_.carrierA()->GetId());
  fakeTcpOnExternalError(kFakeTcpRudp, twin.session());
  EXPECT_EQ(layer().State(pair_.a), 8);
  EXPECT_TRUE(layer().Completions().empty());
  // Nor does an in-window RST from the peer's address that arrives on it; on the
  // connection's own carrier the same RST resets it.
  ASSERT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs));
  const Bytes synAck = pair_.bToA.SentWithFlags(kRudpSyn | kRudpAck).at(0);
  RudpHeader h;
  h.flags = kRudpRst;
  h.sender = static_cast<uint32_t>(pair_.accepted);
  h.receiver = static_cast<uint32_t>(pair_.a);
  // The next sequence a expects, so the RST is valid in everything but the carrier it arrives on.
  h.sequence = WordAt(synAck, 12) + 12;
  const Bytes rst = BuildRudpHeader(h);
  const sockaddr_storage peer = testing::Storage("10.0.0.2", 7000);
  fakeTcpOnReceiveFrom(kFakeTcpRudp, twin.session(), rst.data(), static_cast<int>(rst.size()),
                       &peer);
  EXPECT_EQ(layer().State(pair_.a), 8);
  pair_.bToA.Inject(rst);
  EXPECT_EQ(layer().State(pair_.a), 15);
}

// Mutated packets of every kind, at every state a pair goes through: nothing reads
// outside a packet (the sanitizers watch) and every socket stays in a known state.
TEST_F(RudpConnectionTest, RandomMutationsOfArrivingPacketsAreHandledSafely) {
  Request connect, accept;
  pair_.Establish(&connect, &accept);
  ASSERT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs));
  // The recorded handshake supplies real SYN, SYN-ACK and ACK packets. The kinds it lacks, such as
  // SACK, data, datagram and probe, are built below.
  std::vector<Bytes> seeds = pair_.aToB.Sent();
  for (const Bytes& b : pair_.bToA.Sent()) seeds.push_back(b);
  RudpHeader h;
  h.flags = kRudpAck | kRudpSack;
  h.sender = static_cast<uint32_t>(pair_.accepted);
  h.receiver = static_cast<uint32_t>(pair_.a);
  seeds.push_back(BuildRudpSack(h, {{1, 2}, {5, 9}}));
  h.flags = kRudpAck | kRudpEndOfMessage;
  const uint8_t data[40] = {1, 2, 3};
  seeds.push_back(BuildRudpData(h, data, sizeof(data)));
  h.flags = kRudpDatagram;
  seeds.push_back(BuildRudpData(h, data, sizeof(data)));
  seeds.push_back(BuildRudpProbeRequest(3, 0xFFFFFFFF));
  // The fixed seed repeats the same edits on each run, so a failure can be reproduced.
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    Bytes b = seeds[rng() % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      switch (rng() % 3) {
        case 0:
          b[rng() % b.size()] = static_cast<uint8_t>(rng());
          break;
        case 1:
          // The new length runs from 0 to the current size, covering truncation inside the header
          // as well as an unchanged packet.
          b.resize(rng() % (b.size() + 1));
          break;
        default:
          b.push_back(static_cast<uint8_t>(rng()));
          break;
      }
      // Keeps the modulo by b.size() in the next edit from dividing by zero.
      if (b.empty()) b.push_back(0);
    }
    // Receiver ids aimed at the live sockets half of the time.
    if (b.size() >= 12 && rng() % 2) {
      const uint32_t target = static_cast<uint32_t>(rng() % 2 ? pair_.a : pair_.accepted);
      std::memcpy(b.data() + 8, &target, 4);
    }
    // An exact-size copy, so an over-read is caught.
    (rng() % 2 ? pair_.aToB : pair_.bToA).Inject(Bytes(b.begin(), b.end()));
    // Twenty steps, 1 s in all: the timers get to run, but the 40 s silence limit stays far off.
    if (i % 1000 == 0) layer().Advance(50);
  }
  for (int s : {pair_.a, pair_.b, pair_.accepted}) {
    const int st = layer().State(s);
    // Handshake states 5, 6 and 7 are not allowed, since no mutated packet may put a socket back
    // into an opening handshake.
    EXPECT_TRUE(st == 0 || st == 3 || st == 8 || st == 13 || st == 15 || st == -1) << st;
  }
  pair_.aToB.Discard();
  pair_.bToA.Discard();
  layer().Completions();
}

}  // namespace
}  // namespace duv
