/*
 * Checks that compression and its reverse restore the input and report their failures through the
 * return value. Compress fills a vector and returns its length, or -1 with an empty vector when
 * nothing was gained. Uncompress fills a destination sized by the caller and returns the byte
 * count, or 0 on failure.
 */
#include "engine/base/duv_compress.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace duv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The same seed gives the same bytes, so the outcome does not vary between runs.
Bytes RandomBytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(CompressTest, ReportsThatCompressionDidNotHelp) {
  const std::vector<Bytes> inputs = {RandomBytes(100, 1), Bytes{}, Bytes{'x'}, Text("abc")};
  for (const auto& input : inputs) {
    // Filled beforehand to show that the call empties the vector.
    Bytes result = {1, 2, 3};
    EXPECT_EQ(Compress(input.data(), input.size(), &result), -1) << input.size();
    EXPECT_TRUE(result.empty());
  }
}

TEST(CompressTest, CompressibleDataRoundTrips) {
  std::string json;
  for (int i = 0; i < 50; ++i) json += "{\"cmd\":\"mute\",\"id\":\"" + std::to_string(i) + "\"},";
  const std::vector<Bytes> inputs = {Bytes(4000, 'a'), Text(json), Bytes(70000, 0)};
  for (const auto& input : inputs) {
    Bytes packed;
    const int length = Compress(input.data(), input.size(), &packed);
    ASSERT_GT(length, 0);
    ASSERT_EQ(static_cast<size_t>(length), packed.size());
    EXPECT_LT(packed.size(), input.size());

    // The caller has to know the original size; here it is taken from the input.
    Bytes out(input.size());
    EXPECT_EQ(Uncompress(packed.data(), packed.size(), out.data(), out.size()), input.size());
    EXPECT_EQ(out, input);
  }
}

TEST(CompressTest, CorruptOrTruncatedInputFailsCleanly) {
  const Bytes input(4000, 'q');
  Bytes packed;
  ASSERT_GT(Compress(input.data(), input.size(), &packed), 0);

  std::vector<Bytes> bad = {RandomBytes(64, 2), Bytes(packed.begin(), packed.begin() + 5), packed};
  // XOR with 0xFF flips all eight bits, so the byte is certain to differ from the original.
  bad.back()[packed.size() / 2] ^= 0xFF;
  for (const auto& b : bad) {
    Bytes out(input.size());
    EXPECT_EQ(Uncompress(b.data(), b.size(), out.data(), out.size()), 0u);
  }

  // One byte less than the 4000 that the data unpacks to.
  Bytes small(input.size() - 1);
  EXPECT_EQ(Uncompress(packed.data(), packed.size(), small.data(), small.size()), 0u)
      << "output that does not fit is an error, not a silent cut";
}

TEST(CompressTest, RandomMutationsNeverWritePastTheDestination) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i * 7) + "\n";
  const Bytes input = Text(text);
  Bytes packed;
  ASSERT_GT(Compress(input.data(), input.size(), &packed), 0);
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    Bytes mutated = packed;
    mutated[random() % mutated.size()] = static_cast<std::uint8_t>(random());
    // Exact-size heap destination: the sanitizer catches any write past it.
    Bytes out(input.size());
    const size_t n = Uncompress(mutated.data(), mutated.size(), out.data(), out.size());
    // A mutation can leave the byte unchanged or still decode, so only the upper bound is checked.
    ASSERT_LE(n, out.size());
  }
}

}  // namespace
}  // namespace duv
