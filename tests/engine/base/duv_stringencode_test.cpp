/*
 * Checks the string helpers for splitting, replacing, comparing without case and printf-style
 * formatting, largely through tables of inputs with their expected results.
 */
#include "engine/base/duv_stringencode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace duv {
namespace {

TEST(StringEncodeTest, SplitKeepsOnlyNonEmptyFields) {
  struct Case {
    std::string source;
    char delimiter;
    std::vector<std::string> fields;
  };
  const std::vector<Case> cases = {
      {"a;;b;", ';', {"a", "b"}},
      {"", ';', {}},
      {";;;", ';', {}},
      {"one", ';', {"one"}},
      {" x  y ", ' ', {"x", "y"}},
  };
  for (const auto& c : cases) {
    // The stale entry must be gone afterwards, so Split replaces the vector's contents and does
    // not append.
    std::vector<std::string> fields = {"stale"};
    EXPECT_EQ(Split(c.source, c.delimiter, &fields), c.fields.size()) << c.source;
    EXPECT_EQ(fields, c.fields) << c.source;
  }
}

TEST(StringEncodeTest, ReplaceSubstrsContinuesAfterEachReplacement) {
  struct Case {
    std::string search, replace, input, expected;
  };
  // The search resumes behind the inserted text: in banana each a becomes aa once, where
  // rescanning would never end. Likewise xxxx holds two separate matches and gives xx. An empty
  // search string changes nothing.
  const std::vector<Case> cases = {
      {"a", "aa", "banana", "baanaanaa"},
      {"%I64", "%ll", "%I64d and %I64u", "%lld and %llu"},
      {"xx", "x", "xxxx", "xx"},
      {"", "y", "abc", "abc"},
      {"q", "", "qaqbq", "ab"},
  };
  for (const auto& c : cases) {
    std::string s = c.input;
    ReplaceSubstrs(c.search, c.replace, &s);
    EXPECT_EQ(s, c.expected) << c.input;
  }
}

TEST(StringEncodeTest, StringCaseCompareIgnoresCaseOverTheLongerLength) {
  struct Case {
    std::string a, b;
    int sign;
  };
  // B against a shows the folding: by raw ASCII code B would come first.
  const std::vector<Case> cases = {
      {"Hello", "hELLO", 0}, {"abc", "abd", -1}, {"abc", "ab", 1}, {"", "", 0}, {"B", "a", 1},
  };
  for (const auto& c : cases) {
    const int r = StringCaseCompare(c.a, c.b);
    // Reduced to -1, 0 or 1, since only the sign of the result is compared.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
  }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
TEST(StringEncodeTest, StringFormatAcceptsI64AndLongResults) {
  const int64_t big = -1234567890123LL;
  EXPECT_EQ(StringFormat("%I64d|%d", big, 7), StringFormat("%lld|%d", static_cast<long long>(big), 7));
  EXPECT_EQ(StringFormat("%I64d", big), "-1234567890123");
  const std::string long5000(5000, 'z');
  EXPECT_EQ(StringFormat("%s", long5000.c_str()), long5000);
  // With the exclamation mark the result is exactly 1024 characters, without the terminator.
  const std::string edge(1023, 'e');
  EXPECT_EQ(StringFormat("%s!", edge.c_str()), edge + "!");
  EXPECT_EQ(StringFormat("%d-%s", 42, "x"), "42-x");
}
#pragma GCC diagnostic pop

}  // namespace
}  // namespace duv
