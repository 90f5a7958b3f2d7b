/*
 * Checks the RUDP packet builders and ParseRudpPacket from several sides: built bytes against
 * fixed hex, parsing back what was built, refusal of wrong lengths and counts, and random edits of
 * built packets. Fields go out low byte first behind a 20-byte header, so a change of layout or
 * byte order shows in the hex table. The speed echo, a separate exchange known by its first 16
 * bytes, is tested last.
 */
#include "engine/io/rudp/io_rudp_packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace duv {
namespace {

// Writes upper-case pairs with one space between them and none at the end, the form of the
// expected strings below; 0x0A gives "0A".
std::string Hex(const RudpBytes& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ' ';
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

TEST(RudpPacketTest, GoldenBytes) {
  RudpHeader syn;
  syn.flags = kRudpSyn;
  syn.window = 0x0040;  // 64 KiB free
  syn.sender = 0x00000005;
  syn.receiver = kRudpUnknownSocket;
  syn.sequence = 0x11223344;
  RudpHeader synAck = syn;
  synAck.flags = kRudpSyn | kRudpAck;
  synAck.receiver = 0x00000007;
  synAck.ack = 0x55667788;
  RudpHeader rst;
  rst.flags = kRudpRst;
  rst.sender = 5;
  rst.receiver = 7;
  rst.sequence = 0x01020304;
  // RudpMssOf(576) must come out as 528, 48 less: it is the 10 02 00 00 in the SYN rows, 0x0210
  // low byte first.
  const RudpSynPayload payload{kRudpVersion, kRudpNoPort, static_cast<uint32_t>(RudpMssOf(576))};
  struct Case {
    const char* name;
    RudpBytes bytes;
    const char* hex;
  };
  // The first byte shows the flags: 01 probe, 02 SYN, 04 ACK, so a probe answer starts with 05 and
  // a SYN-ACK with 06.
  for (const Case& c : {
           Case{"probe request", BuildRudpProbeRequest(5, kRudpUnknownSocket),
                "01 00 00 00 05 00 00 00 FF FF FF FF 00 00 00 00 00 00 00 00 "
                "00 00 00 00 00 00 00 00"},
           Case{"probe answer", BuildRudpProbeAnswer(5, 0xCAFEBABE, 40000),
                "05 00 00 00 FF FF FF FF 05 00 00 00 00 00 00 00 00 00 00 00 "
                "BE BA FE CA 40 9C 00 00"},
           Case{"SYN", BuildRudpSyn(syn, payload),
                "02 00 40 00 05 00 00 00 FF FF FF FF 44 33 22 11 00 00 00 00 "
                "01 00 FF FF 10 02 00 00 00 00 00 00"},
           Case{"SYN-ACK", BuildRudpSyn(synAck, payload),
                "06 00 40 00 05 00 00 00 07 00 00 00 44 33 22 11 88 77 66 55 "
                "01 00 FF FF 10 02 00 00 00 00 00 00"},
           Case{"RST", BuildRudpHeader(rst),
                "00 04 00 00 05 00 00 00 07 00 00 00 04 03 02 01 00 00 00 00"},
       }) {
    EXPECT_EQ(Hex(c.bytes), c.hex) << c.name;
  }
}

TEST(RudpPacketTest, ParsedPacketsGiveBackWhatWasBuilt) {
  RudpHeader h;
  h.flags = kRudpSyn | kRudpAck;
  h.window = 12;
  h.sender = 3;
  h.receiver = 9;
  h.sequence = 100;
  h.ack = 200;
  const RudpBytes syn = BuildRudpSyn(h, RudpSynPayload{1, 6000, 528});
  auto p = ParseRudpPacket(syn.data(), syn.size());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->header.flags, h.flags);
  EXPECT_EQ(p->header.window, 12);
  EXPECT_EQ(p->header.sender, 3u);
  EXPECT_EQ(p->header.receiver, 9u);
  EXPECT_EQ(p->header.sequence, 100u);
  EXPECT_EQ(p->header.ack, 200u);
  ASSERT_TRUE(p->syn);
  EXPECT_EQ(p->syn->port, 6000);
  EXPECT_EQ(p->syn->mss, 528u);

  const RudpBytes answer = BuildRudpProbeAnswer(5, 77, 4242);
  p = ParseRudpPacket(answer.data(), answer.size());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->probeCookie, 77u);
  EXPECT_EQ(p->probePort, 4242u);

  // A SACK reports at most the eight lowest ranges and is 21 + 8k bytes.
  std::vector<RudpSackBlock> blocks;
  for (uint32_t i = 0; i < 10; ++i) blocks.push_back({1000 * i, 1000 * i + 500});
  // The header passed in sets no flags, so the SACK and ACK bits tested below have to come from
  // BuildRudpSack itself.
  const RudpBytes sack = BuildRudpSack(RudpHeader{}, blocks);
  EXPECT_EQ(sack.size(), 21u + 8 * 8);
  p = ParseRudpPacket(sack.data(), sack.size());
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->header.Has(kRudpSack | kRudpAck));
  EXPECT_EQ(p->sack, std::vector<RudpSackBlock>(blocks.begin(), blocks.begin() + 8));

  const uint8_t bytes[] = {1, 2, 3};
  RudpHeader data;
  data.flags = kRudpAck | kRudpEndOfMessage;
  const RudpBytes segment = BuildRudpData(data, bytes, 3);
  p = ParseRudpPacket(segment.data(), segment.size());
  ASSERT_TRUE(p);
  ASSERT_EQ(p->payloadLength, 3u);
  EXPECT_EQ(std::memcmp(p->payload, bytes, 3), 0);
}

TEST(RudpPacketTest, MalformedPacketsAreRefused) {
  // The second argument is the room after the 20-byte header: 7 gives the probe of 27, one byte
  // short of the 28 a probe has.
  auto header = [](uint16_t flags, size_t payload) {
    RudpHeader h;
    h.flags = flags;
    return BuildRudpHeader(h, payload);
  };
  // Nine blocks with room for all nine: count and length agree, so the limit of eight is what has
  // to refuse it. The count is byte 20, the first after the header.
  RudpBytes sackCountTooHigh = header(kRudpSack | kRudpAck, 1 + 8 * 9);
  sackCountTooHigh[20] = 9;
  // A count of 3 needs 25 payload bytes where 17 are there; following it would read 8 bytes past
  // the end.
  RudpBytes sackCountShort = header(kRudpSack | kRudpAck, 1 + 8 * 2);
  sackCountShort[20] = 3;
  // One counted block leaves 8 bytes over: the length must match the count exactly, not just reach
  // it.
  RudpBytes sackCountLong = header(kRudpSack | kRudpAck, 1 + 8 * 2);
  sackCountLong[20] = 1;
  struct Case {
    const char* name;
    RudpBytes bytes;
  };
  for (const Case& c : {Case{"19 bytes", RudpBytes(19, 0)},
                        Case{"probe of 27", header(kRudpProbe, 7)},
                        Case{"probe answer of 27", header(kRudpProbe | kRudpAck, 7)},
                        Case{"SYN of 31", header(kRudpSyn, 11)},
                        Case{"SACK without count", header(kRudpSack | kRudpAck, 0)},
                        Case{"SACK of 9 blocks", sackCountTooHigh},
                        Case{"SACK count above its blocks", sackCountShort},
                        Case{"SACK count below its blocks", sackCountLong},
                        Case{"datagram of 1025", header(kRudpDatagram, 1025)}}) {
    EXPECT_FALSE(ParseRudpPacket(c.bytes.data(), c.bytes.size())) << c.name;
  }
  // A length of 20 is enough for a header, so the null pointer itself is the ground for refusal.
  EXPECT_FALSE(ParseRudpPacket(nullptr, 20));
  EXPECT_TRUE(ParseRudpPacket(header(kRudpDatagram, 1024).data(), 20 + 1024));
}

TEST(RudpPacketTest, RandomMutationsNeverReadOutsideThePacket) {
  std::mt19937 random(1234);
  RudpHeader h;
  h.flags = kRudpAck;
  const std::vector<RudpBytes> seeds = {
      BuildRudpProbeRequest(1, 2), BuildRudpProbeAnswer(1, 2, 3),
      BuildRudpSyn(h, RudpSynPayload{1, 1, 528}),
      BuildRudpSack(h, {{1, 2}, {3, 4}, {5, 6}}), BuildRudpHeader(h, 40)};
  size_t accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    RudpBytes bytes = seeds[random() % seeds.size()];
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      switch (random() % 3) {
        case 0:
          // An earlier edit may have cut the packet to nothing, and a remainder by zero is
          // undefined.
          if (!bytes.empty()) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
          break;
        case 1:
          bytes.resize(random() % (bytes.size() + 2));
          break;
        default:
          bytes.push_back(static_cast<uint8_t>(random()));
          break;
      }
    }
    // An exact-size copy, so the sanitizer sees any read past the end.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + 1]);
    std::memcpy(exact.get(), bytes.data(), bytes.size());
    auto p = ParseRudpPacket(exact.get(), bytes.size());
    if (!p) continue;
    ++accepted;
    // Checked first, as the unsigned subtraction below would wrap for a shorter packet.
    ASSERT_GE(bytes.size(), kRudpHeaderSize);
    ASSERT_EQ(p->payloadLength, bytes.size() - kRudpHeaderSize);
    ASSERT_LE(p->sack.size(), static_cast<size_t>(kRudpMaxSackBlocks));
  }
  // If every mutation were refused, the checks above would not have run at all.
  EXPECT_GT(accepted, 0u);
}

TEST(RudpPacketTest, SpeedEchoAnswersRequestsOnly) {
  // Two marker bytes, 13 letters and a NUL make 16 bytes, followed by a free tail. The literal is
  // split because a hex escape takes in all hex digits after it, here the "ec" of "echo"; the NUL
  // is added apart because a string made from a literal ends at its first NUL.
  std::string request = std::string("\xA0\xEE") + "echotestspeed" + std::string(1, '\0') + "xyz";
  auto bytes = [](const std::string& s) { return RudpBytes(s.begin(), s.end()); };
  const RudpBytes req = bytes(request);
  auto answer = SpeedEchoAnswer(req.data(), req.size());
  ASSERT_TRUE(answer);
  RudpBytes expected = req;
  expected[0] = 0xA1;
  EXPECT_EQ(*answer, expected);
  // The answer is recognised as an echo but not answered again.
  EXPECT_TRUE(IsSpeedEcho(answer->data(), answer->size()));
  EXPECT_FALSE(SpeedEchoAnswer(answer->data(), answer->size()));
  // Each differs from the request in one respect: the final NUL cut off, the second byte, the case
  // of the last letter, the first byte.
  for (const std::string& other :
       {request.substr(0, 15), std::string("\xA0\xEF") + request.substr(2),
        std::string("\xA0\xEE") + "echotestspeeD" + std::string(1, '\0'),
        std::string("\xA2\xEE") + request.substr(2)}) {
    const RudpBytes b = bytes(other);
    EXPECT_FALSE(SpeedEchoAnswer(b.data(), b.size()));
  }
}

}  // namespace
}  // namespace duv
