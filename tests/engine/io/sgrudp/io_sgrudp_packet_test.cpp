/*
 * Checks the packet format of SGRUDP by writing packets and bodies with the WriteRudp functions
 * and handing the bytes to the matching ReadRudp functions. Sizes, offsets and some raw bytes are
 * compared with fixed numbers as well, so a mistake made alike in writer and reader still shows.
 * Later tests bend valid bytes, by hand or at random, and expect a refusal or at least no read
 * past the end. The tests share no changing state; within a test, a sequence variable passed by
 * pointer carries the numbering from one written message to the next.
 */
#include "engine/io/sgrudp/io_sgrudp_packet.h"

#include <gtest/gtest.h>

#include "tests/engine/io/sgrudp/sgrudp_test_util.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace duv {
namespace {

const std::string kConnId = "0123456789abcdef0123456789ABCDEF";

// EXPECT_TRUE and not ASSERT_TRUE, because gtest's fatal assertions need a function returning
// void. After a refused read the test is marked failed but runs on with whatever h then holds.
RudpHead Head(const std::vector<uint8_t>& d) {
  RudpHead h;
  EXPECT_TRUE(ReadRudpHead(d.data(), d.size(), &h));
  return h;
}

TEST(SGRudpPacket, ControlPacketsHaveTheirSizesAndFields) {
  const std::vector<uint8_t> connect = WriteRudpConnect(kConnId, 255, 0x11223344, 7, false);
  // The size has to hold before the reads below: the body is taken from the fixed offset 51 for 20
  // bytes, and 51 + 20 = 71. A shorter packet would make them run past the vector, hence ASSERT.
  ASSERT_EQ(connect.size(), 71u);
  RudpHead h = Head(connect);
  EXPECT_EQ(h.totalLength, 71);
  EXPECT_EQ(h.type, kSGRudpConnect);
  EXPECT_TRUE(h.ids.isUsedConnId);
  EXPECT_EQ(h.ids.connId, kConnId);
  EXPECT_EQ(h.sequence, 255u);
  EXPECT_EQ(h.flags, 7u);
  EXPECT_EQ(h.pkgCnt, 1);
  EXPECT_EQ(h.bodyOffset, 51u);
  RudpConnectBody cb;
  ASSERT_TRUE(ReadRudpConnectBody(connect.data() + 51, 20, &cb));
  EXPECT_EQ(cb.senderSocket, 0x11223344u);
  EXPECT_EQ(cb.channel, 7u);
  // Little-endian on the wire: total length 71 at offset 1, type 259 at offset 4.
  EXPECT_EQ(connect[0], 0xFF);
  EXPECT_EQ(connect[1], 71);
  EXPECT_EQ(connect[2], 0);
  EXPECT_EQ(connect[4], 0x03);
  EXPECT_EQ(connect[5], 0x01);
  // The last argument adds the bit 8 that asks for an acknowledgement at once: 7 + 8 = 15.
  EXPECT_EQ(Head(WriteRudpConnect(kConnId, 300, 1, 2, true)).flags, 15u);

  const std::vector<uint8_t> accept = WriteRudpAccept(testing::SGRudpIds(9, 8), 256, 8, 9, false);
  ASSERT_EQ(accept.size(), 43u);
  h = Head(accept);
  EXPECT_FALSE(h.ids.isUsedConnId);
  EXPECT_EQ(h.ids.sender, 9u);
  EXPECT_EQ(h.ids.receiver, 8u);
  RudpAcceptBody ab;
  ASSERT_TRUE(ReadRudpAcceptBody(accept.data() + 27, 16, &ab));
  EXPECT_EQ(ab.connector, 8u);
  EXPECT_EQ(ab.acceptor, 9u);
  // Neither number is among the arguments of WriteRudpAccept above; the writer fills them in, so a
  // change there shows up here.
  EXPECT_EQ(ab.interval, 2000u);
  EXPECT_EQ(ab.giveUp, 18000u);

  const std::vector<uint8_t> reset = WriteRudpReset(testing::SGRudpIds(1, 2));
  ASSERT_EQ(reset.size(), 27u);
  h = Head(reset);
  EXPECT_EQ(h.sequence, kSGRudpNoSequence);
  EXPECT_TRUE(h.IsDatagram());
}

TEST(SGRudpPacket, DatagramsKeepTheirLimits) {
  const std::vector<uint8_t> big(1025, 'd');
  const std::vector<uint8_t> plain = WriteRudpDatagram(testing::SGRudpIds(1, 2), kSGRudpNoChannel, big.data(), 948);
  ASSERT_EQ(plain.size(), 975u);
  const RudpHead h = Head(plain);
  EXPECT_EQ(h.type, kSGRudpNoChannel);
  EXPECT_EQ(h.payloadLength, 948);
  EXPECT_TRUE(h.IsDatagram());
  EXPECT_FALSE(h.IsControl());
  // One byte over the limit gives an empty vector, not a shortened datagram. The limit depends on
  // the channel: 948 bytes without one, 1024 with one.
  EXPECT_TRUE(WriteRudpDatagram(testing::SGRudpIds(1, 2), kSGRudpNoChannel, big.data(), 949).empty());
  EXPECT_EQ(WriteRudpDatagram(testing::SGRudpIds(1, 2), 5, big.data(), 1024).size(), 27u + 1024u);
  EXPECT_TRUE(WriteRudpDatagram(testing::SGRudpIds(1, 2), 5, big.data(), 1025).empty());
}

TEST(SGRudpPacket, MessagesAreCutIntoNumberedFragments) {
  const std::vector<uint8_t> message(1200, 'm');
  uint32_t sequence = 700;
  const auto packets = WriteRudpMessage(testing::SGRudpIds(3, 4), 2, message.data(), message.size(), &sequence);
  ASSERT_EQ(packets.size(), 3u);
  const uint16_t sizes[] = {512, 512, 176};
  // The value 1 marks a reliable packet, 2 the first and 4 the last of a message: 1 + 2 = 3, then
  // 1 alone, then 1 + 4 = 5. The payloads come from cutting 1200 at 512: 512 + 512 + 176.
  const uint32_t flags[] = {3, 1, 5};
  for (size_t i = 0; i < 3; ++i) {
    const RudpHead h = Head(packets[i]);
    EXPECT_EQ(h.payloadLength, sizes[i]);
    EXPECT_EQ(packets[i].size(), 27u + sizes[i]);
    EXPECT_EQ(h.flags, flags[i]);
    EXPECT_EQ(h.pkgCnt, 3);
    EXPECT_EQ(h.sequence, 700 + i);
    EXPECT_EQ(h.type, 2);
  }
  EXPECT_EQ(sequence, 703u);
  // A single packet is first and last; numbering wraps from 0xFFFFFF00 to 255.
  sequence = kSGRudpLastSequence;
  const auto single = WriteRudpMessage(testing::SGRudpIds(3, 4), 2, message.data(), 10, &sequence);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(Head(single[0]).flags, 7u);
  EXPECT_EQ(Head(single[0]).sequence, kSGRudpLastSequence);
  EXPECT_EQ(sequence, kSGRudpFirstSequence);
  // Nothing for an empty message or one above 1 MiB.
  EXPECT_TRUE(WriteRudpMessage(testing::SGRudpIds(3, 4), 2, message.data(), 0, &sequence).empty());
  const std::vector<uint8_t> huge(kSGRudpMaxMessage + 1, 'h');
  EXPECT_TRUE(WriteRudpMessage(testing::SGRudpIds(3, 4), 2, huge.data(), huge.size(), &sequence).empty());
  // The limit itself is still allowed: 1 MiB cut at 512 bytes gives 2048 full packets.
  EXPECT_EQ(WriteRudpMessage(testing::SGRudpIds(3, 4), 2, huge.data(), kSGRudpMaxMessage, &sequence).size(),
            kSGRudpMaxMessagePackets);
}

TEST(SGRudpPacket, SequencesCompareAcrossTheWrap) {
  struct Case {
    uint32_t a, b;
    bool after;
  };
  // The order is that of the shorter way round the cycle, not of the plain values: the number
  // after 0xFFFFFF00 is 255. The cycle from 255 to 0xFFFFFF00 has 0xFFFFFE02 numbers, and
  // 0x80000000 lies 0x7FFFFF01 above 255, exactly half of them; that tie counts as not after.
  for (const Case& c : {Case{256, 255, true}, Case{255, 256, false}, Case{255, 255, false},
                        Case{255, kSGRudpLastSequence, true}, Case{300, kSGRudpLastSequence - 5, true},
                        Case{kSGRudpLastSequence, 255, false}, Case{0x80000000u, 255, false}}) {
    EXPECT_EQ(RudpSequenceAfter(c.a, c.b), c.after) << c.a << " after " << c.b;
  }
  EXPECT_EQ(NextRudpSequence(255), 256u);
  EXPECT_EQ(NextRudpSequence(kSGRudpLastSequence), 255u);
  // One step leads from 0xFFFFFF00 to 255 and a second to 256; plain unsigned subtraction would
  // give 512, counting the unused numbers in between.
  EXPECT_EQ(RudpSequenceDistance(kSGRudpLastSequence, 256), 2u);
}

TEST(SGRudpPacket, AckBodiesTakeTheBitmapOrTheListForm) {
  // No receive state: type and 0xFFFFFFFF only.
  uint32_t sequence = 400;
  const RudpHead acked = Head(
      WriteRudpMessage(testing::SGRudpIds(3, 4), 5, reinterpret_cast<const uint8_t*>("x"), 1, &sequence)[0]);
  const std::vector<uint8_t> bare = WriteRudpAck(acked, testing::SGRudpIds(4, 3), RudpReceiveState{});
  ASSERT_EQ(bare.size(), 27u + 6u);
  RudpHead h = Head(bare);
  EXPECT_EQ(h.type, kSGRudpAck);
  EXPECT_EQ(h.sequence, 400u);
  EXPECT_EQ(h.flags, 7u);
  EXPECT_EQ(h.payloadLength, 1);
  EXPECT_EQ(h.ids.sender, 4u);
  RudpAckBody body;
  ASSERT_TRUE(ReadRudpAckBody(bare.data() + 27, 6, &body));
  EXPECT_EQ(body.ackedType, 5);
  EXPECT_EQ(body.cumulative, kSGRudpNoSequence);

  // 300, 302 and 309 above 298: bitmap with base 300, n = 2, 0x40 0x80.
  const std::vector<uint8_t> bitmap = WriteRudpAckBody(5, RudpReceiveState{298, {300, 302, 309}});
  // Byte by byte, low byte first: type 5, cumulative 0x12A = 298, form 1, base 0x12C = 300, n = 2.
  // The base needs no bit; bit i, counted from the top of each byte, stands for base + 1 + i. So
  // 302 is bit 1, 0x40 in the first byte, and 309 is bit 8, 0x80 in the second.
  const std::vector<uint8_t> want = {5, 0, 0x2A, 0x01, 0, 0, 1, 0x2C, 0x01, 0, 0, 2, 0, 0x40, 0x80};
  EXPECT_EQ(bitmap, want);
  ASSERT_TRUE(ReadRudpAckBody(bitmap.data(), bitmap.size(), &body));
  EXPECT_TRUE(body.bitmap);
  EXPECT_EQ(body.Received(), (std::vector<uint32_t>{300, 302, 309}));

  // 300 and 900 span 600: the list form.
  const std::vector<uint8_t> list = WriteRudpAckBody(5, RudpReceiveState{298, {300, 900}});
  ASSERT_TRUE(ReadRudpAckBody(list.data(), list.size(), &body));
  EXPECT_FALSE(body.bitmap);
  // Byte 6 chooses the form: 0 for the list, 1 for the bitmap. A span of 600 would need 75 bytes
  // of bits, more than the reader takes.
  EXPECT_EQ(list[6], 0);
  EXPECT_EQ(body.Received(), (std::vector<uint32_t>{300, 900}));
  // A span of 542 still fits 68 bytes of bitmap.
  const std::vector<uint8_t> widest = WriteRudpAckBody(5, RudpReceiveState{298, {300, 842}});
  ASSERT_TRUE(ReadRudpAckBody(widest.data(), widest.size(), &body));
  EXPECT_TRUE(body.bitmap);
  // 842 - 300 = 542 makes bit 541, which lies in byte 67, counted from 0.
  EXPECT_EQ(body.bits.size(), 68u);
  EXPECT_EQ(body.Received(), (std::vector<uint32_t>{300, 842}));
}

TEST(SGRudpPacket, AckBodiesBeyondTheirLimitsOrLengthsAreRefused) {
  RudpAckBody body;
  std::vector<uint8_t> list = WriteRudpAckBody(5, RudpReceiveState{298, {300, 900}});
  list[7] = 18;  // count 18
  // Two entries plus sixteen of four bytes each match the count of 18, so the refusal can't come
  // from a length that disagrees.
  list.resize(list.size() + 16 * 4, 0);
  EXPECT_FALSE(ReadRudpAckBody(list.data(), list.size(), &body));
  std::vector<uint8_t> bitmap = WriteRudpAckBody(5, RudpReceiveState{298, {300, 302}});
  // n follows the type (2 bytes), cumulative point (4), form (1) and base (4), hence offset 11.
  // The body had one byte of bits; the 68 added below make the length agree with 69.
  bitmap[11] = 69;  // n = 69
  bitmap.resize(bitmap.size() + 68, 0);
  EXPECT_FALSE(ReadRudpAckBody(bitmap.data(), bitmap.size(), &body));
  std::vector<uint8_t> padded = WriteRudpAckBody(5, RudpReceiveState{});
  padded.push_back(0);
  EXPECT_FALSE(ReadRudpAckBody(padded.data(), padded.size(), &body));
  // A header whose stored length is not the datagram's.
  std::vector<uint8_t> reset = WriteRudpReset(testing::SGRudpIds(1, 2));
  reset.push_back(0);
  RudpHead h;
  EXPECT_FALSE(ReadRudpHead(reset.data(), reset.size(), &h));
}

TEST(SGRudpPacket, OnlyResetsAndDatagramsGoUnnumbered) {
  struct Case {
    uint16_t type;
    uint32_t flags;
    uint32_t sequence;
    bool read;
  };
  const uint32_t kSingle = kSGRudpReliable | kSGRudpFirst | kSGRudpLast;
  // Numbered packets take 255 to 0xFFFFFF00, both included; 254 and the number after the last are
  // the first ones outside. Datagram flags let type 3 and a reset go without a number, but don't
  // get a connect with sequence 0 through.
  for (const Case& c : {Case{3, kSingle, 255, true}, Case{3, kSingle, kSGRudpLastSequence, true},
                        Case{3, kSingle, 254, false}, Case{3, kSingle, 0, false},
                        Case{3, kSingle, kSGRudpLastSequence + 1, false},
                        Case{3, kSGRudpReliable, kSGRudpNoSequence, false},
                        Case{kSGRudpConnect, kSingle, 0, false},
                        Case{kSGRudpConnect, kSGRudpDatagramFlags, 0, false},
                        Case{kSGRudpAccept, kSingle, kSGRudpNoSequence, false},
                        Case{kSGRudpAck, kSingle, 0xFFFFFFF6u, false},
                        Case{kSGRudpAck, kSingle, 300, true},
                        Case{3, kSGRudpDatagramFlags, kSGRudpNoSequence, true},
                        Case{kSGRudpReset, kSGRudpDatagramFlags, kSGRudpNoSequence, true}}) {
    const std::vector<uint8_t> d = WriteRudpPacket(c.type, 0, testing::SGRudpIds(), c.sequence, c.flags, 1, nullptr, 0);
    RudpHead h;
    EXPECT_EQ(ReadRudpHead(d.data(), d.size(), &h), c.read)
        << "type " << c.type << " flags " << c.flags << " sequence " << c.sequence;
  }
}

TEST(SGRudpPacket, AckBodiesReportOnlyNumbersOfTheCycle) {
  struct Case {
    RudpReceiveState state;
    bool read;
  };
  auto list = [](uint32_t cumulative, std::vector<uint32_t> above) {
    return RudpReceiveState{cumulative, std::move(above)};
  };
  // One number outside the cycle refuses the whole body, even when it is listed after a valid one
  // such as 300.
  for (const Case& c : {Case{list(298, {300, 900}), true}, Case{list(0, {300, 900}), false},
                        Case{list(0xFFFFFFF5u, {}), false}, Case{list(298, {300, 0}), false},
                        Case{list(298, {0xFFFFFF01u, 900}), false}}) {
    // Written by hand: the writer itself leaves such numbers out.
    std::vector<uint8_t> body = {5, 0};
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(c.state.cumulative >> (8 * i)));
    body.push_back(0);
    body.push_back(static_cast<uint8_t>(c.state.above.size()));
    body.push_back(0);
    for (uint32_t s : c.state.above)
      for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(s >> (8 * i)));
    RudpAckBody ack;
    EXPECT_EQ(ReadRudpAckBody(body.data(), body.size(), &ack), c.read) << c.state.cumulative;
  }
  // A bitmap based outside the cycle.
  std::vector<uint8_t> bitmap = WriteRudpAckBody(5, RudpReceiveState{298, {300, 302}});
  bitmap[7] = 0xFF, bitmap[8] = 0xFF, bitmap[9] = 0xFF, bitmap[10] = 0xFF;
  RudpAckBody ack;
  EXPECT_FALSE(ReadRudpAckBody(bitmap.data(), bitmap.size(), &ack));
  // 254 as the cumulative point is how a peer may record 0xFFFFFF00.
  const std::vector<uint8_t> wrapped = WriteRudpAckBody(5, RudpReceiveState{254, {256}});
  ASSERT_TRUE(ReadRudpAckBody(wrapped.data(), wrapped.size(), &ack));
  // 254 is the place before 255, and in the cycle that place belongs to 0xFFFFFF00. The reader
  // converts it, so code comparing the point afterwards deals with a number of the cycle.
  EXPECT_EQ(ack.cumulative, kSGRudpLastSequence);
}

// The bitmap is bounded by its own size: whatever a receive state holds (numbers out of
// the cycle, out of order, repeated), the body stays within it and reads back.
TEST(SGRudpPacket, AckBitmapStaysWithinItselfWhateverTheStateHolds) {
  // A writer that took the first entry as base and simply subtracted it would go wrong here: in
  // {400, 300, 401} the difference 300 - 400 wraps to a huge unsigned offset, far beyond the
  // bitmap.
  const std::vector<std::vector<uint32_t>> states = {
      {0xFFFFFFFFu, 0, 255},     {0xFFFFFFF6u, 0xFFFFFFF5u, 260}, {300, 299, 302},
      {300, 300, 301},           {kSGRudpLastSequence, 255, 254},  {400, 300, 401},
      {0, 254, 0xFFFFFFFFu}};
  for (const auto& above : states) {
    const std::vector<uint8_t> body = WriteRudpAckBody(5, RudpReceiveState{298, above});
    RudpAckBody ack;
    ASSERT_TRUE(ReadRudpAckBody(body.data(), body.size(), &ack)) << ::testing::PrintToString(above);
    // Leaving a number out is allowed here, reporting one the state doesn't hold is not: the
    // sender would retire a packet that never arrived.
    for (uint32_t r : ack.Received()) {
      EXPECT_NE(std::find(above.begin(), above.end(), r), above.end())
          << r << " of " << ::testing::PrintToString(above);
    }
  }
}

TEST(SGRudpPacket, ProbesEchoTheRequestAndAddAPort) {
  const std::vector<uint8_t> request = WriteRudpProbeRequest(0x01020304, 0x0A0B0C0D);
  ASSERT_EQ(request.size(), kSGRudpProbeRequestSize);
  EXPECT_EQ(request[0], 0xA2);
  EXPECT_EQ(request[1], 0xFF);
  RudpProbe p;
  ASSERT_TRUE(ReadRudpProbeRequest(request.data(), request.size(), &p));
  EXPECT_EQ(p.sessionId, 0x01020304u);
  EXPECT_EQ(p.socketId, 0x0A0B0C0Du);
  const std::vector<uint8_t> answer = WriteRudpProbeAnswer(request.data(), request.size(), 4567);
  ASSERT_EQ(answer.size(), kSGRudpProbeAnswerSize);
  EXPECT_EQ(answer[0], 0xA3);
  // The answer repeats the request from byte 1 on; only the first byte differs, and the port comes
  // after the repeated part.
  EXPECT_TRUE(std::equal(request.begin() + 1, request.end(), answer.begin() + 1));
  ASSERT_TRUE(ReadRudpProbeAnswer(answer.data(), answer.size(), &p));
  EXPECT_EQ(p.port, 4567);
  EXPECT_EQ(p.socketId, 0x0A0B0C0Du);
}

TEST(SGRudpPacket, ChannelPrefixCarriesChannelAndLengthAndAZeroSpareByte) {
  uint8_t prefix[kSGRudpPrefix];
  // Filled with a value other than 0, so a byte the writer skips is noticed, the spare last one
  // included.
  std::memset(prefix, 0xEE, sizeof(prefix));
  WriteRudpPrefix(5, 600, prefix);
  const uint8_t want[] = {0x05, 0x00, 0x58, 0x02, 0x00, 0x00, 0x00};
  EXPECT_EQ(0, std::memcmp(prefix, want, sizeof(want)));
}

// Random mutations of valid datagrams and bodies: the readers never read past the end
// (the sanitizers watch) and never accept a length that disagrees.
TEST(SGRudpPacket, RandomMutationsNeverOverRead) {
  // The fixed seed lets a failure come back on the next run of the same build.
  std::mt19937 rng(42);
  uint32_t seq = 500;
  const std::vector<uint8_t> payload(700, 'p');
  std::vector<std::vector<uint8_t>> seeds = {
      WriteRudpConnect(kConnId, 255, 1, 2, false), WriteRudpAccept(testing::SGRudpIds(1, 2), 256, 2, 1, true),
      WriteRudpReset(testing::SGRudpIds(1, 2)), WriteRudpDatagram(testing::SGRudpIds(1, 2), 9, payload.data(), 100),
      WriteRudpMessage(testing::SGRudpIds(1, 2), 3, payload.data(), payload.size(), &seq)[1],
      WriteRudpProbeRequest(1, 2), WriteRudpProbeAnswer(WriteRudpProbeRequest(1, 2).data(), 10, 3)};
  const std::vector<std::vector<uint8_t>> bodies = {
      WriteRudpAckBody(5, RudpReceiveState{}), WriteRudpAckBody(5, RudpReceiveState{298, {300, 302, 309}}),
      WriteRudpAckBody(5, RudpReceiveState{298, {300, 900, 1000}})};
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    const bool ack = round % 3 == 0;
    std::vector<uint8_t> d = ack ? bodies[rng() % bodies.size()] : seeds[rng() % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      switch (rng() % 3) {
        case 0:
          // An earlier edit may have cut the buffer to nothing, and a remainder by 0 is undefined.
          if (!d.empty()) d[rng() % d.size()] = static_cast<uint8_t>(rng());
          break;
        case 1:
          // New sizes run from 0 to seven bytes above the present one, so this both cuts and pads
          // with zeros.
          d.resize(rng() % (d.size() + 8));
          break;
        default:
          d.insert(d.begin() + static_cast<long>(rng() % (d.size() + 1)), static_cast<uint8_t>(rng()));
          break;
      }
    }
    // Exactly sized copies, so reading one byte too far is seen.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[d.size() ? d.size() : 1]);
    std::copy(d.begin(), d.end(), exact.get());
    if (ack) {
      RudpAckBody body;
      if (ReadRudpAckBody(exact.get(), d.size(), &body)) {
        ++accepted;
        EXPECT_LE(body.listed.size(), kSGRudpMaxListed);
        EXPECT_LE(body.bits.size(), kSGRudpMaxBitmap);
        // Called so that expanding an accepted bitmap or list also runs under the sanitizers; the
        // result isn't needed.
        body.Received();
      }
      continue;
    }
    RudpHead h;
    if (ReadRudpHead(exact.get(), d.size(), &h)) {
      ++accepted;
      EXPECT_EQ(h.totalLength, d.size());
      EXPECT_LE(h.bodyOffset, d.size());
    }
    RudpProbe p;
    ReadRudpProbeRequest(exact.get(), d.size(), &p);
    ReadRudpProbeAnswer(exact.get(), d.size(), &p);
  }
  // Were each mutation refused, the checks on accepted input would not have run at all and the
  // test would prove little.
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace duv
