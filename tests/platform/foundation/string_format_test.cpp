/*
 * Runs platform::formatString over a table of format strings, arguments and expected texts, and
 * then calls the variadic platform::format with native values. Each row becomes a test of its own
 * through the value-parameterized suite, so a failing row is reported alone. The rows cover
 * object, integer, floating and positional fields, and what is printed when an argument is missing
 * or a field is malformed.
 */
#include "platform/foundation/string_format.h"

#include <gtest/gtest.h>

using platform::FormatArg;

namespace {

struct FormatCase {
  std::string format;
  std::vector<FormatArg> args;
  std::string expected;
};

class StringFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(StringFormatTest, FormatsWithThePlatformConventions) {
  const auto& c = GetParam();
  EXPECT_EQ(platform::formatString(c.format, c.args), c.expected);
}

// An argument that is missing prints as nothing, while an unknown %k or a lone % at the end is
// copied through.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringFormatTest,
    ::testing::Values(
        FormatCase{"%@(%@-%@%@)", {std::string("2024年03月05日 周二"), std::string("10:00"), std::string(""), std::string("11:30")},
                   "2024年03月05日 周二(10:00-11:30)"},
        FormatCase{"%zi%@", {std::int64_t{5}, std::string("天后")}, "5天后"},
        FormatCase{"%lu小时%lu分钟", {std::uint64_t{25}, std::uint64_t{0}}, "25小时0分钟"},
        FormatCase{"telprompt://%@", {std::string("4008001234")}, "telprompt://4008001234"},
        FormatCase{"音量 %ld%%", {std::int64_t{-3}}, "音量 -3%"},
        FormatCase{"%lld", {std::int64_t{1700000000000}}, "1700000000000"},
        FormatCase{"%@ = %@", {std::int64_t{42}, 1.5}, "42 = 1.5"},
        FormatCase{"%.2f|%5d|%-3d|%02d", {2.0 / 3, std::int64_t{7}, std::int64_t{7}, std::int64_t{7}}, "0.67|    7|7  |07"},
        FormatCase{"%2$@ %1$@", {std::string("a"), std::string("b")}, "b a"},
        FormatCase{"missing %@ and %ld", {std::string("one")}, "missing one and "},
        FormatCase{"odd %k %", {}, "odd %k %"},
        FormatCase{"%x", {std::int64_t{255}}, "ff"},
        // Fields no screen shows stay as written, their argument taken; the widest allowed prints.
        FormatCase{"%0829032518@|%@", {std::string("a"), std::string("b")}, "%0829032518@|b"},
        FormatCase{"%.99999999999999f|%1001d|%d", {2.5, std::int64_t{1}, std::int64_t{2}}, "%.99999999999999f|%1001d|2"},
        FormatCase{"%1000d", {std::int64_t{7}}, std::string(999, ' ') + "7"}));

TEST(StringFormatTest, VariadicHelperTakesNativeValues) {
  // 0.25 is exact in binary and lies halfway between 0.2 and 0.3, so %.1f rounds to the even digit
  // and gives 0.2.
  EXPECT_EQ(platform::format("%@/%ld/%zi/%.1f", "x", 3L, std::size_t{4}, 0.25f), "x/3/4/0.2");
}

}  // namespace
