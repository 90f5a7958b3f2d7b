/*
 * Checks the byte stream and its reader by comparing them with literal bytes: values are written
 * into caller-owned buffers and compared, and known bytes are read back. Typed reads and writes
 * raise a std::int64_t on failure, which RaisedBy turns into a value to compare, while the virtual
 * Read and Write answer with a result code. Tables drive many of the tests, and the table of short
 * inputs is shared by the test for raised failures and the one for kept failures. A writer is set
 * to position 0 before its first field. The closing test damages a valid record at random and
 * requires that reading it either succeeds or raises the read failure.
 */
#include "engine/base/duv_bytestream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace duv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs fn and returns the integer it raised, or 0 when it raised nothing.
template <typename Fn>
std::int64_t RaisedBy(Fn&& fn) {
  // Catching matches the type exactly, without integer conversion, so an exception of another type
  // leaves this function and fails the test. A raised 0 could not be told from success.
  try {
    fn();
  } catch (std::int64_t value) {
    return value;
  }
  return 0;
}

// Takes Size() bytes from the start of the buffer, wherever the stream's position stands.
Bytes Written(ByteStream& stream) {
  return Bytes(stream.GetBuffer(), stream.GetBuffer() + stream.Size());
}

// A length and its compact bytes; the same pair serves as expected output for writing and as input
// for reading.
struct LengthCase {
  std::uint32_t value;
  Bytes encoded;
};

// The pairs sit on both sides of each change of form. The first byte tells the form: up to 0x7F it
// is the value, from 0x80 two bytes, from 0xC0 three, from 0xE0 four, and 0xF0 means that four
// value bytes follow. The value is stored high byte first. For example 300 is 0x12C, so the bytes
// are 0x80 | 0x01 = 0x81 and then 0x2C.
const std::vector<LengthCase> kLengthCases = {
    {0, {0x00}},
    {127, {0x7F}},
    {128, {0x80, 0x80}},
    {300, {0x81, 0x2C}},
    {16383, {0xBF, 0xFF}},
    {16384, {0xC0, 0x40, 0x00}},
    {2097151, {0xDF, 0xFF, 0xFF}},
    {2097152, {0xE0, 0x20, 0x00, 0x00}},
    {268435455, {0xEF, 0xFF, 0xFF, 0xFF}},
    {268435456, {0xF0, 0x10, 0x00, 0x00, 0x00}},
    {0xFFFFFFFF, {0xF0, 0xFF, 0xFF, 0xFF, 0xFF}},
};

TEST(ByteStreamTest, CompactLengthsAreByteExactBothWays) {
  for (const auto& c : kLengthCases) {
    SCOPED_TRACE(c.value);
    // The longest form takes five bytes, so the end of this buffer plays no part in the result.
    std::uint8_t buffer[8] = {};
    ByteStream writer(buffer, sizeof buffer, false);
    writer.SetPosition(0);
    EXPECT_EQ(writer.WriteLength(c.value), c.encoded.size());
    EXPECT_EQ(Bytes(buffer, buffer + c.encoded.size()), c.encoded);
    EXPECT_EQ(writer.Tell(), c.encoded.size());

    ByteStream reader(c.encoded.data(), c.encoded.size());
    EXPECT_EQ(reader.ReadLength(), c.value);
    EXPECT_EQ(reader.Tell(), c.encoded.size());
  }
}

// The reader goes by the form that the first byte announces and does not insist on the shortest
// one. In 0xC0 0x00 0x05 the marker bits are dropped and the rest is 0x000005, the same 5 that
// fits in one byte.
TEST(ByteStreamTest, AcceptsLongerCompactFormsThanNeeded) {
  const std::vector<LengthCase> cases = {
      {5, {0x80, 0x05}},
      {5, {0xC0, 0x00, 0x05}},
      {5, {0xE0, 0x00, 0x00, 0x05}},
      {5, {0xF0, 0x00, 0x00, 0x00, 0x05}},
  };
  for (const auto& c : cases) {
    ByteStream reader(c.encoded.data(), c.encoded.size());
    EXPECT_EQ(reader.ReadLength(), c.value);
  }
}

TEST(ByteStreamTest, CompactLengthStartingAboveF0IsRejectedAfterOneByte) {
  // The counter is an int because a std::uint8_t is at most 0xFF, which would keep the condition
  // true for ever.
  for (int first = 0xF1; first <= 0xFF; ++first) {
    // Four bytes follow the first, as many as the 0xF0 form needs, so the failure must come from
    // the first byte and not from a lack of input.
    const Bytes input = {static_cast<std::uint8_t>(first), 0, 0, 0, 0};
    ByteStream reader(input.data(), input.size());
    EXPECT_EQ(RaisedBy([&] { reader.ReadLength(); }), kStreamReadFailure) << first;
    // The first byte stays consumed after the refusal, and the four behind it are not touched.
    EXPECT_EQ(reader.Tell(), 1u);
  }
}

TEST(ByteStreamTest, IntegersAreWrittenLeastSignificantByteFirst) {
  std::uint8_t buffer[16] = {};
  ByteStream writer(buffer, sizeof buffer, false);
  writer.SetPosition(0);
  writer.WriteUInt32(0x01020304);
  writer.WriteUInt16(0xA1B2);
  writer.WriteInt32(-2);
  writer.WriteInt8(-1);
  writer.WriteUInt8(0x7E);
  // The fields start at offsets 0, 4, 6, 10 and 11. The value -2 is 0xFFFFFFFE in two's complement
  // and so begins with 0xFE, and -1 in one byte is 0xFF.
  const Bytes expected = {0x04, 0x03, 0x02, 0x01, 0xB2, 0xA1, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x7E};
  EXPECT_EQ(Bytes(buffer, buffer + expected.size()), expected);

  ByteStream reader(buffer, expected.size());
  std::uint32_t u32 = 0;
  std::int32_t i32 = 0;
  std::int8_t i8 = 0;
  std::uint8_t u8 = 0;
  reader.ReadUInt32(&u32);
  EXPECT_EQ(u32, 0x01020304u);
  EXPECT_EQ(reader.ReadUInt16Value(), 0xA1B2);
  reader.ReadInt32(&i32);
  EXPECT_EQ(i32, -2);
  reader.ReadInt8(&i8);
  EXPECT_EQ(i8, -1);
  reader.ReadUInt8(&u8);
  EXPECT_EQ(u8, 0x7E);
  // The free functions decode the same byte order from plain memory at a byte offset. Offset 4 is
  // where the uint16 starts, right behind the four bytes of the uint32.
  EXPECT_EQ(GetU32(buffer, 0), 0x01020304u);
  EXPECT_EQ(GetU16(buffer, 4), 0xA1B2);
}

TEST(ByteStreamTest, StringsAreLengthThenBytesWithoutTerminator) {
  struct Case {
    std::string text;
    // When set, the length in front is a four-byte integer, low byte first, in place of the
    // compact form.
    bool fixed;
    Bytes encoded;
  };
  const std::vector<Case> cases = {
      {"", false, {0x00}},
      {"", true, {0x00, 0x00, 0x00, 0x00}},
      {"ab", false, {0x02, 'a', 'b'}},
      {"ab", true, {0x02, 0x00, 0x00, 0x00, 'a', 'b'}},
      {std::string(200, 'x'), false, [] {
         // 200 is above 127 and so needs the two-byte form: the high part is 0, which leaves 0x80,
         // and the low byte is 0xC8.
         Bytes b = {0x80, 0xC8};
         b.insert(b.end(), 200, 'x');
         return b;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    // The buffer has exactly the expected size, so a terminator or any other extra byte would
    // raise the write failure.
    std::vector<std::uint8_t> buffer(c.encoded.size());
    ByteStream writer(buffer.data(), buffer.size(), false);
    writer.SetPosition(0);
    writer.WriteString(c.text, c.fixed);
    EXPECT_EQ(buffer, c.encoded);
    EXPECT_EQ(writer.Remaining(), 0u);

    ByteStream reader(c.encoded.data(), c.encoded.size());
    std::string text = "previous";
    // The result is the text's length plus one although no terminator is stored. An empty text
    // therefore gives 1, which keeps 0 free to mean a failed read.
    EXPECT_EQ(reader.ReadString(&text, c.fixed), c.text.size() + 1);
    EXPECT_EQ(text, c.text);
  }
}

struct ShortCase {
  const char* name;
  Bytes input;
  // A plain function pointer, so the lambdas in the table must not capture anything.
  void (*read)(ByteStream&);
};

// Built on the first call and then shared. Both tests that walk it expect a read failure from each
// entry, so an input that reads successfully does not belong here.
const std::vector<ShortCase>& ShortCases() {
  static const std::vector<ShortCase> cases = {
      {"uint8 of nothing", {}, [](ByteStream& s) { std::uint8_t v; s.ReadUInt8(&v); }},
      {"uint16 of one byte", {1}, [](ByteStream& s) { s.ReadUInt16Value(); }},
      {"uint32 of three bytes", {1, 2, 3}, [](ByteStream& s) { std::uint32_t v; s.ReadUInt32(&v); }},
      {"two-byte length cut", {0x80}, [](ByteStream& s) { s.ReadLength(); }},
      {"five-byte length cut", {0xF0, 1, 2}, [](ByteStream& s) { s.ReadLength(); }},
      {"length starting above F0", {0xF1, 1, 2, 3, 4}, [](ByteStream& s) { s.ReadLength(); }},
      {"string announcing 10 with 3 left", {0x0A, 'a', 'b', 'c'},
       [](ByteStream& s) { std::string t; s.ReadString(&t); }},
      {"string whose two-byte length is cut", {0x81},
       [](ByteStream& s) { std::string t; s.ReadString(&t); }},
      {"string announcing 300 with 3 left", {0x81, 0x2C, 'a', 'b', 'c'},
       [](ByteStream& s) { std::string t; s.ReadString(&t); }},
      {"fixed string announcing 4G", {0xFF, 0xFF, 0xFF, 0xFF, 'a'},
       [](ByteStream& s) { std::string t; s.ReadString(&t, true); }},
      {"bytes past the end", {1, 2}, [](ByteStream& s) { std::uint8_t b[3]; s.ReadBytes(b, 3); }},
  };
  return cases;
}

// Heap copy of exact size, so a read past the end is caught by the sanitizer.
std::unique_ptr<std::uint8_t[]> ExactCopy(const Bytes& input) {
  // Empty input gives an array of length zero: the pointer is not null, but no byte may be read
  // through it.
  auto copy = std::make_unique<std::uint8_t[]>(input.size());
  std::copy(input.begin(), input.end(), copy.get());
  return copy;
}

TEST(ByteStreamTest, ShortInputRaisesReadFailure) {
  for (const auto& c : ShortCases()) {
    const auto copy = ExactCopy(c.input);
    ByteStream reader(copy.get(), c.input.size());
    EXPECT_EQ(RaisedBy([&] { c.read(reader); }), kStreamReadFailure) << c.name;
    // After a failure the position may have moved, but not beyond the input.
    EXPECT_LE(reader.Tell(), c.input.size()) << c.name;
    // The flag belongs to streams that keep their failures; one that raises leaves it unset.
    EXPECT_FALSE(reader.failed()) << c.name;
  }
}

// A stream that keeps its read failures raises nothing: the short read and every read
// after it give zeros, texts stay as they were, and failed() tells.
TEST(ByteStreamTest, KeptReadFailuresGiveZerosAndEndTheInput) {
  for (const auto& c : ShortCases()) {
    SCOPED_TRACE(c.name);
    const auto copy = ExactCopy(c.input);
    ByteStream reader(copy.get(), c.input.size());
    // This has to come before the read, because it decides whether the failure is raised or
    // recorded.
    reader.KeepReadFailures();
    EXPECT_EQ(RaisedBy([&] { c.read(reader); }), 0);
    EXPECT_TRUE(reader.failed());
    // The value starts at 7, so the zero expected below shows that the read stored something.
    std::uint32_t value = 7;
    reader.ReadUInt32(&value);
    // A kept failure ends the whole input and not just one field. In the case starting with 0xF1
    // four more bytes follow the refused one, enough for a uint32, yet the value is 0.
    EXPECT_EQ(value, 0u);
    std::string text = "kept";
    // A failed text read returns 0, which a successful one cannot, since it returns at least 1.
    EXPECT_EQ(reader.ReadString(&text), 0u);
    EXPECT_EQ(text, "kept");
    EXPECT_TRUE(reader.failed());
  }
  // Whole fields read as ever.
  const Bytes whole = {0x02, 'o', 'k', 0x04, 0x03, 0x02, 0x01, 0x80, 0x80};
  ByteStream reader(whole.data(), whole.size());
  reader.KeepReadFailures();
  std::string text;
  reader.ReadString(&text);
  std::uint32_t value = 0;
  reader.ReadUInt32(&value);
  EXPECT_EQ(text, "ok");
  EXPECT_EQ(value, 0x01020304u);
  EXPECT_EQ(reader.ReadLength(), 128u);
  EXPECT_FALSE(reader.failed());
}

// A reader pointed at one buffer after another reads each from its start and to its
// end only; a failure on one buffer is forgotten on the next, the choice to keep
// failures is not.
TEST(ByteStreamTest, ByteReaderStartsAfreshOnEachBuffer) {
  const Bytes whole = {0x02, 'o', 'k', 0x04, 0x03, 0x02, 0x01};
  const Bytes cut = {0x05, 'a', 'b'};
  const Bytes shorter = {0x01, 'z'};
  // One use of the reader: the buffer it is given, whether it must end up failed, and what the two
  // reads must leave behind.
  struct Step {
    const Bytes* input;
    bool fails;
    std::string text;
    std::uint32_t value;  // the uint32 after the text; 0 when none
  };
  // The order matters. A whole buffer after the cut one shows that the failure is forgotten, and
  // the short buffer after the longer one would expose an end left over from before.
  const std::vector<Step> steps = {
      {&whole, false, "ok", 0x01020304u},
      {&cut, true, "kept", 0},
      {&whole, false, "ok", 0x01020304u},
      {&shorter, true, "z", 0},  // the uint32 after it runs past this buffer's end
      {&shorter, false, "z", 0},
  };
  ByteReader reader;
  // Called once, before the first Reset, and expected to hold for all the steps.
  reader.KeepReadFailures();
  EXPECT_EQ(reader.Size(), 0u);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& step = steps[i];
    // The copy lives for one step only, so the reader must be pointed at the next one before it
    // reads again.
    const auto copy = ExactCopy(*step.input);
    reader.Reset(copy.get(), step.input->size());
    EXPECT_FALSE(reader.failed());
    EXPECT_EQ(reader.Tell(), 0u);
    EXPECT_EQ(reader.Size(), step.input->size());
    std::string text = "kept";
    std::uint32_t value = 7;
    EXPECT_EQ(RaisedBy([&] {
                reader.ReadString(&text);
                // The uint32 is read where one is stored or where its absence must cause the
                // failure. The last step skips it, so the same bytes that failed one step earlier
                // now end without a failure.
                if (step.value != 0 || step.fails) reader.ReadUInt32(&value);
              }),
              0);
    EXPECT_EQ(reader.failed(), step.fails);
    EXPECT_EQ(text, step.text);
    // Where the uint32 was not read, value still holds its initial 7 and there is nothing to
    // compare.
    if (step.value != 0 || step.fails) {
      EXPECT_EQ(value, step.value);
    }
    // Read-only like any reader of a caller's bytes.
    EXPECT_EQ(reader.Write("x", 1, nullptr, nullptr), SR_ERROR);
  }
}

// A string cut by the end of the bytes raises and leaves the caller's text as it was;
// a whole one replaces it, whatever the text held before.
TEST(ByteStreamTest, ReadStringReplacesTheTextOnlyWhenWhole) {
  // The length announces five bytes and only two follow.
  const Bytes cut = {0x05, 'a', 'b'};
  ByteStream short_reader(cut.data(), cut.size());
  std::string text = "kept";
  EXPECT_EQ(RaisedBy([&] { short_reader.ReadString(&text); }), kStreamReadFailure);
  EXPECT_EQ(text, "kept");

  const Bytes two = {0x01, 'x', 0x03, 'y', 'z', 'w', 0x01, 'v'};
  ByteStream reader(two.data(), two.size());
  // The old text is much longer than the new one, so a leftover tail would show in the comparison.
  text = std::string(100, 'o');
  EXPECT_EQ(reader.ReadString(&text), 2u);
  EXPECT_EQ(text, "x");
  EXPECT_EQ(reader.ReadString(&text), 4u);
  EXPECT_EQ(text, "yzw");
  // A null target still consumes the length and the text and returns the same count, here 1 + 1 =
  // 2.
  EXPECT_EQ(reader.ReadString(nullptr), 2u);  // skipped
  EXPECT_EQ(reader.Tell(), two.size());
}

// Every length form reads a text that fills the bytes to their last one, the longer forms
// than needed included.
TEST(ByteStreamTest, ReadStringTakesEveryLengthForm) {
  struct Case {
    const char* name;
    // The encoded length as literal bytes, which need not be the form that WriteLength would
    // choose.
    Bytes prefix;
    std::size_t length;
  };
  const std::vector<Case> cases = {
      {"one byte", {0x7F}, 127},
      {"two bytes", {0x80, 0x80}, 128},
      {"two bytes, longer than needed", {0x80, 0x05}, 5},
      {"two bytes, the longest", {0xBF, 0xFF}, 16383},
      {"three bytes", {0xC0, 0x40, 0x00}, 16384},
      {"five bytes", {0xF0, 0x00, 0x00, 0x00, 0x03}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes input = c.prefix;
    // Running through the alphabet makes a copy that starts at the wrong byte differ from the
    // expected text; one repeated letter would hide that.
    for (std::size_t i = 0; i < c.length; ++i) input.push_back(static_cast<std::uint8_t>('a' + i % 26));
    const std::string expected(input.begin() + static_cast<std::ptrdiff_t>(c.prefix.size()), input.end());
    const auto copy = ExactCopy(input);
    ByteReader reader(copy.get(), input.size());
    std::string text = "previous";
    EXPECT_EQ(reader.ReadString(&text), c.length + 1);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(reader.Tell(), input.size());
    // One byte fewer: the text is cut, refused, and the caller's text kept.
    input.pop_back();
    const auto shorter = ExactCopy(input);
    // The prefix still announces the full length, so the text is now exactly one byte short.
    ByteReader cut(shorter.get(), input.size());
    cut.KeepReadFailures();
    text = "kept";
    EXPECT_EQ(cut.ReadString(&text), 0u);
    EXPECT_EQ(text, "kept");
    EXPECT_TRUE(cut.failed());
  }
}

// Three bytes of room: a uint32 needs four, and "abc" needs a length byte plus three. The length
// 0x4000 takes exactly three bytes and must fit, so filling the buffer to its last byte is no
// failure.
TEST(ByteStreamTest, WriteBeyondFixedBufferRaisesWriteFailure) {
  std::uint8_t buffer[3] = {};
  ByteStream writer(buffer, sizeof buffer, false);
  writer.SetPosition(0);
  EXPECT_EQ(RaisedBy([&] { writer.WriteUInt32(1); }), kStreamWriteFailure);
  // A failed write leaves the position at the end of the buffer, so the next attempt has to start
  // again from 0.
  writer.SetPosition(0);
  EXPECT_EQ(RaisedBy([&] { writer.WriteString("abc"); }), kStreamWriteFailure);
  writer.SetPosition(0);
  EXPECT_EQ(RaisedBy([&] { writer.WriteLength(0x4000); }), 0);
}

TEST(ByteStreamTest, ReadOnlyStreamSkipsButRefusesData) {
  const Bytes input = {1, 2, 3, 4, 5};
  {
    ByteStream reader(input.data(), input.size());
    EXPECT_EQ(RaisedBy([&] { reader.Skip(8); }), kStreamPositionFailure);
    // A skip that goes too far raises, but first moves the position to the end: 5, not 0 and not
    // 8.
    EXPECT_EQ(reader.Tell(), 5u);
  }
  {
    ByteStream reader(input.data(), input.size());
    reader.Skip(4);
    EXPECT_EQ(reader.Tell(), 4u);
    reader.Skip(0);
    EXPECT_EQ(reader.Tell(), 4u);
    std::uint8_t last = 0;
    reader.ReadUInt8(&last);
    EXPECT_EQ(last, 5);
    size_t n = 0;
    EXPECT_EQ(reader.Write(&last, 1, &n, nullptr), SR_ERROR);
  }
}

TEST(ByteStreamTest, VirtualOperationsReportThroughResults) {
  std::uint8_t buffer[4] = {9, 8, 7, 6};
  // Built from a const pointer, the stream refuses data even though the array itself could be
  // written.
  ByteStream reader(static_cast<const void*>(buffer), sizeof buffer);
  size_t n = 0;
  EXPECT_EQ(reader.Write(buffer, 1, &n, nullptr), SR_ERROR);
  // A null source asks for a skip, which a read-only stream allows. It moves the position from 0
  // to 1, so the read below starts at the 8.
  EXPECT_EQ(reader.Write(nullptr, 1, &n, nullptr), SR_SUCCESS);
  EXPECT_EQ(n, 1u);

  std::uint8_t out[8] = {};
  EXPECT_EQ(reader.Read(out, sizeof out, &n, nullptr), SR_SUCCESS);
  // Three bytes are left of the eight asked for. A partial read is a success, and the end is
  // reported only once nothing is left.
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(out[0], 8);
  EXPECT_EQ(reader.Read(out, sizeof out, &n, nullptr), SR_EOS);
  EXPECT_EQ(reader.Write(nullptr, 1, &n, nullptr), SR_EOS);

  size_t available = 99;
  EXPECT_TRUE(reader.GetAvailable(&available));
  EXPECT_EQ(available, 0u);
  // Position 4, just behind the last byte, is allowed; 5 is outside and raises, although this call
  // otherwise answers with a bool.
  EXPECT_EQ(RaisedBy([&] { reader.SetPosition(5); }), kStreamPositionFailure);
  EXPECT_TRUE(reader.SetPosition(4));
  // A fixed buffer cannot grow, so a reservation succeeds only up to its four bytes.
  EXPECT_TRUE(reader.ReserveSize(4));
  EXPECT_FALSE(reader.ReserveSize(5));
  EXPECT_FALSE(reader.Flush());
  EXPECT_EQ(reader.GetState(), SS_OPEN);
}

TEST(ByteStreamTest, WriteAllReportsHowFarAFixedBufferGot) {
  std::uint8_t buffer[5] = {};
  ByteStream writer(buffer, sizeof buffer, false);
  writer.SetPosition(0);
  const std::uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  size_t written = 0;
  // The end result does not mean that nothing was written: the count tells that five of the eight
  // bytes were placed.
  EXPECT_EQ(writer.WriteAll(data, sizeof data, &written, nullptr), SR_EOS);
  EXPECT_EQ(written, 5u);
  EXPECT_EQ(Written(writer), Bytes(data, data + 5));
}

// A fixed buffer that ends inside a field: the bytes that fit are placed (or read),
// the position stops at the end, and the failure is raised, whichever path copies.
TEST(ByteStreamTest, FieldCutByTheEndOfTheBufferLeavesWhatFitted) {
  struct Case {
    const char* name;
    // Bytes left for the field after the leading uint32 of the test has been written.
    size_t room;
    void (*write)(ByteStream&);
    Bytes placed;
  };
  // The expected bytes are the front part of the full encoding. For instance 0x4000 encodes as
  // 0xC0 0x40 0x00, and with room for two the final 0x00 is lost.
  const std::vector<Case> cases = {
      {"three-byte length in two", 2, [](ByteStream& s) { s.WriteLength(0x4000); }, {0xC0, 0x40}},
      {"five-byte length in one", 1, [](ByteStream& s) { s.WriteLength(0xFFFFFFFF); }, {0xF0}},
      {"uint32 in three", 3, [](ByteStream& s) { s.WriteUInt32(0x01020304); }, {0x04, 0x03, 0x02}},
      {"one-byte length in none", 0, [](ByteStream& s) { s.WriteLength(5); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The filler 0xEE occurs in none of the expected results, so a position that was left
    // unwritten stands out.
    Bytes buffer(4 + c.room, 0xEE);
    ByteStream writer(buffer.data(), buffer.size(), false);
    writer.SetPosition(0);
    // This moves the writer to exactly room bytes before the end, so the field under test is cut
    // there.
    writer.WriteUInt32(0);
    EXPECT_EQ(RaisedBy([&] { c.write(writer); }), kStreamWriteFailure);
    EXPECT_EQ(writer.Tell(), buffer.size());
    EXPECT_EQ(Bytes(buffer.begin() + 4, buffer.end()), c.placed);
  }

  const Bytes cut = {0xDF, 0xFF};  // a three-byte length with one byte missing
  ByteStream reader(cut.data(), cut.size());
  EXPECT_EQ(RaisedBy([&] { reader.ReadLength(); }), kStreamReadFailure);
  EXPECT_EQ(reader.Tell(), 2u);
}

// A stream with its own Read and Write (as file and log streams have) gets every
// field through them, byte for byte what a plain buffer gets.
class OwnIoByteStream : public ByteStream {
 public:
  // Appends to the store without using the base stream's buffer or position. The data must point
  // to len bytes, since a null source is not treated as a skip here.
  StreamResult Write(const void* data, size_t len, size_t* written, int*) override {
    ++writes;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    stored.insert(stored.end(), bytes, bytes + len);
    if (written) *written = len;
    return SR_SUCCESS;
  }
  // Hands out up to len bytes from the read cursor and reports the end once the store is used up.
  StreamResult Read(void* buffer, size_t len, size_t* read, int*) override {
    ++reads;
    if (next >= stored.size()) return SR_EOS;
    const size_t n = std::min(len, stored.size() - next);
    std::memcpy(buffer, stored.data() + next, n);
    next += n;
    if (read) *read = n;
    return SR_SUCCESS;
  }
  Bytes stored;
  // The read cursor is separate from the end where writes append, so a test can write and then
  // read without seeking.
  size_t next = 0;
  int writes = 0;
  int reads = 0;
};

TEST(ByteStreamTest, StreamsWithTheirOwnWriteSeeEveryField) {
  OwnIoByteStream hooked;
  std::uint8_t buffer[64];
  ByteStream plain(buffer, sizeof buffer, false);
  plain.SetPosition(0);
  // The cast gives both list elements the type ByteStream*; with two different pointer types the
  // list's type could not be deduced.
  for (ByteStream* s : {static_cast<ByteStream*>(&hooked), &plain}) {
    s->WriteLength(5);
    s->WriteLength(300);
    s->WriteLength(0x10000000);
    s->WriteUInt32(7);
    s->WriteString("ab");
  }
  // Three lengths and the uint32 take one write each, and the string takes two, one for its length
  // and one for its bytes.
  EXPECT_EQ(hooked.writes, 6);
  EXPECT_EQ(hooked.stored, Bytes(buffer, buffer + plain.Tell()));
  EXPECT_EQ(hooked.ReadLength(), 5u);
  EXPECT_EQ(hooked.ReadLength(), 300u);
  EXPECT_EQ(hooked.ReadLength(), 0x10000000u);
  // One read fetches the first byte of a length, and a second one the rest if there is any: 1 + 2
  // + 2 for the three lengths.
  EXPECT_EQ(hooked.reads, 5);
}

// A record as the engine's datagram readers would see it: every field kind.
struct Record {
  std::uint8_t kind = 0;
  std::uint16_t port = 0;
  std::uint32_t id = 0;
  std::uint32_t length = 0;
  std::string name;
  std::string blob;
  // The defaulted comparison covers all the members, so a field added later is compared without
  // further work.
  bool operator==(const Record&) const = default;
};

// The bytes carry no tags, so the order of the fields here must match ReadRecord exactly.
void WriteRecord(ByteStream& s, const Record& r) {
  s.WriteUInt8(r.kind);
  s.WriteUInt16(r.port);
  s.WriteUInt32(r.id);
  s.WriteLength(r.length);
  s.WriteString(r.name);
  s.WriteString(r.blob, true);
}

// Starts from a zeroed record and fills it in the order of WriteRecord. When a read raises, the
// partly filled record is lost with the exception.
Record ReadRecord(ByteStream& s) {
  Record r;
  s.ReadUInt8(&r.kind);
  s.ReadUInt16(&r.port);
  s.ReadUInt32(&r.id);
  r.length = s.ReadLength();
  s.ReadString(&r.name);
  s.ReadString(&r.blob, true);
  return r;
}

TEST(ByteStreamTest, MutatedInputEitherParsesOrRaisesWithoutOverRead) {
  // The fixed seed gives the same mutations on each run, so a failing round can be repeated.
  std::mt19937 random(20261214);
  const Record original{7, 8080, 0xDEADBEEF, 300000, std::string(150, 'n'), "payload"};
  // Ample room: the record takes 1 + 2 + 4 + 3 + 152 + 11 = 173 bytes, so valid is a complete
  // encoding.
  std::uint8_t buffer[512];
  ByteStream writer(buffer, sizeof buffer, false);
  writer.SetPosition(0);
  WriteRecord(writer, original);
  const Bytes valid(buffer, buffer + writer.Tell());
  {
    ByteStream reader(valid.data(), valid.size());
    // An ASSERT, because the mutations below mean little if the undamaged bytes do not read back
    // equal.
    ASSERT_EQ(ReadRecord(reader), original);
  }

  int raised = 0;
  for (int round = 0; round < 5000; ++round) {
    Bytes input = valid;
    const int mutations = 1 + static_cast<int>(random() % 4);
    for (int m = 0; m < mutations; ++m) {
      // One of three kinds of damage: overwrite a byte, cut the tail, or insert a byte, which
      // shifts the fields behind it.
      switch (random() % 3) {
        case 0:
          input[random() % input.size()] = static_cast<std::uint8_t>(random());
          break;
        case 1:
          // The new size lies between 0 and the present one, so the input can become empty.
          input.resize(random() % (input.size() + 1));
          break;
        default:
          input.insert(input.begin() + static_cast<long>(random() % (input.size() + 1)),
                       static_cast<std::uint8_t>(random()));
          break;
      }
      // An empty input has no byte to overwrite, and the remainder by its size would divide by
      // zero.
      if (input.empty()) break;
    }
    auto exact = std::make_unique<std::uint8_t[]>(input.size());
    std::copy(input.begin(), input.end(), exact.get());
    ByteStream reader(exact.get(), input.size());
    // The record itself is not compared, because damaged bytes may still parse into other values.
    // What matters is how the read ends and where the position stops.
    const std::int64_t value = RaisedBy([&] { ReadRecord(reader); });
    if (value != 0) {
      ASSERT_EQ(value, kStreamReadFailure) << "round " << round;
      ++raised;
    }
    ASSERT_LE(reader.Tell(), input.size());
  }
  // At least one round must have raised; otherwise the failure path would have gone untested.
  EXPECT_GT(raised, 0);
}

}  // namespace
}  // namespace duv
