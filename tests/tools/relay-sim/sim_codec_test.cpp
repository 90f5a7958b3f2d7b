/*
 * Checks how command texts are cut into flagged fragments and joined again, and how raw datagrams
 * are parsed. One test sends texts through BuildFragments and back through a Reassembler, the next
 * feeds a fresh Reassembler faulty series, and the last parses datagrams built by the testclient
 * helpers instead of the simulator. Random data comes from fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <random>

#include "tests/tools/relay-sim/test_client.h"
#include "tools/relay-sim/sim_payload.h"
#include "tools/relay-sim/sim_wire.h"

namespace {

using relaysim::Reassembler;
using testclient::Bytes;

// The C++ standard fixes the sequence of mt19937, so the same n and seed give the same bytes
// everywhere. Such noise does not shrink when compressed, which is what keeps the longer texts
// below in plain fragments.
std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

TEST(SimPayload, FragmentSeriesFollowTheChunkAndCompressionRules) {
  struct Case {
    const char* name;
    std::string text;
    // Bit 1 marks the first fragment, 4 the last and 8 a compressed text: a lone plain fragment is
    // 1 + 4 = 5, a lone compressed one 13, and a middle one 0.
    std::vector<uint32_t> flags;
    std::vector<size_t> sizes;  // empty: not checked (compressed sizes)
  };
  // The encoded size includes a length prefix: "{}" takes 1 + 2 = 3 bytes, 510 letters take 2 +
  // 510 = 512, and 1023 bytes take 1025, cut into 512 + 512 + 1.
  const std::vector<Case> cases = {
      {"encoded 512 stays plain", std::string(510, 'a'), {5}, {512}},
      {"encoded 513 compresses", std::string(511, 'a'), {13}, {}},
      {"incompressible 1025", RandomBytes(1023, 1), {1, 0, 4}, {512, 512, 1}},
      {"short", "{}", {5}, {3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto series = relaysim::BuildFragments(c.text);
    std::vector<uint32_t> flags;
    std::vector<size_t> sizes;
    for (const auto& f : series) {
      flags.push_back(f.flags);
      sizes.push_back(f.chunk.size());
    }
    EXPECT_EQ(flags, c.flags);
    if (!c.sizes.empty()) {
      EXPECT_EQ(sizes, c.sizes);
    }

    Reassembler r;
    std::string text, why;
    bool compressed = false;
    for (size_t i = 0; i < series.size(); ++i) {
      const auto& f = series[i];
      const auto want = i + 1 == series.size() ? Reassembler::Result::kComplete : Reassembler::Result::kIncomplete;
      ASSERT_EQ(r.Add(f.flags, f.total, f.payload, f.chunk, text, compressed, why), want) << why;
    }
    EXPECT_EQ(text, c.text);
    // The cast turns a masked 8 into true; the bare number 8 would not compare equal to a bool.
    EXPECT_EQ(compressed, bool(c.flags[0] & 8));
  }
}

TEST(SimPayload, ReassemblerRejectsBrokenSeries) {
  // With its two-byte prefix the text is 1202 bytes, cut into 512 + 512 + 178.
  const auto good = relaysim::BuildFragments(RandomBytes(1200, 2));  // three plain fragments
  ASSERT_EQ(good.size(), 3u);
  struct Step {
    uint32_t flags, total, payload;
    Bytes chunk;
  };
  auto step = [](const relaysim::Fragment& f) { return Step{f.flags, f.total, f.payload, f.chunk}; };
  Bytes half(good[0].chunk.begin(), good[0].chunk.begin() + 100);
  // A step reads flags, total, payload, chunk. Each case breaks one rule: total 100 is too short
  // to be compressed, while 600 is long enough, so there the bytes themselves are at fault; the
  // prefix 0x09 promises nine bytes where four follow.
  const std::vector<std::pair<const char*, std::vector<Step>>> cases = {
      {"middle without a first", {step(good[1])}},
      {"last flag too early", {{5, good[0].total, good[0].payload, good[0].chunk}}},
      {"short chunk before the last", {step(good[0]), {0, good[0].total, good[0].payload, half}}},
      {"total changes inside the series", {step(good[0]), {0, good[0].total + 1, good[0].payload, good[1].chunk}}},
      {"compressed though short", {{13, 100, 50, Bytes(50, 1)}}},
      {"plain payload differs from total", {{5, 100, 99, Bytes(99, 1)}}},
      {"does not inflate", {{13, 600, 10, Bytes(10, 0xAB)}}},
      {"not one text field", {{5, 5, 5, Bytes{0x09, 'a', 'b', 'c', 'd'}}}},
      {"absurd length", {{1, 0x7FFFFFFF, 0x7FFFFFFF, Bytes(512, 1)}}},
  };
  for (const auto& [name, steps] : cases) {
    SCOPED_TRACE(name);
    Reassembler r;
    std::string text, why;
    bool compressed = false;
    Reassembler::Result last = Reassembler::Result::kIncomplete;
    // Only the answer to the final step is kept, so the fault has to sit in the last step of a
    // case.
    for (const auto& s : steps) last = r.Add(s.flags, s.total, s.payload, s.chunk, text, compressed, why);
    EXPECT_EQ(last, Reassembler::Result::kViolation);
    EXPECT_FALSE(r.InProgress());
  }
}

TEST(SimWire, ParserRejectsTruncatedBodiesAndSurvivesMutations) {
  const std::string local = "11111111-2222-3333-4444-555555555555";
  const Bytes valid = testclient::CommandFragment(local, "SIMBOX0001", 5, 9, 4, 4, Bytes{3, 'a', 'b', 'c'});
  auto parsed = relaysim::ParsePhoneDatagram(valid.data(), valid.size());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->inner.type, 106u);
  EXPECT_EQ(parsed->inner.seq, 9u);
  EXPECT_EQ(parsed->inner.local, local);
  EXPECT_EQ(parsed->inner.chunk, (Bytes{3, 'a', 'b', 'c'}));

  // Dropping the 8-byte header lets Headed give each damaged body a correct length and checksum,
  // so a refusal comes from the body and not from the header.
  const Bytes body(valid.begin() + 8, valid.end());
  for (size_t cut = 0; cut < body.size(); ++cut) {
    const Bytes d = testclient::Headed(116, Bytes(body.begin(), body.begin() + cut));
    EXPECT_FALSE(relaysim::ParsePhoneDatagram(d.data(), d.size())) << "cut at " << cut;
  }
  // Random damage under a valid header: must never read out of bounds (run under ASan).
  std::mt19937 rng(3);
  size_t accepted = 0;
  for (int i = 0; i < 20000; ++i) {
    Bytes b = body;
    // Overwrites one to four bytes; a position may come up twice or get its old value back, so a
    // body can also stay intact and be accepted.
    for (int k = 0, flips = 1 + rng() % 4; k < flips; ++k) b[rng() % b.size()] = static_cast<uint8_t>(rng());
    const Bytes d = testclient::Headed(116, b);
    if (auto p = relaysim::ParsePhoneDatagram(d.data(), d.size())) {
      ++accepted;
      // The damage may hit the inner type, so the chunk is checked only while the message still
      // counts as a command.
      if (p->inner.type == 106) {
        EXPECT_LE(p->inner.chunk.size(), b.size());
      }
    }
  }
  // Guards against a parser that accepts everything: at least one damaged body must be refused.
  EXPECT_LT(accepted, 20000u);
}

}  // namespace
