#include "platform/foundation/json_util.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonUtilTest, MembersAnswerOnlyWithTheirOwnType) {
  const auto j = platform::parseJson(
      R"({"status":0,"code":"0","big":18446744073709551615,"ratio":0.5,"ok":false,"result":{"a":1},"list":[1],"none":null})");
  ASSERT_TRUE(j.has_value());
  struct Case {
    std::string key;
    std::optional<std::string> text;
    std::optional<std::int64_t> integer;
    std::optional<double> number;
    std::optional<bool> flag;
  };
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
  for (const std::string bad : {"", "{", "{\"a\":}", "[1,]", "nul", "{\"a\":1}}"}) {
    EXPECT_FALSE(platform::parseJson(bad).has_value()) << bad;
  }
  const nlohmann::json j = {{"name", std::string("bad \xC3\x28 utf8")}};
  const std::string text = platform::dumpJson(j);
  EXPECT_TRUE(platform::parseJson(text).has_value());
  EXPECT_EQ(platform::dumpJson({{"k", "中"}}), "{\"k\":\"中\"}");
}

}  // namespace
