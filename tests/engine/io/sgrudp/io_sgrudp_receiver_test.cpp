#include "engine/io/sgrudp/io_sgrudp_receiver.h"

#include <gtest/gtest.h>

#include "tests/engine/io/sgrudp/sgrudp_test_util.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace duv {
namespace {

using Result = IoESGRudpReceiver::Result;

// A message cut as the sender cuts it, parsed back into head and payload.
struct Packet {
  RudpHead head;
  std::vector<uint8_t> bytes;
  const uint8_t* payload() const { return bytes.data() + head.bodyOffset; }
  size_t length() const { return bytes.size() - head.bodyOffset; }
};

std::vector<Packet> MessagePackets(uint16_t channel, const std::string& text, uint32_t* sequence) {
  std::vector<Packet> out;
  for (auto& bytes : WriteRudpMessage(testing::SGRudpIds(), channel, reinterpret_cast<const uint8_t*>(text.data()),
                                      text.size(), sequence)) {
    Packet p;
    p.bytes = std::move(bytes);
    EXPECT_TRUE(ReadRudpHead(p.bytes.data(), p.bytes.size(), &p.head));
    out.push_back(std::move(p));
  }
  return out;
}

Result Feed(IoESGRudpReceiver& r, const Packet& p, int64_t now,
            IoESGRudpReceiver::Ack* ack = nullptr) {
  IoESGRudpReceiver::Ack unused;
  return r.OnReliable(p.head, p.payload(), p.length(), now, ack ? ack : &unused);
}

// Everything the receiver has in order, copied out through `buf` (the room of each copy).
std::string Drain(IoESGRudpReceiver& r, std::vector<uint8_t>& buf) {
  std::string all;
  size_t n = 0;
  while (r.CopyOut(buf.data(), buf.size(), &n) || n > 0) {
    all.append(reinterpret_cast<char*>(buf.data()), n);
    if (n == 0) break;
  }
  return all;
}

std::string Drain(IoESGRudpReceiver& r) {
  std::vector<uint8_t> buf(1 << 20);
  return Drain(r, buf);
}

std::string Text(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i % 23);
  return s;
}

TEST(SGRudpReceiver, AChannelMessageArrivesWithItsPrefix) {
  IoESGRudpReceiver r(0);
  r.Start(254);
  uint32_t seq = 255;
  const std::string text = Text(600, 'a');
  const auto packets = MessagePackets(5, text, &seq);
  ASSERT_EQ(packets.size(), 2u);
  for (const Packet& p : packets) EXPECT_EQ(Feed(r, p, 10), Result::kStored);
  const std::string got = Drain(r);
  ASSERT_EQ(got.size(), 607u);
  EXPECT_EQ(got.substr(0, 7), std::string("\x05\x00\x58\x02\x00\x00\x00", 7));
  EXPECT_EQ(got.substr(7), text);
  // Without a channel there is no prefix.
  const std::string plain = "plain";
  for (const Packet& p : MessagePackets(kSGRudpNoChannel, plain, &seq)) Feed(r, p, 20);
  EXPECT_EQ(Drain(r), plain);
}

TEST(SGRudpReceiver, AMissingPacketHoldsTheMessageUntilItsRetransmissionArrives) {
  IoESGRudpReceiver r(0);
  r.Start(254);
  uint32_t seq = 255;
  const std::string first = Text(1200, 'f');
  const std::string second = Text(30, 's');
  auto a = MessagePackets(kSGRudpNoChannel, first, &seq);
  auto b = MessagePackets(kSGRudpNoChannel, second, &seq);
  // 255, 257 (its second packet, 256, is lost), then the next message 258.
  Feed(r, a[0], 0);
  Feed(r, a[2], 5);
  Feed(r, b[0], 6);
  EXPECT_FALSE(r.HasInOrder());
  EXPECT_EQ(r.highestInOrder(), 255u);
  EXPECT_EQ(r.OutOfOrder(), (std::vector<uint32_t>{257, 258}));
  EXPECT_FALSE(r.ReassemblyExpired(19999));
  // The retransmission completes both messages at once: the second does not wait for
  // another packet.
  EXPECT_EQ(Feed(r, a[1], 300), Result::kStored);
  EXPECT_EQ(Drain(r), first + second);
  EXPECT_EQ(r.lastDelivered(), 258u);
  EXPECT_EQ(r.highestInOrder(), 258u);
  EXPECT_TRUE(r.OutOfOrder().empty());
  // A copy that arrives again is a duplicate, acknowledged at once when marked 0x8.
  Packet again = a[1];
  again.head.flags |= kSGRudpAckNow;
  IoESGRudpReceiver::Ack ack;
  EXPECT_EQ(Feed(r, again, 400, &ack), Result::kDuplicate);
  EXPECT_TRUE(ack.send);
  EXPECT_FALSE(r.HasInOrder());
}

TEST(SGRudpReceiver, AMessageThatNeverCompletesExpiresAfterTwentySeconds) {
  IoESGRudpReceiver r(0);
  r.Start(254);
  uint32_t seq = 255;
  auto a = MessagePackets(1, Text(1100, 'x'), &seq);
  Feed(r, a[0], 1000);
  Feed(r, a[2], 1500);
  EXPECT_FALSE(r.ReassemblyExpired(20999));
  EXPECT_TRUE(r.ReassemblyExpired(21000));
  // The clock may start at 0: a wait that began then still counts.
  IoESGRudpReceiver early(0);
  early.Start(254);
  uint32_t s2 = 255;
  auto b = MessagePackets(1, Text(1100, 'y'), &s2);
  Feed(early, b[0], 0);
  EXPECT_TRUE(early.ReassemblyExpired(20000));
}

TEST(SGRudpReceiver, AcknowledgementsCarryReceiveStateEveryFourthPacketOrAfter400ms) {
  IoESGRudpReceiver r(0);
  r.Start(298);
  const auto at = [](uint32_t s) {
    uint32_t seq = s;
    return MessagePackets(7, "z", &seq)[0];
  };
  IoESGRudpReceiver::Ack ack;
  Feed(r, at(300), 10, &ack);
  EXPECT_FALSE(ack.send);
  Feed(r, at(302), 20, &ack);
  EXPECT_FALSE(ack.send);
  Feed(r, at(309), 30, &ack);
  EXPECT_FALSE(ack.send);
  Feed(r, at(299), 40, &ack);  // the fourth: in order up to 300
  ASSERT_TRUE(ack.send);
  EXPECT_EQ(ack.state.cumulative, 300u);
  EXPECT_EQ(ack.state.above, (std::vector<uint32_t>{302, 309}));
  Feed(r, at(305), 500, &ack);  // 460 ms later
  ASSERT_TRUE(ack.send);
  EXPECT_EQ(ack.state.above, (std::vector<uint32_t>{302, 305, 309}));
  // The golden bitmap of the format follows from such a state.
  const std::vector<uint8_t> body = WriteRudpAckBody(7, RudpReceiveState{298, {300, 302, 309}});
  RudpAckBody parsed;
  ASSERT_TRUE(ReadRudpAckBody(body.data(), body.size(), &parsed));
  EXPECT_EQ(parsed.bits, (std::vector<uint8_t>{0x40, 0x80}));
}

TEST(SGRudpReceiver, RefusesWhatWouldBreakItsLimits) {
  IoESGRudpReceiver r(0);
  r.Start(254);
  // Beyond the window of 320 above the highest in-order number (254 at the start): not
  // kept, not acknowledged.
  uint32_t seq = 254 + 321;
  const Packet far = MessagePackets(1, "far", &seq)[0];
  IoESGRudpReceiver::Ack ack;
  EXPECT_EQ(Feed(r, far, 0, &ack), Result::kIgnored);
  EXPECT_FALSE(ack.send);
  EXPECT_TRUE(r.OutOfOrder().empty());
  seq = 254 + 320;
  EXPECT_EQ(Feed(r, MessagePackets(1, "edge", &seq)[0], 0), Result::kStored);
  // Numbers outside the cycle all compare as one position: none is kept (the reader
  // refuses them first; this holds whoever calls).
  for (uint32_t outside : {0u, 254u, 0xFFFFFF01u, 0xFFFFFFFFu}) {
    Packet p = far;
    p.head.sequence = outside;
    EXPECT_EQ(Feed(r, p, 0, &ack), Result::kIgnored) << outside;
  }
  // A handshake repeat is acknowledged without a window check; beyond the window it is
  // not listed either.
  const std::vector<uint32_t> listed = r.OutOfOrder();
  RudpHead repeat = far.head;
  repeat.sequence = 0x7FFFFFFFu;
  r.AckOnly(repeat, 0, &ack);
  EXPECT_EQ(r.OutOfOrder(), listed);

  // A packet count that disagrees within a message breaks the connection.
  IoESGRudpReceiver bad(0);
  bad.Start(254);
  seq = 255;
  auto parts = MessagePackets(1, Text(1000, 'b'), &seq);
  parts[1].head.pkgCnt = 3;
  Feed(bad, parts[0], 0);
  EXPECT_EQ(Feed(bad, parts[1], 0), Result::kBroken);
  // A packet count of 0 or above 2048, or a length that disagrees, is not taken.
  Packet zero = parts[0];
  zero.head.pkgCnt = 0;
  EXPECT_EQ(Feed(r, zero, 0), Result::kIgnored);
  Packet wrong = parts[0];
  wrong.head.payloadLength = 10;
  EXPECT_EQ(Feed(r, wrong, 0), Result::kIgnored);
}

TEST(SGRudpReceiver, ReceiveCopiesStopAtAPacketThatDoesNotFit) {
  IoESGRudpReceiver r(0);
  r.Start(254);
  uint32_t seq = 255;
  const std::string text = Text(1100, 'c');
  for (const Packet& p : MessagePackets(3, text, &seq)) Feed(r, p, 0);
  std::vector<uint8_t> buf(600);
  size_t n = 0;
  // 7 + 512 fit, the next 512 do not: complete, since packets still wait.
  EXPECT_TRUE(r.CopyOut(buf.data(), buf.size(), &n));
  EXPECT_EQ(n, 519u);
  // 512 and the last 76 fit together: complete with the message's end.
  EXPECT_TRUE(r.CopyOut(buf.data(), buf.size(), &n));
  EXPECT_EQ(n, 588u);
  EXPECT_FALSE(r.CopyOut(buf.data(), buf.size(), &n));
  EXPECT_EQ(n, 0u);
  // A request too small for the next packet gets nothing and stays incomplete.
  seq = 258;
  for (const Packet& p : MessagePackets(3, text, &seq)) Feed(r, p, 0);
  std::vector<uint8_t> tiny(100);
  EXPECT_FALSE(r.CopyOut(tiny.data(), tiny.size(), &n));
  EXPECT_EQ(n, 0u);
}

TEST(SGRudpReceiver, DatagramsQueueWithinTheirCapAndTooBigOnesAreDropped) {
  IoESGRudpReceiver r(0);
  const auto datagram = [](uint16_t channel, size_t n) {
    const std::vector<uint8_t> data(n, 'd');
    Packet p;
    p.bytes = WriteRudpDatagram(testing::SGRudpIds(), channel, data.data(), n);
    EXPECT_TRUE(ReadRudpHead(p.bytes.data(), p.bytes.size(), &p.head));
    return p;
  };
  const Packet big = datagram(9, 100);
  ASSERT_TRUE(r.OnDatagram(big.head, big.payload(), big.length()));
  std::vector<uint8_t> small(50);
  size_t n = 0;
  bool dropped = false;
  EXPECT_FALSE(r.TakeDatagram(small.data(), small.size(), &n, &dropped));
  EXPECT_TRUE(dropped);
  EXPECT_EQ(r.QueuedDatagrams(), 0u);
  ASSERT_TRUE(r.OnDatagram(big.head, big.payload(), big.length()));
  std::vector<uint8_t> room(200);
  ASSERT_TRUE(r.TakeDatagram(room.data(), room.size(), &n, &dropped));
  EXPECT_EQ(n, 107u);
  EXPECT_EQ(room[0], 9);
  EXPECT_EQ(room[2], 100);
  for (size_t i = 0; i < IoESGRudpReceiver::kMaxDatagrams; ++i)
    EXPECT_TRUE(r.OnDatagram(big.head, big.payload(), big.length()));
  EXPECT_FALSE(r.OnDatagram(big.head, big.payload(), big.length()));
}

// Many messages on three channels, each packet delivered late, twice or out of order:
// they all arrive whole, in order and with their prefixes.
TEST(SGRudpReceiver, ShuffledAndDuplicatedPacketsStillGiveEveryMessageInOrder) {
  std::mt19937 rng(11);
  IoESGRudpReceiver r(0);
  r.Start(254);
  uint32_t seq = 255;
  std::vector<Packet> wire;
  std::string want;
  for (int i = 0; i < 300; ++i) {
    const uint16_t channel = static_cast<uint16_t>(1 + i % 3);
    const std::string text = Text(1 + rng() % 3000, static_cast<char>('A' + i % 26));
    uint8_t prefix[kSGRudpPrefix];
    WriteRudpPrefix(channel, static_cast<uint32_t>(text.size()), prefix);
    want.append(reinterpret_cast<char*>(prefix), kSGRudpPrefix);
    want += text;
    for (Packet& p : MessagePackets(channel, text, &seq)) {
      wire.push_back(p);
      if (rng() % 50 == 0) wire.push_back(p);
    }
  }
  // Reorder within windows of 8 packets, as a path that reorders a little does.
  for (size_t i = 0; i + 8 <= wire.size(); i += 8)
    std::shuffle(wire.begin() + static_cast<long>(i), wire.begin() + static_cast<long>(i + 8), rng);
  std::string got;
  int64_t now = 0;
  // One room for every drain: a fresh megabyte after each packet was most of the test's
  // time under a sanitizer.
  std::vector<uint8_t> room(1 << 20);
  for (const Packet& p : wire) {
    ASSERT_NE(Feed(r, p, now += 5), Result::kBroken);
    got += Drain(r, room);
  }
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

}  // namespace
}  // namespace duv
