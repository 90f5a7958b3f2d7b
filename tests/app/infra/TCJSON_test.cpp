/*
 * Checks the JSON, text-measuring and phone-number helpers against small tables of inputs and
 * expected results. JSON assembled by hand is read back with the JSON library, so escaping is
 * judged by the value recovered, and refused input shows as an empty optional. The lenient reader
 * is driven through its repairs and then at the nesting limit. Text measuring feeds one
 * measurement into the next.
 */
#include "app/infra/TCJSON.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

#include "platform/foundation/json_util.h"
#include "tests/support/nested_json.h"

namespace {

TEST(TCJSONTest, HandBuiltJsonIsEscapedAndParsesBack) {
  // A backslash with the letter n stands right before a real newline, so an escaper that confuses
  // the two cannot give the same text back.
  const std::string tricky = "say \"hi\"\\n\n\ttab\x01";
  const auto text = NSStringAddtions::jsonStringWithString(tricky);
  EXPECT_EQ(nlohmann::json::parse(text), tricky);

  const nlohmann::json dict = {{"na\"me", tricky}, {"n", 1}, {"list", {"a", 2, nullptr, {{"k", "v"}}}}};
  const auto built = NSStringAddtions::jsonStringWithDictionary(dict);
  const auto parsed = nlohmann::json::parse(built);
  // Texts and containers come through, while the number under n and the 2 and null in the list are
  // dropped.
  EXPECT_EQ(parsed, (nlohmann::json{{"na\"me", tricky}, {"list", {"a", {{"k", "v"}}}}}));
  EXPECT_EQ(NSStringAddtions::jsonStringWithObject(5), std::nullopt);
  EXPECT_EQ(NSStringAddtions::jsonStringWithArray(nlohmann::json::array({1, "x"})), R"(["x"])");
  EXPECT_EQ(NSStringAddtions::dictionaryWithJsonString("[1"), std::nullopt);
  // Unlike the dictionary writer above, this one keeps the number.
  EXPECT_EQ(NSObjectJSON::JSONRepresentation({{"a", 1}}), R"({"a":1})");
  EXPECT_EQ(NSObjectJSON::JSONRepresentation("text"), std::nullopt);
}

TEST(TCJSONTest, IntegerValueTruncatesAndSaturatesNumbersBeyondTheIntegers) {
  using nlohmann::json;
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // 9.3e18 lies just past the signed maximum of about 9.22e18, where a plain cast from double is
  // undefined, so the result has to be clamped. Fractions are cut toward zero, and 12abc gives its
  // leading digits.
  const std::vector<std::pair<json, std::int64_t>> cases = {
      {json(2.9), 2},          {json(-2.9), -2},           {json(1e300), kMax},
      {json(-1e300), kMin},    {json(9.3e18), kMax},       {json(18446744073709551615u), kMax},
      {json(kMin), kMin},      {json("12abc"), 12},        {json(true), 1},
      {json::array({1}), 0},   {json(), 0},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value.dump());
    EXPECT_EQ(NSObjectJSON::integerValue(value), expected);
  }
}

TEST(TCJSONTest, LenientParseRepairsTabsCarriageReturnsAndBackslashes) {
  // A raw tab is illegal inside a JSON string and \d is no JSON escape, so those texts need the
  // repair: the tab turns into four spaces and C:\dir\f into C:/dir/f.
  const std::vector<std::pair<std::string, std::optional<nlohmann::json>>> cases = {
      {R"({"a":1})", nlohmann::json{{"a", 1}}},
      {"{\"a\":\"x\ty\"}", nlohmann::json{{"a", "x    y"}}},
      {"{\"p\":\"C:\\dir\\f\"}\r\n", nlohmann::json{{"p", "C:/dir/f"}}},
      {"{\"a\":\"\x1a\"}", nlohmann::json{{"a", "_"}}},
      {"", std::nullopt},
      {"{oops", std::nullopt}};
  for (const auto& [text, value] : cases) EXPECT_EQ(NSStringJSON::JSONValue2(text), value) << text;
}

TEST(TCJSONTest, TextsNestedPastTheBoundAreNoValueEvenAfterTheRepair) {
  using duvtest::Nesting;
  // A raw tab in a text: read only once repaired.
  const auto withTab = [](int levels) { return duvtest::nestedJson(levels, Nesting::Objects, "\"x\ty\""); };
  // The limit is inclusive: exactly kJsonMostDepth levels are read, one more is refused.
  EXPECT_TRUE(NSStringJSON::JSONValue2(withTab(platform::kJsonMostDepth)).has_value());
  EXPECT_TRUE(NSStringAddtions::dictionaryWithJsonString(duvtest::nestedJson(platform::kJsonMostDepth, Nesting::Arrays)));
  for (const int levels : {platform::kJsonMostDepth + 1, 30000}) {
    SCOPED_TRACE(levels);
    EXPECT_EQ(NSStringJSON::JSONValue2(withTab(levels)), std::nullopt);
    EXPECT_EQ(NSStringAddtions::dictionaryWithJsonString(duvtest::nestedJson(levels, Nesting::Arrays)), std::nullopt);
  }
}

TEST(TCJSONTest, MobileNumbersNeedADigitAfterTheLeadingOneNotABar) {
  // The entry with the bar has eleven characters, so its length alone does not rule it out.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"13800000000", true}, {"14700000000", true}, {"18912345678", true}, {"17012345678", true},
      {"1|800000000", false}, {"12800000000", false}, {"16800000000", false}, {"1380000000", false},
      {"138000000001", false}};
  for (const auto& [text, ok] : cases) EXPECT_EQ(NSStringMoreExtensions::validatePhoneNumber(text), ok) << text;
}

}  // namespace

namespace {

TEST(TCJSONTest, TextMeasuringWrapsAtTheWidthAndKeepsOneLineUnbounded) {
  const auto font = platform::Font::systemFontOfSize(14);
  const std::string text = "a fairly long line of text that cannot fit in a narrow column";
  const double oneLine = NSStringMoreExtensions::heightForWidthWithFont(text, 10000, font);
  const double wrapped = NSStringMoreExtensions::heightForWidthWithFont(text, 80, font);
  EXPECT_GT(oneLine, 0);
  EXPECT_GE(wrapped, 3 * oneLine);
  const double width = NSStringMoreExtensions::widthForTextWithFont(text, oneLine, font);
  EXPECT_GT(width, 80);
  // The text must fit on one line at its own measured width; a width rounded down would wrap it
  // and raise the height.
  EXPECT_EQ(NSStringMoreExtensions::heightForWidthWithFont(text, width, font), oneLine);
  EXPECT_LT(NSStringMoreExtensions::widthForTextWithFont("ab", oneLine, font), width);
}

}  // namespace
