/*
 * Checks the conversions between colour text, packed numbers, channel values and colours. Each
 * table pairs an input with the colour it must give and runs through one comparison helper, which
 * labels failures with the input. Text of the wrong length gives green as the fallback, while
 * non-hex characters in text of the right length still give a colour with channels from 0 to 1.
 */
#include "app/baselib/UIColorAddition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using platform::Color;

// Channels are quotients such as 26 / 255, so they are compared within a small tolerance instead
// of exactly.
void expectNear(const Color& got, const Color& want, const std::string& input) {
  EXPECT_NEAR(got.r, want.r, 1e-9) << input;
  EXPECT_NEAR(got.g, want.g, 1e-9) << input;
  EXPECT_NEAR(got.b, want.b, 1e-9) << input;
  EXPECT_NEAR(got.a, want.a, 1e-9) << input;
}

struct HexColorCase {
  std::string text;
  Color want;
};

TEST(ColorWithHexString, ReadsSixDigitsInAnyCaseWithOptionalHashAndSpaces) {
  const Color c{0x1A / 255.0, 0x2B / 255.0, 0x3C / 255.0, 1};
  const std::vector<HexColorCase> cases = {
      {"#1a2B3c", c},
      {"1A2B3C", c},
      {"1A2B3C\n", c},
      {"  #1a2b3c \t\r\n", c},
      {"#FFFFFF", Color{1, 1, 1, 1}},
      {"000000", Color{0, 0, 0, 1}},
      {"1A2B3", Color::green()},     // too short
      {"#1A2B3", Color::green()},    // six with the hash, five without
      {"", Color::green()},          // a missing key gives no text
      {"#1A2B3C4", Color::green()},  // too long
      {"##1A2B3C", Color::green()},  // only one hash is dropped
      {"#ff8800", Color{1, 0x88 / 255.0, 0, 1}},
      {" FF8800 ", Color{1, 0x88 / 255.0, 0, 1}},
      {"#FFF", Color::green()},
      {"FF880", Color::green()},
      {"#1234567", Color::green()},
      {"ZZ0000", Color{0, 0, 0, 1}},             // a pair without a digit reads 0
      {"1Z0000", Color{1 / 255.0, 0, 0, 1}},     // a pair with one digit reads that digit
  };
  for (const auto& k : cases) expectNear(UIColorAddition::colorWithHexString(k.text), k.want, k.text);
}

// The last pair is read as hex and divided by ten: 05 gives 0.5, 0A gives 10 / 10 = 1, and FF, 255
// tenths, is capped at 1.
TEST(ColorAlphaWithHexString, CountsTheOpacityPairInTenths) {
  const std::vector<HexColorCase> cases = {
      {"#FF000005", Color{1, 0, 0, 0.5}},
      {"FF0000FF", Color{1, 0, 0, 1}},   // above ten tenths is fully opaque
      {"00FF000A", Color{0, 1, 0, 1}},
      {"0000ff00", Color{0, 0, 1, 0}},
      {" #33669903\n", Color{0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0, 0.3}},
      {"FF00000", Color::green()},       // seven characters
      {"#FF00000", Color::green()},      // seven after the hash
      {"FF0000050", Color::green()},     // nine
  };
  for (const auto& k : cases) expectNear(UIColorTCThemeHelper::colorAlphaWithHexString(k.text), k.want, k.text);
}

TEST(ColorWithHexString, NonHexPairsNeverThrowAndStayInRange) {
  // The last entry holds bytes above 0x7F, which are negative where char is signed.
  for (const std::string text : {"GGGGGG", "#zz00zz", "1G2H3I", "-12345", "\xff\xfe\xfd\xfc\xfb\xfa"}) {
    Color c = UIColorAddition::colorWithHexString(text);
    for (double v : {c.r, c.g, c.b}) {
      EXPECT_GE(v, 0) << text;
      EXPECT_LE(v, 1) << text;
    }
    EXPECT_EQ(c.a, 1) << text;
  }
}

TEST(ColorAddition, ChannelsAndPackedNumbers) {
  expectNear(UIColorAddition::redGreenBlueAlpha(255, 51, 0, 0.5), Color{1, 0.2, 0, 0.5}, "channels");
  // 0x33 is 51 and 51 / 255 = 0.2; likewise 0x66 gives 0.4 and 0xCC gives 0.8.
  expectNear(UIColorAddition::convertHexColorToUIColor(0x3366CC), Color{0.2, 0.4, 0.8, 1}, "packed");
  // Half of 255 is 127.5, and the fraction is cut off, not rounded up.
  EXPECT_EQ(UIColorAddition::convertColorToRBG(Color{1, 0.5, 0.2, 1}), (std::array<int, 3>{255, 127, 51}));
}

}  // namespace
