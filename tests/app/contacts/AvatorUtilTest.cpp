#include "app/contacts/AvatorUtil.h"

#include <gtest/gtest.h>

namespace {

TEST(AvatorUtilTest, CaptionHashAndColourOfNames) {
  struct Case {
    std::optional<std::string> name;
    std::optional<std::string> caption;
    std::int32_t hash;
    std::uint32_t rgb;
  };
  const std::vector<Case> cases = {
      {"A", "A", 65, 0xEBA7CD},
      {"ab", "ab", 3105, 0xEBA7CD},
      {std::nullopt, std::nullopt, 1250346074, 0x2EB2B5},  // hashed as "(null)"
      {"Anna", "na", 2045632, 0x47D1DE},
      {"张晓明", "晓明", static_cast<std::int32_t>((0x5F20u * 31u + 0x6653u) * 31u + 0x660Eu), 0},
      {"", "", 0, 0x2EB2B5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.value_or("(absent)"));
    EXPECT_EQ(AvatorUtil::getAvatarName(c.name), c.caption);
    EXPECT_EQ(AvatorUtil::hashCode(c.name.value_or("(null)")), c.hash);
    if (c.rgb) {
      EXPECT_EQ(AvatorUtil::paletteRgbForName(c.name), c.rgb);
    }
  }
  const auto colour = AvatorUtil::getRandomColor(std::string("A"));
  EXPECT_DOUBLE_EQ(colour.r, 0xEB / 255.0);
  EXPECT_DOUBLE_EQ(colour.g, 0xA7 / 255.0);
  EXPECT_DOUBLE_EQ(colour.b, 0xCD / 255.0);
  EXPECT_DOUBLE_EQ(colour.a, 1.0);
}

TEST(AvatorUtilTest, CaptionIsOfTheCharactersTheNameShows) {
  // A direction control or a line break at the end is no letter of the caption.
  EXPECT_EQ(AvatorUtil::getAvatarName(std::string("张晓明\u202E\n")), "晓明");
  EXPECT_EQ(AvatorUtil::getAvatarName(std::string("甲乙\u2028")), "甲乙");
  EXPECT_EQ(AvatorUtil::getAvatarName(std::string("\u202E甲")), "甲");
}

TEST(AvatorUtilTest, NegativeSixteenBitHashKeepsTheRemaindersMagnitude) {
  // Two units: 31 * a + b == 0x8005 (-32763 as 16 bits) -> remainder -3 -> index 3.
  const std::string name = "\u0420%";  // 0x420 * 31 + 0x25
  ASSERT_EQ(static_cast<std::int16_t>(AvatorUtil::hashCode(name) & 0xFFFF), -32763);
  EXPECT_EQ(AvatorUtil::paletteRgbForName(name), 0xFC9A2Du);
}

TEST(AvatorUtilTest, CaptionNeverCutsACharacterOutsideTheBasicPlane) {
  // "a" + U+1F600: the last two code points are the whole text; "xy" + U+1F600 drops the x.
  EXPECT_EQ(AvatorUtil::getAvatarName(std::string("a\xF0\x9F\x98\x80")), "a\xF0\x9F\x98\x80");
  EXPECT_EQ(AvatorUtil::getAvatarName(std::string("xy\xF0\x9F\x98\x80")), "y\xF0\x9F\x98\x80");
  EXPECT_EQ(AvatorUtil::getAvatarName(std::string("\xF0\x9F\x98\x80")), "\xF0\x9F\x98\x80");
  // The hash still runs over UTF-16 units (the pair counts twice), so colours stay put.
  EXPECT_EQ(AvatorUtil::hashCode("\xF0\x9F\x98\x80"), 0xD83D * 31 + 0xDE00);
}

}  // namespace
