/*
 * Checks the JSON helpers from both ends: what they accept and look up, and what they write. Texts
 * made by the nesting helper go through parseJson and acceptJson, which must agree on the depth
 * bound, and depthOf measures the value that comes back. On the writing side, Pieces gathers what
 * writeJson hands over and can tell it to stop. The gathered text is then held against dumpJson,
 * which serves as the reference for both complete and cut-off output.
 */
#include "platform/foundation/json_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/nested_json.h"

namespace {

using duvtest::Nesting;

std::string nested(int levels, bool objects) {
  return duvtest::nestedJson(levels, objects ? Nesting::Objects : Nesting::Arrays);
}

// Counted by walking down, not by recursion: the depth of the first path through the value.
int depthOf(const nlohmann::json& value) {
  // A container counts as a level even when empty, and a scalar adds none: [[1]] and [[]] both
  // give 2. The empty check has to come before begin() is dereferenced, since an empty container
  // has no first member.
  int depth = 0;
  for (const nlohmann::json* v = &value; v->is_structured(); ++depth) {
    if (v->empty()) return depth + 1;
    v = &*v->begin();
  }
  return depth;
}

TEST(JsonUtilTest, MembersAnswerOnlyWithTheirOwnType) {
  const auto j = platform::parseJson(
      R"({"status":0,"code":"0","big":18446744073709551615,"ratio":0.5,"ok":false,"result":{"a":1},"list":[1],"none":null})");
  // Every lookup below dereferences j, so a failed parse has to end the test here.
  ASSERT_TRUE(j.has_value());
  struct Case {
    std::string key;
    std::optional<std::string> text;
    std::optional<std::int64_t> integer;
    std::optional<double> number;
    std::optional<bool> flag;
  };
  // An integer also answers as a number, so "status" gives both 0 and 0.0, but a fraction is not
  // cut to an integer. "big" is 2^64 - 1, past what int64 holds, so it answers only as a double.
  // The text "0" and the value false are not converted to numbers, and null answers like a missing
  // key.
  const std::vector<Case> cases = {
      {"status", std::nullopt, 0, 0.0, std::nullopt},
      {"code", "0", std::nullopt, std::nullopt, std::nullopt},
      {"big", std::nullopt, std::nullopt, 18446744073709551615.0, std::nullopt},
      {"ratio", std::nullopt, std::nullopt, 0.5, std::nullopt},
      {"ok", std::nullopt, std::nullopt, std::nullopt, false},
      {"none", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"missing", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::jsonString(*j, c.key), c.text) << c.key;
    EXPECT_EQ(platform::jsonInteger(*j, c.key), c.integer) << c.key;
    EXPECT_EQ(platform::jsonNumber(*j, c.key), c.number) << c.key;
    EXPECT_EQ(platform::jsonBool(*j, c.key), c.flag) << c.key;
  }
  EXPECT_NE(platform::jsonObject(*j, "result"), nullptr);
  EXPECT_EQ(platform::jsonObject(*j, "list"), nullptr);
  EXPECT_NE(platform::jsonArray(*j, "list"), nullptr);
  // Not an object at all: every lookup answers nothing instead of throwing.
  const nlohmann::json list = nlohmann::json::array({1, 2});
  EXPECT_FALSE(platform::jsonString(list, "status").has_value());
  EXPECT_EQ(platform::jsonObject(list, "result"), nullptr);
}

TEST(JsonUtilTest, MalformedTextAndInvalidUtf8NeverThrow) {
  // The last text is a complete object followed by a stray brace: a valid beginning is not enough,
  // the whole text must be JSON.
  for (const std::string bad : {"", "{", "{\"a\":}", "[1,]", "nul", "{\"a\":1}}"}) {
    EXPECT_FALSE(platform::parseJson(bad).has_value()) << bad;
  }
  // 0xC3 opens a two-byte UTF-8 character, but 0x28 cannot continue one. By default nlohmann's own
  // dump throws on such a string. Here the result only has to be parseable; what stands in for the
  // bad byte is not pinned down.
  const nlohmann::json j = {{"name", std::string("bad \xC3\x28 utf8")}};
  const std::string text = platform::dumpJson(j);
  EXPECT_TRUE(platform::parseJson(text).has_value());
  EXPECT_EQ(platform::dumpJson({{"k", "中"}}), "{\"k\":\"中\"}");
}

TEST(JsonUtilTest, NestingIsReadUpToTheBoundAndRefusedPastIt) {
  constexpr int kBound = platform::kJsonMostDepth;
  struct Case {
    int levels;
    bool read;
  };
  // The bound and the bound plus one fix the limit from both sides; the far larger depths check
  // that refusal still comes as a plain answer.
  const std::vector<Case> cases = {
      {1, true}, {kBound, true}, {kBound + 1, false}, {300, false}, {30000, false}, {100000, false},
  };
  for (const bool objects : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.levels) + (objects ? " objects" : " arrays"));
      const std::string text = nested(c.levels, objects);
      const auto value = platform::parseJson(text);
      EXPECT_EQ(platform::acceptJson(text), c.read);
      // value is dereferenced below only when present, and a mismatch here ends the whole test,
      // leaving the remaining depths untried.
      ASSERT_EQ(value.has_value(), c.read);
      if (value) {
        EXPECT_EQ(depthOf(*value), c.levels);
      }
    }
  }
  // The bound is on depth, not on the number of containers: many at the bound are read.
  const std::string atTheBound = nested(kBound - 1, false);
  // The outer brackets add one level, so members of kBound - 1 levels bring the whole text exactly
  // to the bound.
  const std::string wide = "[" + atTheBound + "," + atTheBound + "," + nested(kBound - 1, true) + "]";
  EXPECT_TRUE(platform::parseJson(wide).has_value());
  EXPECT_TRUE(platform::acceptJson(wide));
  // Scalars do not count as a level; texts holding brackets do not either.
  EXPECT_TRUE(platform::parseJson("[" + nested(kBound - 1, true) + R"(,"[[[[{{{{"])").has_value());
  // A text refused for its depth stays refused however it ends; one within it still has to be JSON.
  EXPECT_FALSE(platform::parseJson(std::string(kBound + 1, '[')).has_value());
  // The array before the extra character is complete and exactly at the bound, so only what
  // follows it can cause the refusal.
  EXPECT_FALSE(platform::parseJson(nested(kBound, false) + "]").has_value());
  EXPECT_FALSE(platform::acceptJson(nested(kBound, false) + "x"));
}

// The pieces writeJson hands over, stopping after `limit` bytes (SIZE_MAX: never).
struct Pieces {
  explicit Pieces(std::size_t limit = SIZE_MAX) : limit(limit) {}
  platform::JsonWriteSink sink() {
    // The sink holds a pointer to this object, so the Pieces must stay in place and outlive every
    // call to it.
    return [this](std::string_view piece) {
      ++calls;
      text.append(piece);
      // The piece is appended before the check, so the text can pass the limit by one piece. With
      // a limit of 1024, a total of exactly 1024 still asks for more.
      return text.size() <= limit;
    };
  }
  std::size_t limit;
  std::size_t calls = 0;
  std::string text;
};

TEST(JsonUtilTest, WrittenPiecesMakeTheCompactText) {
  const std::string han = "中";
  // With slices of 512 bytes, 511 letters put the first slice's end after one byte of the
  // three-byte character, and 510 letters put it after two.
  const std::vector<nlohmann::json> cases = {
      nullptr,
      true,
      -12,
      18446744073709551615ULL,
      0.1,
      "",
      "quote \" backslash \\ slash / tab \t nul " + std::string(1, '\0') + " \x01 中 \xf0\x9f\x98\x80",
      // Long texts go a slice at a time; a character across a slice's end stays whole.
      std::string(511, 'a') + han + std::string(1000, 'b') + han,
      std::string(510, 'a') + han + han,
      nlohmann::json::array(),
      nlohmann::json::object(),
      {{"b", 1}, {"a", {1, "x", nullptr, nlohmann::json::object(), nlohmann::json::array()}}, {"键", {{"k", false}}}},
      *platform::parseJson(duvtest::nestedJson(platform::kJsonMostDepth, Nesting::Objects)),
      *platform::parseJson(duvtest::nestedJson(platform::kJsonMostDepth, Nesting::Arrays, "1,2,[],{}")),
  };
  for (const auto& value : cases) {
    Pieces pieces;
    EXPECT_TRUE(platform::writeJson(value, pieces.sink()));
    EXPECT_EQ(pieces.text, platform::dumpJson(value));
  }
}

TEST(JsonUtilTest, WritingStopsSoonAfterTheWriterHasEnough) {
  const std::string zeros = [] {
    std::string list = "0";
    for (int i = 1; i < 500000; ++i) list += ",0";
    return list;
  }();
  // Each case makes something different large: the number of elements, one text, the escaping, or
  // the keys. A stop checked only between values would overrun on the single long text.
  const std::vector<std::pair<std::string, nlohmann::json>> cases = {
      {"zeros 63 levels deep", *platform::parseJson(duvtest::nestedJson(platform::kJsonMostDepth - 1, Nesting::Arrays, zeros))},
      {"one long text", nlohmann::json(std::string(4 << 20, 'x'))},
      {"long texts of controls", nlohmann::json::array({std::string(1 << 20, '\x01'), std::string(1 << 20, '\x01')})},
      {"long keys", {{std::string(1 << 20, 'k'), 1}, {std::string(1 << 20, 'l'), 2}}},
  };
  for (const auto& [name, value] : cases) {
    Pieces pieces(1024);
    EXPECT_FALSE(platform::writeJson(value, pieces.sink())) << name;
    // What was written is the start of the whole text, and little more than the writer took:
    // at most one slice of a text, escaped, past the bound.
    EXPECT_LE(pieces.text.size(), 1024u + 6 * 512) << name;
    const std::string whole = platform::dumpJson(value);
    EXPECT_EQ(whole.compare(0, pieces.text.size(), pieces.text), 0) << name;
  }
}

TEST(JsonUtilTest, MembersCanBeWrittenAsOtherValues) {
  const nlohmann::json masked = "******";
  // Returning nullptr keeps the member's own value. A returned pointer must stay valid while it is
  // written, which is why masked lives outside the lambda.
  const auto hidePwd = [&masked](std::string_view key, const nlohmann::json&) -> const nlohmann::json* {
    return key == "Pwd" ? &masked : nullptr;
  };
  // The inner "Pwd" holds an object, and it is replaced whole, so "deep" never reaches the output.
  // Keys come out sorted, because nlohmann::json keeps objects in an ordered map by default.
  const nlohmann::json value = {{"User", "alice"}, {"Pwd", "s3cr3t"}, {"List", {{{"Pwd", {{"deep", "x"}}}}}}};
  Pieces pieces;
  EXPECT_TRUE(platform::writeJson(value, pieces.sink(), hidePwd));
  EXPECT_EQ(pieces.text, R"({"List":[{"Pwd":"******"}],"Pwd":"******","User":"alice"})");
}

}  // namespace
