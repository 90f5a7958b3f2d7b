/*
 * Checks that the reader and the splitter of fuzz input never go past its end, whatever length the
 * input itself claims. Tables pair raw bytes with the expected pieces, and a wrapper lays marker
 * bytes behind each input so that reading too far changes the result. In both, a length that is
 * too large takes what is left.
 */
#include "fuzz/fuzz_input.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using fuzzinput::Length;
using fuzzinput::Reader;

// The input sits in front of marker bytes that belong to no input: a run that reads past
// the end shows them (and a sanitizer build sees the read as well).
constexpr std::uint8_t kBeyond = 0xEE;

// Owns the padded copy of the bytes. Readers and views point into it, so an Input must outlive
// them.
class Input {
 public:
  // The size is stored before the padding is added, so the markers never count as input: two bytes
  // give a block of ten and a size of 2. Even an empty input has a real address.
  explicit Input(const Bytes& bytes) : size_(bytes.size()), block_(bytes) { block_.resize(size_ + 8, kBeyond); }
  // Each call starts a new reader at the first byte.
  Reader reader() const { return Reader(block_.data(), size_); }
  const std::uint8_t* data() const { return block_.data(); }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_;
  Bytes block_;
};

// One input, the rule for reading its length prefix, and the expected outcome. An empty rule means
// a one-byte length taken as it is.
struct RunCase {
  std::string name;
  Bytes input;
  Length rule;
  Bytes run;         // what the run holds
  std::size_t left;  // what is left after it
};

// Lengths are little-endian: 0xDD, 0x05 is 1501, which modulo 1500 gives 1, so the run is {7} and
// one byte is left. The scale multiplies before the cap applies: 1 times 3 is 3, cut to 2 by the
// cap. The last case multiplies a length that no longer fits into 64 bits afterwards, and must
// still give the one byte that is there.
const std::vector<RunCase> kRunCases = {
    {"empty input", {}, {}, {}, 0},
    {"zero length", {0, 1, 2}, {}, {}, 2},
    {"zero length at the end", {0}, {}, {}, 0},
    {"shorter than what is left", {1, 7, 8}, {}, {7}, 1},
    {"exactly at the end", {2, 7, 8}, {}, {7, 8}, 0},
    {"one past the end", {3, 7, 8}, {}, {7, 8}, 0},
    {"far past the end", {255, 7}, {}, {7}, 0},
    {"nothing after the length", {9}, {}, {}, 0},
    {"two-byte length exactly at the end", {2, 0, 7, 8}, {.width = 2}, {7, 8}, 0},
    {"two-byte length two past the end", {4, 0, 7, 8}, {.width = 2}, {7, 8}, 0},
    {"two-byte length, high byte counts", {1, 1, 7, 8, 9}, {.width = 2}, {7, 8, 9}, 0},
    {"two-byte length cut short by the end", {5}, {.width = 2}, {}, 0},
    {"length reduced by a modulus", {0xDD, 0x05, 7, 8}, {.width = 2, .modulus = 1500}, {7}, 1},
    {"a modulus that leaves nothing", {0xDC, 0x05, 7}, {.width = 2, .modulus = 1500}, {}, 1},
    {"scaled length", {1, 7, 8, 9, 10}, {.scale = 3}, {7, 8, 9}, 1},
    {"scaled length past the end", {2, 7, 8, 9, 10}, {.scale = 3}, {7, 8, 9, 10}, 0},
    {"scaled length capped", {1, 7, 8, 9}, {.scale = 3, .most = 2}, {7, 8}, 1},
    {"three-byte length", {3, 0, 0, 7, 8, 9, 10}, {.width = 3}, {7, 8, 9}, 1},
    {"eight-byte length that overflows when scaled",
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 7},
     {.width = 8, .scale = 3},
     {7},
     0},
};

TEST(FuzzInputReaderTest, LengthPrefixedRunsStopAtTheEndOfTheInput) {
  for (const auto& c : kRunCases) {
    SCOPED_TRACE(c.name);
    const Input input(c.input);
    Reader reader = input.reader();
    const Bytes run = reader.bytes(c.rule);
    EXPECT_EQ(run, c.run);
    EXPECT_EQ(reader.left(), c.left);
    EXPECT_EQ(reader.done(), c.left == 0);

    // The view form hands out the same bytes, inside the input.
    Reader again = input.reader();
    const auto view = again.run(c.rule);
    EXPECT_EQ(Bytes(view.begin(), view.end()), c.run);
    // An empty view promises no particular address, so only a view with bytes is checked for its
    // place.
    if (!view.empty()) {
      EXPECT_GE(view.data(), input.data());
      EXPECT_LE(view.data() + view.size(), input.data() + input.size());
    }
  }
}

// The second run asks for 3 bytes with 2 left and gets those. Reading on gives empty runs, and the
// number left stays 0 instead of wrapping below it.
TEST(FuzzInputReaderTest, RunsInARowEachStopAtTheEnd) {
  const Input input({2, 7, 8, 3, 9, 10});
  Reader reader = input.reader();
  EXPECT_EQ(reader.bytes(), (Bytes{7, 8}));
  EXPECT_EQ(reader.bytes(), (Bytes{9, 10}));
  EXPECT_TRUE(reader.done());
  EXPECT_EQ(reader.bytes(), Bytes{});
  EXPECT_EQ(reader.bytes({.width = 2}), Bytes{});
  EXPECT_EQ(reader.left(), 0u);
}

TEST(FuzzInputReaderTest, ViewsStopAtTheEnd) {
  struct Case {
    Bytes input;
    std::size_t most;
    Bytes viewed;
  };
  // The last case asks for the largest size there is: adding it to a position would wrap, so the
  // limit has to be compared with what is left.
  const std::vector<Case> cases = {
      {{}, 3, {}},
      {{7, 8}, 0, {}},
      {{7, 8}, 1, {7}},
      {{7, 8}, 2, {7, 8}},
      {{7, 8}, 3, {7, 8}},
      {{7, 8}, static_cast<std::size_t>(-1), {7, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.input.size() << " bytes, " << c.most << " wanted");
    const Input input(c.input);
    Reader reader = input.reader();
    const auto view = reader.view(c.most);
    EXPECT_EQ(Bytes(view.begin(), view.end()), c.viewed);
    EXPECT_EQ(reader.left(), c.input.size() - c.viewed.size());
  }
}

// Reads 0x02, 0x03 as 0x0302, low byte first. The numbers are read in a row, so each starts where
// the one before it ended.
TEST(FuzzInputReaderTest, NumbersAreLittleEndianAndZeroPastTheEnd) {
  const Input input({0x01, 0x02, 0x03, 0x04, 0x05, 0x06});
  Reader reader = input.reader();
  EXPECT_EQ(reader.u8(), 0x01);
  EXPECT_EQ(reader.u16(), 0x0302);
  EXPECT_EQ(reader.u32(), 0x00060504u);  // one byte short: the missing top byte reads 0
  EXPECT_TRUE(reader.done());
  EXPECT_EQ(reader.u8(), 0);
  EXPECT_EQ(reader.u16(), 0);
  EXPECT_EQ(reader.u32(), 0u);
  EXPECT_EQ(reader.left(), 0u);
}

struct SplitCase {
  std::string name;
  Bytes input;
  std::size_t maxPieces;
  std::size_t lengthBytes;
  std::vector<Bytes> pieces;
};

// A piece starts only when its whole length is there: after {1, 0, 7}, a single 4 adds nothing,
// while 4, 0 adds an empty piece. In the last case the length 0, 0, 1 is 65536 and takes the one
// byte left.
const std::vector<SplitCase> kSplitCases = {
    {"empty input", {}, 8, 2, {}},
    {"a length cut short starts no piece", {1}, 8, 2, {}},
    {"an empty piece", {0, 0}, 8, 2, {{}}},
    {"exactly at the end", {2, 0, 7, 8}, 8, 2, {{7, 8}}},
    {"past the end takes the rest", {5, 0, 7, 8}, 8, 2, {{7, 8}}},
    {"two pieces, the second past the end", {1, 0, 7, 9, 0, 8}, 8, 2, {{7}, {8}}},
    {"a length cut short after a piece", {1, 0, 7, 4}, 8, 2, {{7}}},
    {"a length alone at the end", {1, 0, 7, 4, 0}, 8, 2, {{7}, {}}},
    {"no more than asked for", {1, 0, 7, 1, 0, 8}, 1, 2, {{7}}},
    {"three-byte lengths", {2, 0, 0, 7, 8, 1, 0, 0, 9}, 8, 3, {{7, 8}, {9}}},
    {"three-byte length past the end", {0, 0, 1, 7}, 8, 3, {{7}}},
};

TEST(FuzzInputSplitTest, PiecesStopAtTheEndOfTheInput) {
  for (const auto& c : kSplitCases) {
    SCOPED_TRACE(c.name);
    const Input input(c.input);
    const auto pieces = fuzzinput::split(input.data(), input.size(), c.maxPieces, c.lengthBytes);
    std::vector<Bytes> got;
    for (const auto& p : pieces) {
      // Even an empty piece must have a real address, so code given one can pass it on without a
      // null check.
      ASSERT_NE(p.data(), nullptr);
      got.emplace_back(p.data(), p.data() + p.size);
    }
    EXPECT_EQ(got, c.pieces);
  }
}

}  // namespace
