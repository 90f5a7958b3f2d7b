/*
 * Checks the datagrams the phone builds, the parsing of those it receives, the reassembly of
 * fragmented commands and the masking of commands in logs. Outgoing bytes are compared with fixed
 * examples or read back by the boxwire helpers, which also write the incoming datagrams. For round
 * trips the phone's own fragments are decoded, rewritten in the incoming layout, parsed by
 * ParseIncoming and handed in order to a CommandReassembler. That reassembler keeps state between
 * datagrams, so several tests reuse one on purpose to see that a finished, dropped or refused
 * command leaves nothing behind.
 */
#include "engine/tvbox/relay_protocol.h"

#include <algorithm>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "engine/base/duv_logging.h"
#include "tests/engine/tvbox/box_wire.h"

namespace tvboxremote {
namespace {

// 36 characters, so its compact prefix is the single byte 0x24 and it takes 37 bytes on the wire.
// The golden bytes and the 100-byte body below depend on this length.
const std::string kZeroId = "00000000-0000-0000-0000-000000000000";
// Six characters, hence the 0x06 prefix and seven bytes in the golden datagrams.
const std::string kProtocolSerial = "ABC123";

// The fixed seed gives the same bytes on each run. Such bytes do not shrink under compression,
// which is how the tests get commands that stay plain.
std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// Encoded length of a text: the compact prefix plus the bytes.
std::size_t EncodedLength(std::size_t n) { return n + (n < 0x80 ? 1 : n < 0x4000 ? 2 : 3); }

// Builds a text whose prefix and bytes together take the wanted length, so cases can sit exactly
// on the 512-byte boundary. For 513 it starts at n = 512, which would encode to 514, and steps
// down to 511, which gives 511 + 2 = 513. Where the prefix grows a length can be skipped: 129 is
// unreachable, since 127 encodes to 128 and 128 to 130, and the result then encodes to one byte
// less.
std::string TextWithEncodedLength(std::size_t encoded, bool compressible, unsigned seed = 1) {
  // A prefix takes at least one byte, so the search starts from the largest possible text; encoded
  // must be at least 1.
  std::size_t n = encoded - 1;
  while (EncodedLength(n) > encoded) --n;
  return compressible ? std::string(n, 'a') : RandomBytes(n, seed);
}

// Pins the layout byte by byte, independently of the boxwire decoder, so an error shared by
// builder and decoder would still show.
TEST(RelayProtocolTest, FindDatagramMatchesTheGoldenBytes) {
  const Bytes find = BuildFindRequest(kZeroId, kProtocolSerial);
  // Big-endian header: type 0x64 = 100, body length 0x002D = 45, checksum 0xFF6E, then the
  // identity's prefix 0x24. The checksum fills the 16-bit sum up to all ones: 0x0064 + 0x002D +
  // 0xFF6E = 0xFFFF.
  Bytes expected = {0x00, 0x00, 0x00, 0x64, 0x00, 0x2D, 0xFF, 0x6E, 0x24};
  expected.insert(expected.end(), kZeroId.begin(), kZeroId.end());
  expected.push_back(0x06);
  expected.insert(expected.end(), kProtocolSerial.begin(), kProtocolSerial.end());
  expected.push_back(0x00);
  // 8 header bytes + 37 for the identity + 7 for the serial + 1 closing zero byte = 53.
  ASSERT_EQ(find.size(), 53u);
  EXPECT_EQ(find, expected);
}

TEST(RelayProtocolTest, RoutedHeaderWithHundredByteBodyMatchesTheGoldenBytes) {
  // 37 + 7 (pair) + 4 (inner type) + 37 + 7 (pair) + 4 (sequence) + 1 + 3 (text) = 100.
  const Bytes routed = BuildPanTilt(kZeroId, kProtocolSerial, 1, "abc");
  ASSERT_EQ(routed.size(), 108u);
  // Type 0x74 = 116, body length 0x64 = 100, and a checksum of 0xFF27 because 0x74 + 0x64 + 0xFF27
  // = 0xFFFF.
  EXPECT_EQ(Bytes(routed.begin(), routed.begin() + 8), (Bytes{0x00, 0x00, 0x00, 0x74, 0x00, 0x64, 0xFF, 0x27}));
}

TEST(RelayProtocolTest, EveryOutgoingHeaderPassesTheInternetChecksumAndStatesItsBodyLength) {
  // Starts just below the 32-bit limit so that the fragments' numbering wraps while their headers
  // are checked.
  std::uint32_t seq = 0xFFFFFFFE;
  std::vector<Bytes> datagrams = {
      BuildFindRequest("local", "box"), BuildLeave("local", "box"),          BuildConnect("l", "b", 7),
      BuildDisconnect("l", "b"),        BuildKeepAlive("l", "b"),            BuildAck("l", "b", 9),
      BuildPanTilt("l", "b", 3, "81010601"),
  };
  // 3000 random bytes encode to 3002, which at 512 bytes a chunk makes six fragments, the last one
  // shorter than the others.
  for (auto& fragment : BuildCommandFragments("l", "b", RandomBytes(3000, 4), &seq)) datagrams.push_back(fragment);
  for (const auto& d : datagrams) {
    // Must stop the test on failure, because the loop below reads the first eight bytes without
    // checking the size again.
    ASSERT_GE(d.size(), kHeaderSize);
    std::uint32_t sum = 0;
    // The words are read low byte first although the header is big-endian. A ones' complement sum
    // that is all ones stays so when the bytes of each word are swapped, so either order works as
    // long as the carries are folded back in.
    for (std::size_t i = 0; i < 8; i += 2) sum += d[i] | (d[i + 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    EXPECT_EQ(sum, 0xFFFFu);
    EXPECT_EQ(boxwire::Decode(d).body_length, d.size() - kHeaderSize);
  }
}

TEST(RelayProtocolTest, OutgoingBodiesCarryTheirFields) {
  // Four different bytes in the sequence number make a wrong byte order visible, and the set top
  // bit shows any signed handling.
  const auto connect = boxwire::Decode(BuildConnect("me", "box", 0xA1B2C3D4));
  // Connect, acknowledgement and pan-tilt travel inside a routed datagram of type 116 and differ
  // by their inner type, while leave has an outer type of its own.
  EXPECT_EQ(connect.type, 116u);
  EXPECT_EQ(connect.local, "me");
  EXPECT_EQ(connect.box, "box");
  EXPECT_EQ(connect.inner, 102u);
  EXPECT_EQ(connect.seq, 0xA1B2C3D4u);
  const auto leave = boxwire::Decode(BuildLeave("me", "box"));
  EXPECT_EQ(leave.type, 117u);
  EXPECT_EQ(leave.box, "box");
  const auto ack = boxwire::Decode(BuildAck("me", "box", 44));
  EXPECT_EQ(ack.inner, 109u);
  EXPECT_EQ(ack.seq, 44u);
  const auto pan = boxwire::Decode(BuildPanTilt("me", "box", 5, "8101060103"));
  EXPECT_EQ(pan.text, "8101060103");
}

// The limit applies to the encoded length, prefix included. Up to 512 the command goes plain in
// one fragment; from 513 it is compressed if that helps and otherwise split into chunks of 512.
TEST(RelayProtocolTest, FragmentsCommandsByEncodedLength) {
  struct Case {
    const char* name;
    std::string text;
    bool compressed;
    // Bit 1 marks the first fragment, 4 the last and 8 a compressed command. A lone fragment is
    // therefore 5, or 13 when compressed, and a plain middle fragment is 0.
    std::vector<std::uint32_t> flags;
    std::vector<std::size_t> chunks;  // empty: not checked
  };
  const std::vector<Case> cases = {
      {"short", "{}", false, {5}, {3}},
      {"encoded 512 never compressed", TextWithEncodedLength(512, true), false, {5}, {512}},
      {"encoded 513 compressible", TextWithEncodedLength(513, true), true, {13}, {}},
      {"encoded 513 incompressible", TextWithEncodedLength(513, false), false, {1, 4}, {512, 1}},
      {"encoded 1025 incompressible", TextWithEncodedLength(1025, false), false, {1, 0, 4}, {512, 512, 1}},
  };
  for (const auto& c : cases) {
    // The counter is raised before each use, so from the largest value the first fragment gets
    // number 0.
    std::uint32_t seq = 0xFFFFFFFF;  // numbering wraps
    const auto fragments = BuildCommandFragments("l", "b", c.text, &seq);
    // Has to be fatal: the loop uses the same index for the expected flags and chunk sizes.
    ASSERT_EQ(fragments.size(), c.flags.size()) << c.name;
    // Encodes the text a second time on its own, to learn the payload size that the fragments
    // should state.
    const EncodedCommand encoded = EncodeCommand(c.text);
    EXPECT_EQ(encoded.compressed, c.compressed) << c.name;
    for (std::size_t i = 0; i < fragments.size(); ++i) {
      const auto d = boxwire::Decode(fragments[i]);
      EXPECT_EQ(d.flags, c.flags[i]) << c.name << " #" << i;
      EXPECT_EQ(d.seq, static_cast<std::uint32_t>(i)) << c.name;
      // The total is the length before compression and the payload the length actually sent. They
      // are equal for plain commands and differ for compressed ones.
      EXPECT_EQ(d.total, EncodedLength(c.text.size())) << c.name;
      EXPECT_EQ(d.payload, encoded.payload.size()) << c.name;
      if (!c.chunks.empty()) {
        EXPECT_EQ(d.chunk.size(), c.chunks[i]) << c.name;
      }
    }
    // The caller's counter ends on the last number used, not the next free one: with three
    // fragments it goes from 0xFFFFFFFF to 2.
    EXPECT_EQ(seq, static_cast<std::uint32_t>(fragments.size() - 1)) << c.name;
  }
}

TEST(RelayProtocolTest, LargeCompressedCommandSpansFragmentsWithCompressedFlags) {
  std::string text;
  // Multiplying by 7919 modulo 10007 gives 4000 different numbers (0, 7919, 5831, ...). With no
  // long repeats the text still shrinks, as it is only digits and commas, but not enough to fit
  // one fragment.
  for (int i = 0; i < 4000; ++i) text += std::to_string(i * 7919 % 10007) + ",";
  std::uint32_t seq = 10;
  const auto fragments = BuildCommandFragments("l", "b", text, &seq);
  // Three fragments are the fewest that include a middle one, whose flags would otherwise go
  // unchecked.
  ASSERT_GE(fragments.size(), 3u);
  for (std::size_t i = 0; i < fragments.size(); ++i) {
    // Gives 9 for the first fragment, 8 for those between and 12 for the last.
    const std::uint32_t expected = 8 | (i == 0 ? 1 : 0) | (i + 1 == fragments.size() ? 4 : 0);
    EXPECT_EQ(boxwire::Decode(fragments[i]).flags, expected) << i;
  }
}

// Sends the phone's own fragments back as if the box had written them.
std::string ReassembleAsBox(const std::vector<Bytes>& fragments, CommandReassembler& reassembler) {
  std::string text;
  for (const auto& f : fragments) {
    const auto d = boxwire::Decode(f);
    // The identities change places because the box is now the sender; flags, numbers and lengths
    // are passed on as the phone wrote them.
    const Bytes incoming = boxwire::Fragment("b", "l", d.flags, d.seq, d.total, d.payload, d.chunk);
    IncomingPacket packet;
    EXPECT_EQ(ParseIncoming(incoming.data(), incoming.size(), &packet), ParseResult::kOk);
    const auto result = reassembler.Add(packet, &text);
    // Both incomplete and complete are fine here. Callers compare the returned text, which stays
    // empty if the command never completes.
    EXPECT_NE(result, CommandReassembler::Result::kDropped);
  }
  return text;
}

TEST(RelayProtocolTest, CommandsRoundTripPlainAndCompressed) {
  std::string big;
  for (int i = 0; i < 300; ++i) big += "{\"UserID\": \"" + std::to_string(i) + "\"},";
  // Covers the empty command, which is a lone zero-length prefix, both sides of the compression
  // limit, a plain command of ten fragments and a compressible one.
  const std::vector<std::string> texts = {"", "{}", TextWithEncodedLength(512, true), TextWithEncodedLength(513, true),
                                          RandomBytes(5000, 9), big};
  CommandReassembler reassembler;
  for (const auto& text : texts) {
    std::uint32_t seq = 0;
    EXPECT_EQ(ReassembleAsBox(BuildCommandFragments("l", "b", text, &seq), reassembler), text);
    // Needed for the empty text above all: an unfinished command would also return an empty
    // string, and only the reassembler's state tells the two apart.
    EXPECT_FALSE(reassembler.gathering());
  }
}

// The order of the identities on the wire depends on the sender. Find and relay answers name the
// local side first, while datagrams from the box name the box first, and the parser has to sort
// them into the same two fields.
TEST(RelayProtocolTest, ParsesEveryIncomingTypeWithIdentitiesByRole) {
  // One packet serves all four parses, so each check reads fields that the parse just before it
  // must have set.
  IncomingPacket p;
  const auto find = boxwire::FindAnswer(-7, "L", "B");
  ASSERT_EQ(ParseIncoming(find.data(), find.size(), &p), ParseResult::kOk);
  EXPECT_EQ(p.result, -7);
  EXPECT_EQ(p.local_id, "L");
  EXPECT_EQ(p.box_sn, "B");
  const auto connect = boxwire::ConnectAnswer("B", "L", 0, 77);
  ASSERT_EQ(ParseIncoming(connect.data(), connect.size(), &p), ParseResult::kOk);
  EXPECT_EQ(p.local_id, "L");
  EXPECT_EQ(p.box_sn, "B");
  EXPECT_EQ(p.seq, 77u);
  const auto pan = boxwire::PanTilt("B", "L", 5, "x");
  ASSERT_EQ(ParseIncoming(pan.data(), pan.size(), &p), ParseResult::kOk);
  EXPECT_EQ(p.text, "x");
  const auto relay = boxwire::RelayAnswer(-8, "L", "B");
  ASSERT_EQ(ParseIncoming(relay.data(), relay.size(), &p), ParseResult::kOk);
  EXPECT_EQ(p.result, -8);
  EXPECT_EQ(p.local_id, "L");
}

// Each datagram is meant to break a rule of the format, except the keep-alives at the end, which
// are accepted whatever follows their type.
TEST(RelayProtocolTest, RefusesMalformedDatagrams) {
  struct Case {
    const char* name;
    Bytes bytes;
    ParseResult expected;
  };
  auto truncated = boxwire::ConnectAnswer("B", "L", 0, 1);
  truncated.pop_back();
  // A well-formed fragment to start from: the chunk is the prefix 2 plus two letters, so total and
  // payload are both 3. Taking away or adding one byte makes it disagree with its stated chunk
  // length.
  auto chunk_short = boxwire::Fragment("B", "L", 5, 1, 3, 3, {2, 'h', 'i'});
  chunk_short.pop_back();
  auto chunk_long = boxwire::Fragment("B", "L", 5, 1, 3, 3, {2, 'h', 'i'});
  chunk_long.push_back(0);
  // Flags 13 in the total-cap and oversized-chunk cases mark the command as compressed, which
  // allows total and payload to differ. With 5 the rule that plain lengths must match would refuse
  // them first, and the intended check would go untested.
  const std::vector<Case> cases = {
      {"empty", {}, ParseResult::kTooShort},
      {"three bytes", {101, 0, 0}, ParseResult::kTooShort},
      {"unknown type", boxwire::Writer().u32(104).bytes, ParseResult::kUnknownType},
      {"outgoing find type", boxwire::Writer().u32(100).bytes, ParseResult::kUnknownType},
      {"truncated connect answer", truncated, ParseResult::kMalformed},
      {"text length past the end", boxwire::Writer().u32(101).i32(0).u8(0x7F).bytes, ParseResult::kMalformed},
      {"rejected length prefix", boxwire::Writer().u32(103).u8(0xF8).bytes, ParseResult::kMalformed},
      {"chunk shorter than stated", chunk_short, ParseResult::kMalformed},
      {"bytes after the chunk", chunk_long, ParseResult::kMalformed},
      {"total over the cap", boxwire::Fragment("B", "L", 13, 1, kMaxCommandLength + 1, 2, {1, 2}), ParseResult::kMalformed},
      {"payload over the cap", boxwire::Fragment("B", "L", 5, 1, 2, kMaxCommandLength + 1, {1, 2}), ParseResult::kMalformed},
      {"plain payload differs from total", boxwire::Fragment("B", "L", 5, 1, 9, 2, {1, 2}), ParseResult::kMalformed},
      {"chunk larger than payload", boxwire::Fragment("B", "L", 13, 1, 9, 1, {1, 2}), ParseResult::kMalformed},
      {"empty chunk", boxwire::Fragment("B", "L", 5, 1, 2, 2, {}), ParseResult::kMalformed},
      {"keep-alive without body", boxwire::Writer().u32(105).bytes, ParseResult::kOk},
      {"keep-alive with a body that is no pair", boxwire::Writer().u32(105).u8(0x7F).u8(1).bytes, ParseResult::kOk},
  };
  for (const auto& c : cases) {
    IncomingPacket p;
    // For the empty case data() may be null, so the parser has to look at the size before it reads
    // anything.
    EXPECT_EQ(ParseIncoming(c.bytes.data(), c.bytes.size(), &p), c.expected) << c.name;
  }
}

// Builds and parses one incoming fragment. The bytes go into the caller's storage because the
// packet holds its chunk as a pointer, so storage must live until the packet has been added.
IncomingPacket FragmentPacket(std::uint32_t flags, std::uint32_t total, std::uint32_t payload, const Bytes& chunk,
                              Bytes* storage) {
  *storage = boxwire::Fragment("B", "L", flags, 1, total, payload, chunk);
  IncomingPacket p;
  EXPECT_EQ(ParseIncoming(storage->data(), storage->size(), &p), ParseResult::kOk);
  return p;
}

// Only the last step of a case must be the one that drops; the steps before it set up the partial
// command. A drop must leave the output text alone, end the gathering and not harm the next
// command.
TEST(RelayProtocolTest, ReassemblyViolationsDropThePartialCommand) {
  struct Step {
    std::uint32_t flags, total, payload;
    Bytes chunk;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // Six bytes that are no valid compressed stream, so the drop comes from decompression and not
  // from a length check.
  const Bytes garbage_deflate(6, 0xAB);
  // Traced with a payload of 4: three bytes and a last fragment of one byte would fit, but 2 + 1 =
  // 3 is short and 3 + 2 = 5 is too many. In the prefix cases the lengths add up, but the prefix
  // claims nine text bytes where only two or three follow.
  const std::vector<Case> cases = {
      {"middle fragment without a first", {{0, 4, 4, {3, 'a', 'b'}}}},
      {"last fragment short of the payload", {{1, 4, 4, {3, 'a'}}, {4, 4, 4, {'b'}}}},
      {"more than the payload", {{1, 4, 4, {3, 'a', 'b'}}, {0, 4, 4, {'c', 'd'}}}},
      {"lengths change midway", {{1, 4, 4, {3, 'a'}}, {4, 5, 5, {'b', 'c'}}}},
      {"corrupt compressed payload", {{13, 40, 6, garbage_deflate}}},
      {"text prefix beyond the command", {{5, 3, 3, {9, 'a', 'b'}}}},
      {"text prefix beyond a gathered command", {{1, 4, 4, {9, 'a'}}, {4, 4, 4, {'b', 'c'}}}},
  };
  // The gathering buffer is kept from one command to the next: after a longer command it
  // holds that command's bytes past this one's end, which no read may reach.
  const std::string longer = RandomBytes(1500, 21);  // plain, three fragments
  // With leftovers in the buffer, a prefix of 9 could be satisfied by stale bytes of the longer
  // command. The check must therefore use this command's length and not the buffer's size.
  for (const bool after_longer : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (after_longer ? ", after a longer command" : ""));
      CommandReassembler reassembler;
      if (after_longer) {
        std::uint32_t seq = 0;
        ASSERT_EQ(ReassembleAsBox(BuildCommandFragments("l", "b", longer, &seq), reassembler), longer);
      }
      CommandReassembler::Result last = CommandReassembler::Result::kIncomplete;
      // A marker value, so that clearing the output on a drop would be noticed as well as writing
      // to it.
      std::string text = "before";
      for (const auto& s : c.steps) {
        Bytes storage;
        last = reassembler.Add(FragmentPacket(s.flags, s.total, s.payload, s.chunk, &storage), &text);
      }
      EXPECT_EQ(last, CommandReassembler::Result::kDropped);
      EXPECT_EQ(text, "before");
      EXPECT_FALSE(reassembler.gathering());
      // A good command still comes through afterwards.
      Bytes storage;
      EXPECT_EQ(reassembler.Add(FragmentPacket(5, 3, 3, {2, 'o', 'k'}, &storage), &text),
                CommandReassembler::Result::kComplete);
      EXPECT_EQ(text, "ok");
    }
  }
}

// The datagram reader, the packet and the reassembler's buffers are reused from one
// datagram to the next: a refused datagram must not spoil the next one, and a command
// must not see the fields or bytes of the one before it (a long compressed command
// leaves larger buffers behind than the shorter ones after it need).
TEST(RelayProtocolTest, ReusedReaderAndBuffersCarryNothingFromOneDatagramToTheNext) {
  std::string long_text;
  for (int i = 0; i < 400; ++i) long_text += "{\"UserID\": \"" + std::to_string(i * 7919 % 10007) + "\"},";
  const std::string plain_text = RandomBytes(700, 5);  // two fragments, not compressed
  const std::string short_text = "{\"CommandID\": \"1001\"}";
  // Turns a command into the datagrams the box would send for it, with the box named first.
  auto as_box = [](const std::string& text) {
    std::uint32_t seq = 0;
    std::vector<Bytes> incoming;
    for (const auto& f : BuildCommandFragments("l", "b", text, &seq)) {
      const auto d = boxwire::Decode(f);
      incoming.push_back(boxwire::Fragment("B", "L", d.flags, d.seq, d.total, d.payload, d.chunk));
    }
    return incoming;
  };
  const auto long_fragments = as_box(long_text);
  const auto plain_fragments = as_box(plain_text);
  // Three fragments mean a payload of more than 1024 bytes, against 702 for the plain command, so
  // the buffers really do hold old bytes beyond the shorter one.
  ASSERT_GE(long_fragments.size(), 3u);  // its payload is longer than the plain command's
  ASSERT_EQ(plain_fragments.size(), 2u);
  Bytes truncated = plain_fragments[0];
  // Leaves the first twelve bytes, the box identity (prefix and letter) and the prefix of the
  // local identity without its letter.
  truncated.resize(4 + 4 + 4 + 2 + 1);  // cut inside the local identity

  struct Step {
    const char* name;
    Bytes datagram;
    ParseResult parsed;
    // Also unused for the pan-tilt step, which never reaches the reassembler.
    CommandReassembler::Result added;  // for parsed command fragments; unused otherwise
    std::string text;                  // the command when complete
  };
  using R = CommandReassembler::Result;
  std::vector<Step> steps;
  for (std::size_t i = 0; i < long_fragments.size(); ++i) {
    const bool last = i + 1 == long_fragments.size();
    steps.push_back({"long compressed command", long_fragments[i], ParseResult::kOk,
                     last ? R::kComplete : R::kIncomplete, last ? long_text : ""});
  }
  steps.push_back({"fragment cut inside its identity", truncated, ParseResult::kMalformed, R::kDropped, ""});
  steps.push_back({"first half of a plain command", plain_fragments[0], ParseResult::kOk, R::kIncomplete, ""});
  // A fragment marked both first and last starts afresh, so it completes and discards the half
  // gathered before it. That is why the second half that follows is dropped.
  steps.push_back({"a command in one datagram amid it", boxwire::Fragment("B", "L", 5, 1, 3, 3, {2, 'h', 'i'}),
                   ParseResult::kOk, R::kComplete, "hi"});
  steps.push_back({"its second half, now orphaned", plain_fragments[1], ParseResult::kOk, R::kDropped, ""});
  for (const auto& f : plain_fragments) {
    // Comparing addresses works because f is a reference to the element itself; with a copy, no
    // fragment would count as the last.
    const bool last = &f == &plain_fragments.back();
    steps.push_back({"shorter plain command after the long one", f, ParseResult::kOk,
                     last ? R::kComplete : R::kIncomplete, last ? plain_text : ""});
  }
  steps.push_back({"pan-tilt text", boxwire::PanTilt("B", "L", 9, "8101"), ParseResult::kOk, R::kIncomplete, ""});
  // Encodes to 2002 bytes, above the 512 limit, so it is compressed, and the repeated letter
  // shrinks to a single fragment.
  const std::string short_compressed(2000, 'a');
  ASSERT_EQ(as_box(short_compressed).size(), 1u);
  steps.push_back({"shorter compressed command in one datagram", as_box(short_compressed).front(), ParseResult::kOk,
                   R::kComplete, short_compressed});
  steps.push_back({"short command", as_box(short_text).front(), ParseResult::kOk, R::kComplete, short_text});

  // Both objects must stay outside the loop. Creating them per step would hide the leftovers this
  // test looks for.
  IncomingPacket packet;
  CommandReassembler reassembler;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // An exact-size copy: the reused reader must not reach past this datagram's end.
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[step.datagram.size()]);
    std::copy(step.datagram.begin(), step.datagram.end(), exact.get());
    ASSERT_EQ(ParseIncoming(exact.get(), step.datagram.size(), &packet), step.parsed);
    // A refused datagram is not passed on, as its packet may be only partly filled. The next step
    // parses into that same packet.
    if (step.parsed != ParseResult::kOk) continue;
    if (packet.type == kPanTiltCommand) {
      // Nothing of the fragments before it is left in the packet.
      EXPECT_EQ(packet.text, "8101");
      EXPECT_EQ(packet.flags, 0u);
      EXPECT_EQ(packet.total_length, 0u);
      EXPECT_EQ(packet.payload_length, 0u);
      // The previous step's buffer has already been freed, so a chunk pointer left over from it
      // would dangle.
      EXPECT_EQ(packet.chunk, nullptr);
      EXPECT_EQ(packet.chunk_length, 0u);
      continue;
    }
    // Matters most right after the pan-tilt step, whose text must be gone once a fragment is
    // parsed into the same packet.
    EXPECT_TRUE(packet.text.empty());
    std::string text = "before";
    EXPECT_EQ(reassembler.Add(packet, &text), step.added);
    // The output changes only when a command completes; otherwise the marker must still be there.
    EXPECT_EQ(text, step.added == R::kComplete ? step.text : "before");
  }
}

// Feeds damaged datagrams to the parser and lets the accepted fragments run on into the
// reassembler. Results are not compared: the test fails on a crash, an exception or a sanitizer
// report.
TEST(RelayProtocolTest, RandomMutationsNeverOverReadOrThrow) {
  std::uint32_t seq = 0;
  std::vector<Bytes> seeds = {boxwire::FindAnswer(0, "L", "B"), boxwire::ConnectAnswer("B", "L", 0, 1),
                              boxwire::Pair(103, "B", "L"),      boxwire::Ack("B", "L", 1),
                              boxwire::PanTilt("B", "L", 2, "8101"), boxwire::RelayAnswer(-7, "L", "B")};
  // The random part cannot shrink, so at least three fragments result and the seeds include first,
  // middle and last ones.
  for (const auto& f : BuildCommandFragments("l", "b", RandomBytes(1500, 3) + std::string(900, 'z'), &seq)) {
    const auto d = boxwire::Decode(f);
    seeds.push_back(boxwire::Fragment("B", "L", d.flags, d.seq, d.total, d.payload, d.chunk));
  }
  std::mt19937 rng(7);
  // Shared by all rounds, so fragments arrive out of order, repeated and with changed lengths on
  // top of whatever was gathered before.
  CommandReassembler reassembler;
  std::size_t accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    Bytes bytes = seeds[rng() % seeds.size()];
    // Applies one to four edits: overwrite a byte, cut the end, insert a byte, or force 0xFF into
    // one of the eight bytes after the type, which is left intact so that parsing gets further.
    // The size guards avoid a modulo by zero once a cut has emptied the datagram.
    for (int edits = 1 + static_cast<int>(rng() % 4); edits > 0; --edits) {
      switch (rng() % 4) {
        case 0: if (!bytes.empty()) bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng()); break;
        case 1: bytes.resize(rng() % (bytes.size() + 1)); break;
        case 2: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(rng() % (bytes.size() + 1)), static_cast<std::uint8_t>(rng())); break;
        default: if (bytes.size() > 4) bytes[4 + rng() % 8 % (bytes.size() - 4)] = 0xFF; break;
      }
    }
    // An exact-size heap copy lets the address sanitizer catch any read past the end.
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bytes.size() ? bytes.size() : 1]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    IncomingPacket p;
    if (ParseIncoming(exact.get(), bytes.size(), &p) != ParseResult::kOk) continue;
    ++accepted;
    if (p.type == kTVBoxCommand) {
      std::string text;
      reassembler.Add(p, &text);
    }
  }
  EXPECT_GT(accepted, 0u);  // the mutations leave some datagrams well formed
}

// Values are replaced and the layout around them is kept. An escaped quote does not end a value,
// an empty value is masked like any other, a number gets no quotes, and an unterminated value is
// masked to the end. The key without a colon after it is left alone.
TEST(RelayProtocolTest, MasksSecretValuesInLogTexts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{\n  \"Pwd\": \"hunter2\",\n  \"User\": \"ann\"\n}", "{\n  \"Pwd\": \"***\",\n  \"User\": \"ann\"\n}"},
      {"{\"ConfCode\":\"12\\\"34\",\"Pwd\":\"\"}", "{\"ConfCode\":\"***\",\"Pwd\":\"***\"}"},
      {"{\"ConfCode\" : 9876}", "{\"ConfCode\" : ***}"},
      {"{\"Pwd\": \"a\", \"x\": {\"Pwd\": \"b\"}}", "{\"Pwd\": \"***\", \"x\": {\"Pwd\": \"***\"}}"},
      {"no secrets \"Pwd\" here", "no secrets \"Pwd\" here"},
      {"{\"Pwd\": \"unterminated", "{\"Pwd\": \"***"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(MaskSecrets(input), expected) << input;
}

// The command is cut before it is masked, so a secret may lose its closing quote and must still be
// hidden. The size shown is that of the whole original command, and line breaks become a backslash
// and an n.
TEST(RelayProtocolTest, CommandInALogLineIsMaskedOnOneLineAndCutWithItsSize) {
  const std::string pad(1000, 'p');
  const std::string secret(5000, 's');
  const std::string acrossTheCut = "{\"Pwd\":\"" + secret + "\"}";
  // The secret starts at byte 6 + 1000 + 9 = 1015, so only its first nine bytes lie within the
  // 1024 that are kept.
  const std::string pastTheCut = "{\"a\":\"" + pad + "\",\"Pwd\":\"" + secret + "\"}";
  // Here the cut falls inside the padding: the six opening characters plus 1018 of padding make
  // 1024, and the secret is never reached.
  const std::string longPad = "{\"a\":\"" + pad + pad + "\",\"Pwd\":\"" + secret + "\"}";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{\n  \"Pwd\": \"hunter2\"\n}", "{\\n  \"Pwd\": \"***\"\\n}"},
      // A secret the cut runs into is masked to the end of the start.
      {acrossTheCut, "{\"Pwd\":\"***... (" + std::to_string(acrossTheCut.size()) + " bytes)"},
      {pastTheCut, "{\"a\":\"" + pad + "\",\"Pwd\":\"***... (" + std::to_string(pastTheCut.size()) + " bytes)"},
      {longPad, "{\"a\":\"" + (pad + pad).substr(0, 1018) + "... (" + std::to_string(longPad.size()) + " bytes)"},
  };
  for (const auto& [command, logged] : cases) EXPECT_EQ(CommandForLog(command), logged) << command.substr(0, 40);
  // A command as long as a box may send makes a line of a bounded length.
  EXPECT_LT(CommandForLog(std::string(kMaxCommandLength, 'x')).size(), duv::kLogExcerptBytes + 32);
}

}  // namespace
}  // namespace tvboxremote
