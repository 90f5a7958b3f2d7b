#pragma once

#include <string>

#include "platform/ui/color.h"

// Colours from the theme files' hexadecimal texts.
namespace UIColorAddition {
// "RRGGBB", upper or lower case, one optional leading "#", white space and line ends around
// it ignored; any other text gives pure green, so a missing or broken theme entry shows.
platform::Color colorWithHexString(const std::string& text);
}  // namespace UIColorAddition

namespace UIColorTCThemeHelper {
// "RRGGBBAA": the opacity pair counts in tenths ("05" is 0.5, "0A" and above fully opaque).
platform::Color colorAlphaWithHexString(const std::string& text);
}  // namespace UIColorTCThemeHelper
