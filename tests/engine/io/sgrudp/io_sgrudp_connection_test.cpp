// Two connections joined by an in-memory path on a manual clock: the handshake, its
// repeats and time-outs, resets, and messages across loss.

#include "engine/io/sgrudp/io_sgrudp_connection.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "tests/engine/io/sgrudp/sgrudp_test_util.h"

namespace duv {
namespace {

using Bytes = std::vector<uint8_t>;

// Keeps error codes in order of arrival, so comparing a whole list with {0} also proves that the
// event came exactly once.
struct Recorder : IoESGRudpConnection::Events {
  std::vector<int> connected, failed;
  int accepted = 0, readable = 0, probes = 0;
  bool OnProbeDue() override {
    ++probes;
    return true;
  }
  void OnConnected(int error) override { connected.push_back(error); }
  void OnAccepted() override { ++accepted; }
  void OnFailed(int error) override { failed.push_back(error); }
  void OnReadable() override { ++readable; }
};

// A and B with a queue each way; `drop` decides per datagram (true: lost).
class Pair {
 public:
  using Drop = std::function<bool(bool fromA, const RudpHead&)>;
  // The send callbacks only queue the datagram, so an answer sent from within OnDatagram does not
  // run the other connection inside the first. They hold this Pair's address, so a Pair must not
  // be copied or moved.
  Pair()
      : a(0x200001, 7, std::string(32, 'a'), 0, [this](const Bytes& d) { toB.push_back(d); }, &ea),
        b(0x200002, 7, std::string(32, 'b'), 0, [this](const Bytes& d) { toA.push_back(d); }, &eb) {}

  // Delivers what is queued (and what that causes) at the current time.
  void Deliver() {
    // Delivering to one side may queue an answer for the other, so this goes on until both queues
    // are empty.
    while (!toA.empty() || !toB.empty()) {
      Move(toB, b, true);
      Move(toA, a, false);
    }
  }
  // Runs the clock in 50 ms ticks for `ms`, delivering after each.
  void Run(int64_t ms) {
    // The end is fixed on entry and time moves in whole ticks: Run(120) would tick at 50, 100 and
    // 150, so the callers pass multiples of 50.
    for (int64_t end = now + ms; now < end;) {
      now += 50;
      a.OnTick(now);
      b.OnTick(now);
      Deliver();
    }
  }
  // No tick runs here, so the handshake has to complete from the answers alone; with a drop filter
  // set it may stay unfinished.
  void Connect() {
    ASSERT_TRUE(b.PrepareAccept());
    ASSERT_TRUE(a.Connect(now, 10000));
    Deliver();
  }
  // Takes out everything that can be read and joins it without marking where a message ends, so
  // tests compare against joined text.
  static std::string Read(IoESGRudpConnection& c) {
    std::string all;
    Bytes buf(1 << 16);
    size_t n = 0;
    while (c.Receive(buf.data(), buf.size(), &n) && n > 0)
      all.append(reinterpret_cast<char*>(buf.data()), n);
    return all;
  }

  // The recorders come before the connections that get their addresses: members are destroyed in
  // reverse order, so the recorders outlive a and b.
  Recorder ea, eb;
  IoESGRudpConnection a, b;
  std::deque<Bytes> toA, toB;
  Drop drop;
  int64_t now = 0;
  std::vector<RudpHead> seenByB;

 private:
  void Move(std::deque<Bytes>& q, IoESGRudpConnection& to, bool fromA) {
    while (!q.empty()) {
      Bytes d = std::move(q.front());
      q.pop_front();
      RudpHead h;
      ASSERT_TRUE(ReadRudpHead(d.data(), d.size(), &h));
      // Noted before the filter, so the list also holds datagrams that are then lost.
      if (fromA) seenByB.push_back(h);
      if (drop && drop(fromA, h)) continue;
      to.OnDatagram(d.data(), d.size(), now);
    }
  }
};

TEST(SGRudpConnection, TwoPacketHandshakeThenMessagesBothWays) {
  Pair p;
  p.Connect();
  EXPECT_EQ(p.a.state(), IoESGRudpConnection::kEstablished);
  EXPECT_EQ(p.b.state(), IoESGRudpConnection::kEstablished);
  EXPECT_EQ(p.ea.connected, (std::vector<int>{0}));
  EXPECT_EQ(p.eb.accepted, 1);
  EXPECT_EQ(p.a.peerSocketId(), 0x200002u);
  EXPECT_EQ(p.b.peerSocketId(), 0x200001u);
  // The acceptor takes over the connector's connection id.
  EXPECT_EQ(p.b.connId(), std::string(32, 'a'));
  // The connect packet: 71 bytes in the connection-id form.
  ASSERT_FALSE(p.seenByB.empty());
  EXPECT_EQ(p.seenByB[0].type, kSGRudpConnect);
  EXPECT_EQ(p.seenByB[0].totalLength, 71);

  const std::string big(1200, 'x');
  ASSERT_TRUE(p.a.SendMessage(5, reinterpret_cast<const uint8_t*>(big.data()), big.size(), p.now));
  ASSERT_TRUE(p.b.SendMessage(kSGRudpNoChannel, reinterpret_cast<const uint8_t*>("pong"), 4, p.now));
  p.Deliver();
  const std::string atB = Pair::Read(p.b);
  ASSERT_EQ(atB.size(), 7u + 1200u);
  // 05 00 is channel 5 and b0 04 is 1200 (0x04B0), low byte first. The length 7 is given because
  // the literal holds NULs. A message without a channel comes out bare, as "pong" does below.
  EXPECT_EQ(atB.substr(0, 7), std::string("\x05\x00\xb0\x04\x00\x00\x00", 7));
  EXPECT_EQ(Pair::Read(p.a), "pong");
}

TEST(SGRudpConnection, ALostAcceptAnswerIsRepeatedUnchanged) {
  Pair p;
  int answers = 0;
  std::vector<uint32_t> answerSequences;
  p.drop = [&](bool fromA, const RudpHead& h) {
    if (fromA || h.type != kSGRudpAccept) return false;
    answerSequences.push_back(h.sequence);
    return ++answers == 1;  // the first answer is lost
  };
  p.Connect();
  EXPECT_EQ(p.a.state(), IoESGRudpConnection::kConnectSent);
  // b is established once it has answered, while a still waits, so this message reaches a ahead of
  // any accept answer.
  ASSERT_TRUE(p.b.SendMessage(kSGRudpNoChannel, reinterpret_cast<const uint8_t*>("early"), 5, p.now));
  p.Deliver();
  // The connect is repeated on the tick; the repeated connect brings the same answer.
  p.Run(1000);
  EXPECT_EQ(p.a.state(), IoESGRudpConnection::kEstablished);
  EXPECT_EQ(p.ea.connected, (std::vector<int>{0}));
  EXPECT_EQ(p.eb.accepted, 1);
  ASSERT_GE(answerSequences.size(), 2u);
  EXPECT_EQ(answerSequences[0], answerSequences[1]);
  // What the acceptor sent before the connector heard the answer is not lost.
  p.Run(1000);
  EXPECT_EQ(Pair::Read(p.a), "early");
}

TEST(SGRudpConnection, AConnectNobodyAnswersTimesOut) {
  struct Case {
    uint32_t timeout;
    int64_t failsAt;
  };
  // A timeout of 0 gives 75 seconds. The tick 50 ms before the limit must report nothing and the
  // tick at the limit must report the failure, through OnConnected.
  for (const Case& c : {Case{10000, 10000}, Case{0, 75000}}) {
    Pair p;
    p.drop = [](bool, const RudpHead&) { return true; };
    ASSERT_TRUE(p.a.Connect(0, c.timeout));
    p.Run(c.failsAt - 50);
    EXPECT_TRUE(p.ea.connected.empty()) << c.timeout;
    p.Run(50);
    EXPECT_EQ(p.ea.connected, (std::vector<int>{IoESGRudpConnection::kTimedOut})) << c.timeout;
    EXPECT_EQ(p.a.state(), IoESGRudpConnection::kClosed);
  }
}

TEST(SGRudpConnection, ProbingRepeatsEvery100msAndGivesUpAfterTenSeconds) {
  Pair p;
  ASSERT_TRUE(p.a.ConnectProbing(0, 0));
  EXPECT_EQ(p.a.state(), IoESGRudpConnection::kProbing);
  p.Run(9950);
  EXPECT_TRUE(p.ea.connected.empty());
  // Ticks from 100 to 9900 ms make 99 probes; the hundredth allows for one right at the start.
  EXPECT_GE(p.ea.probes, 99);
  EXPECT_LE(p.ea.probes, 100);
  p.Run(50);
  EXPECT_EQ(p.ea.connected, (std::vector<int>{IoESGRudpConnection::kTimedOut}));
  EXPECT_EQ(p.a.state(), IoESGRudpConnection::kClosed);

  // An answer in time goes on with the connect packet.
  Pair q;
  ASSERT_TRUE(q.b.PrepareAccept());
  // The Recorder counts probes without sending them, so no answer can come through the queues and
  // the test calls OnProbeAnswer itself.
  ASSERT_TRUE(q.a.ConnectProbing(0, 0));
  q.Run(300);
  EXPECT_FALSE(q.b.OnProbeAnswer(q.now));  // not probing
  ASSERT_TRUE(q.a.OnProbeAnswer(q.now));
  q.Deliver();
  EXPECT_EQ(q.ea.connected, (std::vector<int>{0}));
}

TEST(SGRudpConnection, DatagramsTravelBesideMessagesWithinTheirLimits) {
  Pair p;
  p.Connect();
  const std::vector<uint8_t> d(1024, 'd');
  // The limit is 948 bytes without a channel, while 1024 pass on channel 9. The refused 949 bytes
  // leave no trace: b reads two datagrams, the second 1031 bytes long with its 7-byte prefix.
  EXPECT_TRUE(p.a.SendDatagram(kSGRudpNoChannel, d.data(), 948));
  EXPECT_FALSE(p.a.SendDatagram(kSGRudpNoChannel, d.data(), 949));
  EXPECT_TRUE(p.a.SendDatagram(9, d.data(), 1024));
  p.Deliver();
  std::vector<uint8_t> room(2000);
  size_t n = 0;
  bool dropped = false;
  ASSERT_TRUE(p.b.ReceiveDatagram(room.data(), room.size(), &n, &dropped));
  EXPECT_EQ(n, 948u);
  ASSERT_TRUE(p.b.ReceiveDatagram(room.data(), room.size(), &n, &dropped));
  EXPECT_EQ(n, 7u + 1024u);
  EXPECT_EQ(room[0], 9);
  EXPECT_FALSE(p.b.ReceiveDatagram(room.data(), room.size(), &n, &dropped));
  EXPECT_FALSE(dropped);
}

// The control types cannot be channels: data typed so would reach the peer as control.
TEST(SGRudpConnection, MessagesAndDatagramsOnAControlTypeAreRefused) {
  Pair p;
  p.Connect();
  const uint8_t byte = 'x';
  for (uint16_t type : std::vector<uint16_t>{kSGRudpAck, kSGRudpConnect, kSGRudpAccept, kSGRudpReset}) {
    EXPECT_FALSE(p.a.SendMessage(type, &byte, 1, p.now)) << type;
    EXPECT_FALSE(p.a.SendDatagram(type, &byte, 1)) << type;
  }
  EXPECT_TRUE(p.toB.empty());
  // These numbers must stay usable, so the refusal above may not be widened to a range that covers
  // them.
  for (uint16_t channel : std::vector<uint16_t>{255, 257, 261, kSGRudpNoChannel}) {
    EXPECT_TRUE(p.a.SendMessage(channel, &byte, 1, p.now)) << channel;
    EXPECT_TRUE(p.a.SendDatagram(channel, &byte, 1)) << channel;
  }
}

TEST(SGRudpConnection, AResetFailsTheEstablishedPeerWith64) {
  Pair p;
  p.Connect();
  p.b.Close();
  // Connect left toA empty, so all four datagrams come from Close. Those that follow the one that
  // fails a must not raise OnFailed again.
  EXPECT_EQ(p.toA.size(), 4u);
  p.Deliver();
  EXPECT_EQ(p.ea.failed, (std::vector<int>{IoESGRudpConnection::kResetByPeer}));
  EXPECT_EQ(p.a.state(), IoESGRudpConnection::kFailed);
  EXPECT_FALSE(p.a.SendMessage(1, reinterpret_cast<const uint8_t*>("x"), 1, p.now));
}

TEST(SGRudpConnection, AMessageMissingAPacketForTwentySecondsFailsTheReceiver) {
  Pair p;
  p.Connect();
  uint32_t lost = 0;
  // The channel number doubles as the packet type, hence 3. The filter picks the first packet that
  // does not begin the message and drops its repeats too, as they keep the number. 0 can stand for
  // "none yet" because sequence numbers start at 255.
  p.drop = [&](bool fromA, const RudpHead& h) {
    if (!fromA || h.type != 3) return false;
    if (lost == 0 && (h.flags & kSGRudpFirst) == 0) lost = h.sequence;
    return h.sequence == lost;
  };
  const std::string msg(1100, 'm');
  const int64_t sentAt = p.now;
  ASSERT_TRUE(p.a.SendMessage(3, reinterpret_cast<const uint8_t*>(msg.data()), msg.size(), p.now));
  p.Deliver();
  // The sender gives up first (18 s without an acknowledgement of the lost packet).
  p.Run(18100);
  ASSERT_NE(lost, 0u);
  EXPECT_EQ(p.ea.failed, (std::vector<int>{IoESGRudpConnection::kTimedOut}));
  EXPECT_TRUE(p.eb.failed.empty());
  // 18100 ms have passed since the send, so this runs 20000 - 18100 - 100 = 1800 ms and stops at
  // 19900; the 200 ms after it cross the limit.
  p.Run(20000 - (p.now - sentAt) - 100);
  EXPECT_TRUE(p.eb.failed.empty());
  p.Run(200);
  EXPECT_EQ(p.eb.failed, (std::vector<int>{IoESGRudpConnection::kTimedOut}));
  // The first part did arrive, but an incomplete message is not handed out in pieces.
  EXPECT_EQ(Pair::Read(p.b), "");
}

TEST(SGRudpConnection, MessagesCrossAPathLosingEveryFourthDatagram) {
  Pair p;
  p.Connect();
  int n = 0;
  // One counter serves both directions, so acknowledgements and repeats are lost as well.
  p.drop = [&](bool, const RudpHead&) { return ++n % 4 == 0; };
  std::string want;
  for (int i = 0; i < 60; ++i) {
    // Lengths grow from 1 to 5724 bytes (1 + 59 * 97), which covers single packets and split
    // messages; the changing letter makes swapped neighbours show.
    const std::string m(1 + static_cast<size_t>(i) * 97, static_cast<char>('A' + i % 26));
    want += m;
    // On a refusal the clock runs on, so that acknowledgements can come in, and the same message
    // is tried again, which keeps the order of want.
    while (!p.a.SendMessage(kSGRudpNoChannel, reinterpret_cast<const uint8_t*>(m.data()), m.size(), p.now))
      p.Run(50);
    p.Deliver();
  }
  std::string got;
  for (int i = 0; i < 400 && got.size() < want.size(); ++i) {
    p.Run(50);
    got += Pair::Read(p.b);
  }
  // Compared with == so that a failure prints two lengths rather than some 170000 characters.
  EXPECT_TRUE(got == want) << got.size() << " of " << want.size();
  EXPECT_TRUE(p.ea.failed.empty());
  EXPECT_TRUE(p.eb.failed.empty());
}

// A peer that writes its own packets against a passive connection: numbers outside
// 255 ... 0xFFFFFF00 once made the acknowledgement's bitmap be written 512 MiB past its
// buffer. Every such packet is refused; what the connection sends stays well formed and
// the connection goes on with the peer's next valid packet.
TEST(SGRudpConnection, SequenceNumbersOutsideTheCycleAreRefused) {
  enum Kind { kConnect, kAccept, kData };
  struct Step {
    Kind kind;
    uint32_t sequence;
  };
  struct Case {
    const char* name;
    uint32_t handshake;
    std::vector<Step> steps;
  };
  // The handshake number is where b's receive state starts. 260 lies inside the cycle, a little
  // past the wrap as seen from 0xFFFFFEF6, so it stands for data ahead of a gap; its text must not
  // be read before the packets in between have come.
  const std::vector<Case> cases = {
      {"repeated handshake", 0xF83E0000u,
       {{kAccept, 255}, {kConnect, 0}, {kAccept, 0xFFFFFFFFu}, {kAccept, 254}}},
      {"reliable data", 0xFFFFFEF6u,
       {{kData, 0xFFFFFFF5u}, {kData, 0xFFFFFFF6u}, {kData, 260}, {kData, 0}}},
  };
  const std::string connId(32, 'c');
  constexpr uint32_t kPeer = 0x200077;
  constexpr uint32_t kOwn = 0x200002;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder events;
    std::vector<Bytes> sent;
    IoESGRudpConnection b(kOwn, 7, std::string(32, 'b'), 0,
                          [&](const Bytes& d) { sent.push_back(d); }, &events);
    ASSERT_TRUE(b.PrepareAccept());
    RudpIds ids = testing::SGRudpIds(kPeer, kOwn);
    auto feed = [&](const Bytes& d, int64_t now) { b.OnDatagram(d.data(), d.size(), now); };
    // First and Last are both set, so one packet is a whole message and could be read at once if
    // its number were the next one due.
    auto data = [&](uint32_t sequence, const std::string& text) {
      return WriteRudpPacket(kSGRudpNoChannel, static_cast<uint16_t>(text.size()), ids, sequence,
                             kSGRudpReliable | kSGRudpFirst | kSGRudpLast | kSGRudpAckNow, 1,
                             reinterpret_cast<const uint8_t*>(text.data()), text.size());
    };
    feed(WriteRudpConnect(connId, c.handshake, kPeer, 7, false), 0);
    ASSERT_EQ(b.state(), IoESGRudpConnection::kEstablished);
    int64_t now = 0;
    for (const Step& s : c.steps) {
      switch (s.kind) {
        case kConnect: feed(WriteRudpConnect(connId, s.sequence, kPeer, 7, true), now); break;
        case kAccept: feed(WriteRudpAccept(ids, s.sequence, kOwn, kPeer, true), now); break;
        case kData: feed(data(s.sequence, "bad"), now); break;
      }
      now += 450;  // every acknowledgement carries the receive state
    }
    // The number right after the handshake is still the one due: had a step moved the receive
    // state, this packet would not be the next in order, and Receive below would not give "next"
    // first.
    feed(data(NextRudpSequence(c.handshake), "next"), now);

    EXPECT_EQ(b.state(), IoESGRudpConnection::kEstablished);
    EXPECT_TRUE(events.failed.empty());
    std::vector<uint8_t> room(64);
    size_t n = 0;
    ASSERT_TRUE(b.Receive(room.data(), room.size(), &n));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(room.data()), n), "next");
    // Every acknowledgement reads back and reports only numbers of the cycle.
    for (const Bytes& d : sent) {
      RudpHead h;
      ASSERT_TRUE(ReadRudpHead(d.data(), d.size(), &h));
      // Other packets need only a head that parses; an acknowledgement's body is read from
      // bodyOffset to the end of the datagram.
      if (h.type != kSGRudpAck) continue;
      RudpAckBody body;
      ASSERT_TRUE(ReadRudpAckBody(d.data() + h.bodyOffset, d.size() - h.bodyOffset, &body));
      for (uint32_t r : body.Received()) EXPECT_TRUE(IsRudpSequence(r)) << r;
    }
  }
}

}  // namespace
}  // namespace duv
