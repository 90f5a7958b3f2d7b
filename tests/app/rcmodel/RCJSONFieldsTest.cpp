/*
 * Checks the helpers that read and write single members of a JSON dictionary. The 64-bit reader
 * takes JSON numbers only, while the 32-bit reader also parses text, and a flag is true when the
 * 32-bit value is nonzero. Unusable input reads as zero or as no text instead of raising an error.
 */
#include "app/rcmodel/RCJSONFields.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

struct NumberCase {
    const char* name;
    json value;
    std::int64_t as64;  // readInt64
    std::int32_t as32;  // readInt32
};

// Integers out of range saturate: 5000000000 becomes 2147483647 in 32 bits. The float 1e300 gives
// 0 instead. Text is parsed after leading blanks up to the first non-digit, so "  -15xyz" gives
// -15.
TEST(RCJSONFieldsTest, ReadsNumbersByFieldWidth) {
    const std::vector<NumberCase> cases = {
        {"integer", 42, 42, 42},
        {"negative", -7, -7, -7},
        {"text is not a 64-bit value", "42", 0, 42},
        {"text with blanks and sign", "  -15xyz", 0, -15},
        {"text with plus", "+8", 0, 8},
        {"text without digits", "abc", 0, 0},
        {"empty text", "", 0, 0},
        {"large 64-bit", 5000000000LL, 5000000000LL, 2147483647},
        {"text beyond 32 bits saturates", "99999999999", 0, 2147483647},
        {"negative text beyond 32 bits", "-99999999999", 0, -2147483647 - 1},
        {"float truncates", 3.9, 3, 3},
        {"huge float", 1e300, 0, 0},
        {"unsigned beyond int64", 18446744073709551615ULL, 9223372036854775807LL, 2147483647},
        {"bool", true, 0, 0},
        {"null", nullptr, 0, 0},
        {"object", json::object(), 0, 0},
        {"array", json::array({1}), 0, 0},
    };
    for (const auto& c : cases) {
        const json dictionary = {{"K", c.value}};
        EXPECT_EQ(rcjson::readInt64(dictionary, "K"), c.as64) << c.name;
        EXPECT_EQ(rcjson::readInt32(dictionary, "K"), c.as32) << c.name;
        // The flag follows the 32-bit value, so JSON true, which reads as 0, gives false.
        EXPECT_EQ(rcjson::readFlag(dictionary, "K"), c.as32 != 0) << c.name;
    }
}

TEST(RCJSONFieldsTest, MissingMemberOrNonObjectReadsAsZeroOrNone) {
    for (const json& dictionary : {json::object(), json(nullptr), json::array({"K"}), json("K")}) {
        EXPECT_EQ(rcjson::readInt64(dictionary, "K"), 0);
        EXPECT_EQ(rcjson::readInt32(dictionary, "K"), 0);
        EXPECT_FALSE(rcjson::readFlag(dictionary, "K"));
        EXPECT_FALSE(rcjson::readText(dictionary, "K").has_value());
    }
}

TEST(RCJSONFieldsTest, TextFieldKeepsAbsentAndEmptyApart) {
    EXPECT_EQ(rcjson::readText(json{{"K", ""}}, "K"), std::optional<std::string>(""));
    EXPECT_EQ(rcjson::readText(json{{"K", "x"}}, "K"), std::optional<std::string>("x"));
    EXPECT_FALSE(rcjson::readText(json{{"K", 5}}, "K").has_value());

    // An absent text writes no member at all, while an empty one writes "", so the difference
    // survives a round trip.
    json written = json::object();
    rcjson::writeText(written, "A", std::nullopt);
    rcjson::writeText(written, "B", std::string());
    EXPECT_EQ(written, json({{"B", ""}}));
}

TEST(RCJSONFieldsTest, WritesDecimalTexts) {
    // The minimum is spelled as a subtraction because 9223372036854775808 does not fit a signed
    // 64-bit literal.
    EXPECT_EQ(rcjson::writeInt64(-9223372036854775807LL - 1), "-9223372036854775808");
    EXPECT_EQ(rcjson::writeInt32(-5), "-5");
    EXPECT_EQ(rcjson::writeFlag(true), "1");
    EXPECT_EQ(rcjson::writeFlag(false), "0");
}

}  // namespace
