#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/color.h"

// Colours of the class library: every colour text of the themes and screens is read here.
namespace UIColorAddition {
// Channels 0..255, alpha 0..1.
platform::Color redGreenBlueAlpha(int red, int green, int blue, double alpha);
// Red, green and blue times 255, fractions dropped.
std::array<int, 3> convertColorToRBG(const platform::Color& color);
// 0xRRGGBB.
platform::Color convertHexColorToUIColor(uint32_t hex);
// "RRGGBB", upper or lower case, one optional leading "#", white space and line ends around
// it ignored; any other text gives pure green, so a missing or broken entry shows. A pair
// that does not start with a hexadecimal digit reads 0, one whose second character is not
// one reads its first digit alone.
platform::Color colorWithHexString(const std::string& text);
}  // namespace UIColorAddition

namespace UIColorTCThemeHelper {
// "RRGGBBAA": the opacity pair counts in tenths ("05" is 0.5, "0A" and above fully opaque).
platform::Color colorAlphaWithHexString(const std::string& text);
}  // namespace UIColorTCThemeHelper
