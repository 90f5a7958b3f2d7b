/*
 * Checks the helpers that take apart URL queries, meeting tokens and device tokens, and the
 * regular-expression search next to them. Most cases pass one text to a static function and
 * compare the result. Malformed parts are expected to drop out or give an empty result, not an
 * error. The device token test also writes to a settings store, kept in a temporary folder.
 */
#include "app/infra/AnalyzeUtil.h"

#include <gtest/gtest.h>

#include "app/baselib/NSUserDefaultsAddition.h"
#include "app/infra/NSStringStringRegular.h"
#include "tests/app/infra/test_support.h"

namespace {

using Pairs = std::map<std::string, std::string>;

TEST(AnalyzeUtilTest, QueryItemsAreDecodedAndItemsWithoutValueSkipped) {
  struct Case {
    const char* query;
    Pairs items;
  };
  const std::vector<Case> cases = {
      {"a=1&b=%E4%B8%AD", {{"a", "1"}, {"b", "中"}}},
      {"flag&x=1", {{"x", "1"}}},
      {"x=1=2&y=", {{"x", "1"}, {"y", ""}}},  // the part between the first two "="
      {"bad=%zz&ok=1", {{"ok", "1"}}},
      {"", {}},
      {"&&", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(AnalyzeUtil::analyzeQuery(c.query), c.items) << c.query;

  // The fragment "#top" must not end up in the last value, and "%2F" is decoded to "/". Comparing
  // parsed JSON leaves key order and spacing out of it.
  const auto json = nlohmann::json::parse(AnalyzeUtil::analizitionThirdReqURL("app://open?room=8%2F1&who=li#top"));
  EXPECT_EQ(json, (nlohmann::json{{"room", "8/1"}, {"who", "li"}}));
  EXPECT_EQ(nlohmann::json::parse(AnalyzeUtil::analizitionThirdReqURL("app://open")), nlohmann::json::object());
}

TEST(AnalyzeUtilTest, JsonDataOnlyForNonEmptyValues) {
  EXPECT_EQ(AnalyzeUtil::toJSONData(nullptr), std::nullopt);
  EXPECT_EQ(AnalyzeUtil::toJSONData(nlohmann::json::object()), std::nullopt);
  EXPECT_EQ(AnalyzeUtil::toJSONData(nlohmann::json::array()), std::nullopt);
  EXPECT_EQ(AnalyzeUtil::toJSONData({{"a", 1}}), "{\n  \"a\": 1\n}");
}

TEST(AnalyzeUtilTest, MeetingTokenPairsEndAtTheNextName) {
  struct Case {
    const char* token;
    Pairs pairs;
  };
  // A value runs up to the "/" before the next "name:", so it may contain slashes itself:
  // "url:a/b/next:" gives "a/b". The last name closes the value before it and gets no pair.
  const std::vector<Case> cases = {
      {"room:8/user:li/end:", {{"room", "8"}, {"user", "li"}}},
      {"url:a/b/next:", {{"url", "a/b"}}},
      {"room:8", {}},  // nothing follows: no name ends the value
      {"no pairs here", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(AnalyzeUtil::analyzeMeetingToken(c.token), c.pairs) << c.token;
}

TEST(AnalyzeUtilTest, DeviceTokenIsStrippedAndStored) {
  TempDir dir;
  platform::SettingsStore store(dir.file("settings.plist"));
  EXPECT_EQ(AnalyzeUtil::analyzeDiviceToken("<ab12 cd34 >", store), "ab12cd34");
  // Read back through a separate wrapper on the same store, which shows the token was stored and
  // not just returned.
  EXPECT_EQ(NSUserDefaultsAddition(store).devicetoken(), "ab12cd34");
}

TEST(NSStringStringRegularTest, MatchesAreFoundInOrderWithByteRanges) {
  EXPECT_EQ(NSStringStringRegular::substringByRegular("a1 中22 b333", R"(\d+)"),
            (std::vector<std::string>{"1", "22", "333"}));
  EXPECT_TRUE(NSStringStringRegular::substringByRegular("abc", "(").empty());
  const auto range = NSStringStringRegular::searchStringByRegular("中文ab12", R"(\d+)");
  ASSERT_TRUE(range);
  // Offsets count bytes: two Chinese characters of three bytes each plus "ab" put the digits at 8,
  // with length 2.
  EXPECT_EQ(*range, (std::pair<std::size_t, std::size_t>{8, 2}));
  EXPECT_EQ(NSStringStringRegular::searchStringByRegular("abc", R"(\d)"), std::nullopt);
}

}  // namespace
