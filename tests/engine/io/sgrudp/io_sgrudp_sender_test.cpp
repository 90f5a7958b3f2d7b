/*
 * Drives the sending side with a made-up clock: messages are appended, Pump is called with the
 * time in milliseconds and hands each packet that is due to a callback, and OnAck retires what an
 * acknowledgement covers. Wire keeps the heads of what was sent, so the tests can check order,
 * pacing, repeats and flags without a network. The last test joins the sender to a real receiver
 * and carries packets and acknowledgements between them over a path that drops some packets.
 */
#include "engine/io/sgrudp/io_sgrudp_sender.h"

#include <gtest/gtest.h>

#include "tests/engine/io/sgrudp/sgrudp_test_util.h"

#include <map>
#include <string>
#include <vector>

#include "engine/io/sgrudp/io_sgrudp_receiver.h"

namespace duv {
namespace {

// Records what one pass put on the wire.
struct Wire {
  std::vector<RudpHead> sent;
  // The callback holds a pointer to this Wire, so the Wire must outlive it; repeated passes append
  // to the same list until a test clears it.
  IoESGRudpSender::Put Put() {
    return [this](const std::vector<uint8_t>& d) {
      RudpHead h;
      EXPECT_TRUE(ReadRudpHead(d.data(), d.size(), &h));
      sent.push_back(h);
    };
  }
  std::vector<uint32_t> Sequences() const {
    std::vector<uint32_t> out;
    for (const RudpHead& h : sent) out.push_back(h.sequence);
    return out;
  }
};

RudpAckBody Cumulative(uint32_t point, std::vector<uint32_t> listed = {}) {
  RudpAckBody b;
  b.cumulative = point;
  b.listed = std::move(listed);
  return b;
}

void AppendPackets(IoESGRudpSender& s, int packets) {
  const std::vector<uint8_t> data(static_cast<size_t>(packets) * 512, 'p');
  ASSERT_TRUE(s.AppendMessage(4, data.data(), data.size()));
}

TEST(SGRudpSender, TwentyPacketsPerPassAndEightyInFlight) {
  IoESGRudpSender s(0);
  AppendPackets(s, 100);
  Wire w;
  int64_t now = 0;
  // The four passes end at 150 ms, below the first retransmission interval of 400 ms, so no
  // repeats mix with the new packets.
  for (int pass = 0; pass < 4; ++pass, now += 50) {
    w.sent.clear();
    ASSERT_TRUE(s.Pump(now, testing::SGRudpIds(), w.Put()));
    ASSERT_EQ(w.sent.size(), 20u) << "pass " << pass;
    EXPECT_EQ(w.sent.front().sequence, 255u + 20u * static_cast<uint32_t>(pass));
  }
  EXPECT_EQ(s.inFlight(), 80);
  // Eighty in flight: nothing new leaves, and nothing is due again yet.
  w.sent.clear();
  ASSERT_TRUE(s.Pump(now, testing::SGRudpIds(), w.Put()));
  EXPECT_TRUE(w.sent.empty());
  // An acknowledgement of the first 40 makes room for 20 more per pass.
  RudpHead ackHead;
  EXPECT_EQ(s.OnAck(ackHead, Cumulative(255 + 39), now + 10), 40u);
  EXPECT_EQ(s.inFlight(), 40);
  // The bytes also count packets that haven't left yet: 100 - 40 = 60 are still queued, although
  // only 40 are in flight.
  EXPECT_EQ(s.inFlightBytes(), 60u * 512u);
  w.sent.clear();
  ASSERT_TRUE(s.Pump(now + 600, testing::SGRudpIds(), w.Put()));
  ASSERT_FALSE(w.sent.empty());
  // The oldest unacknowledged ones are due again first (more than 400 ms passed).
  EXPECT_EQ(w.sent.front().sequence, 255u + 40u);
}

TEST(SGRudpSender, RetransmissionIntervalIsClamped) {
  struct Case {
    uint32_t estimate;
    int64_t dueAfter;
  };
  // An estimate of 50 is raised to 100 ms, while 400 and 1500 stand as they are. Above that 2100
  // gives 2000 but 2300 gives 2250, so the upper bound isn't one fixed number.
  for (const Case& c : {Case{50, 100}, Case{400, 400}, Case{1500, 1500}, Case{2100, 2000},
                        Case{2300, 2250}}) {
    IoESGRudpSender s(0);
    s.SetEstimateForTesting(c.estimate);
    AppendPackets(s, 1);
    Wire w;
    ASSERT_TRUE(s.Pump(0, testing::SGRudpIds(), w.Put()));
    ASSERT_EQ(w.sent.size(), 1u);
    w.sent.clear();
    ASSERT_TRUE(s.Pump(c.dueAfter, testing::SGRudpIds(), w.Put()));
    EXPECT_TRUE(w.sent.empty()) << c.estimate;
    ASSERT_TRUE(s.Pump(c.dueAfter + 1, testing::SGRudpIds(), w.Put()));
    EXPECT_EQ(w.sent.size(), 1u) << c.estimate;
  }
}

TEST(SGRudpSender, APacketUnacknowledgedForEighteenSecondsFailsTheConnection) {
  IoESGRudpSender s(0);
  AppendPackets(s, 1);
  Wire w;
  int64_t now = 0;
  // A pass at exactly 18000 ms still succeeds; the loop leaves now at 18050 for the failing one.
  // Repeats on the way don't restart the limit.
  for (; now <= 18000; now += 50) ASSERT_TRUE(s.Pump(now, testing::SGRudpIds(), w.Put())) << now;
  EXPECT_GT(w.sent.size(), 5u);
  EXPECT_FALSE(s.Pump(now, testing::SGRudpIds(), w.Put()));
}

TEST(SGRudpSender, AcknowledgementsRetireByPointListOrSequenceAndTuneTheEstimate) {
  IoESGRudpSender s(0);
  AppendPackets(s, 10);  // 255 ... 264
  Wire w;
  ASSERT_TRUE(s.Pump(0, testing::SGRudpIds(), w.Put()));
  // The last packet on the list asks for an acknowledgement at once.
  EXPECT_EQ(w.sent.back().flags & kSGRudpAckNow, kSGRudpAckNow);
  EXPECT_EQ(w.sent.front().flags & kSGRudpAckNow, 0u);
  RudpHead head;
  // The point 256 retires 255 and 256, the list adds 259 and 262. Division drops the remainder, as
  // in (7 * 325 + 80) / 8 = 294.
  EXPECT_EQ(s.OnAck(head, Cumulative(256, {259, 262}), 80), 4u);
  // Each packet sent once and retired after 80 ms moves the estimate by (7e + 80) / 8:
  // 400, 360, 325, 294, 267.
  EXPECT_EQ(s.estimate(), 267u);
  // Without a cumulative point the sequence in the head retires its own packet, once; the repeat
  // finds nothing.
  head.sequence = 257;
  EXPECT_EQ(s.OnAck(head, Cumulative(kSGRudpNoSequence), 90), 1u);
  EXPECT_EQ(s.OnAck(head, Cumulative(kSGRudpNoSequence), 90), 0u);
  EXPECT_EQ(s.queued(), 5u);
  EXPECT_EQ(s.inFlight(), 5);
  // A point far beyond what was sent does not retire packets that never left.
  AppendPackets(s, 3);
  EXPECT_EQ(s.OnAck(head, Cumulative(1000), 100), 5u);
  EXPECT_EQ(s.queued(), 3u);
  EXPECT_FALSE(s.CanTakeSend() && s.inFlightBytes() == 0);
}

TEST(SGRudpSender, SendsWaitBeyond65535BytesInFlight) {
  IoESGRudpSender s(0);
  const std::vector<uint8_t> data(65535, 'x');
  ASSERT_TRUE(s.AppendMessage(1, data.data(), data.size()));
  // Nothing has been pumped yet, so bytes count from AppendMessage on. Exactly 65535 still lets a
  // send in; one byte more closes it.
  EXPECT_TRUE(s.CanTakeSend());
  ASSERT_TRUE(s.AppendMessage(1, data.data(), 1));
  EXPECT_FALSE(s.CanTakeSend());
  EXPECT_FALSE(s.AppendMessage(1, data.data(), 0));
}

// Sender and receiver across a path that loses every fifth datagram and the first copy
// of some acknowledgements: every message arrives, across the sequence wrap.
TEST(SGRudpSender, WithTheReceiverEveryMessageCrossesALossyPathAndTheWrap) {
  IoESGRudpSender s(0);
  // 31 numbers remain up to 0xFFFFFF00, and the messages need more packets than that, so the
  // numbering must wrap. The receiver is started one number earlier, since Start takes the number
  // before the first one expected.
  s.set_nextSequence(kSGRudpLastSequence - 30);
  IoESGRudpReceiver r(0);
  r.Start(kSGRudpLastSequence - 31);
  std::string want, got;
  for (int i = 0; i < 40; ++i) {
    const std::string text(100 + 37 * static_cast<size_t>(i), static_cast<char>('a' + i % 26));
    want += text;
    ASSERT_TRUE(s.AppendMessage(kSGRudpNoChannel, reinterpret_cast<const uint8_t*>(text.data()),
                                text.size()));
  }
  int datagrams = 0;
  int64_t now = 0;
  std::vector<std::vector<uint8_t>> acks;
  for (; now < 60000 && got.size() < want.size(); now += 50) {
    std::vector<std::vector<uint8_t>> wire;
    ASSERT_TRUE(s.Pump(now, testing::SGRudpIds(), [&](const std::vector<uint8_t>& d) { wire.push_back(d); }));
    for (const auto& d : wire) {
      if (++datagrams % 5 == 0) continue;  // lost
      RudpHead h;
      ASSERT_TRUE(ReadRudpHead(d.data(), d.size(), &h));
      IoESGRudpReceiver::Ack ack;
      ASSERT_NE(r.OnReliable(h, d.data() + h.bodyOffset, d.size() - h.bodyOffset, now, &ack),
                IoESGRudpReceiver::Result::kBroken);
      if (ack.send) acks.push_back(WriteRudpAck(h, testing::SGRudpIds(), ack.state));
      std::vector<uint8_t> buf(4096);
      size_t n = 0;
      while (r.CopyOut(buf.data(), buf.size(), &n) && n > 0)
        got.append(reinterpret_cast<char*>(buf.data()), n);
    }
    for (const auto& a : acks) {
      RudpHead h;
      RudpAckBody body;
      ASSERT_TRUE(ReadRudpHead(a.data(), a.size(), &h));
      ASSERT_TRUE(ReadRudpAckBody(a.data() + h.bodyOffset, a.size() - h.bodyOffset, &body));
      s.OnAck(h, body, now);
    }
    acks.clear();
  }
  EXPECT_TRUE(got == want) << got.size() << " of " << want.size();
  // A plain comparison fits here: after the wrap the last delivered number is small, while
  // RudpSequenceAfter would still place it after the start.
  EXPECT_LT(r.lastDelivered(), kSGRudpLastSequence - 31);  // wrapped
}

}  // namespace
}  // namespace duv
