/*
 * Turns a contact's name into the caption and background colour of a letter avatar. The caption is
 * cut from the name as shown on one line, while the colour comes from the raw name: hashed,
 * reduced to a palette index, then split into colour channels.
 */
#include "app/contacts/AvatorUtil.h"

#include <array>
#include <cstdlib>

#include <unicode/unistr.h>

#include "app/baselib/NSStringAddition.h"
#include "app/uikit/TCNameText.h"

namespace AvatorUtil {
namespace {

constexpr std::array<std::uint32_t, 10> kPalette = {0x2EB2B5, 0x5BB660, 0xFFC700, 0xFC9A2D, 0xBB8AD2,
                                                    0xEBA7CD, 0x47D1DE, 0x47A3DE, 0xF18162, 0xFFA577};

std::string describe(const std::optional<std::string>& name) { return name ? *name : std::string("(null)"); }

}  // namespace

std::optional<std::string> getAvatarName(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  // Of the characters the name shows: a direction control or a line break is no letter.
  const std::string shown = TCNameText::oneLine(*name);
  const auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(shown.data(), static_cast<int32_t>(shown.size())));
  // Also covers a name that is empty once shown: the caption is then empty text, not absent.
  if (u.countChar32() < 2) return shown;
  std::string caption;
  u.tempSubString(u.moveIndex32(u.length(), -2)).toUTF8String(caption);
  return caption;
}

std::int32_t hashCode(std::string_view text) {
  std::uint32_t h = 0;
  for (char16_t u : NSStringAddition::toUtf16(text)) h = h * 31u + u;
  return static_cast<std::int32_t>(h);
}

// The hash's low 16 bits are read signed, so the remainder runs from -9 to 9 and abs brings it to
// 0..9. "ab" hashes to 97 * 31 + 98 = 3105, which picks entry 5, 0xEBA7CD.
std::uint32_t paletteRgbForName(const std::optional<std::string>& name) {
  const auto low = static_cast<std::int16_t>(static_cast<std::uint32_t>(hashCode(describe(name))) & 0xFFFFu);
  return kPalette[static_cast<std::size_t>(std::abs(low % 10))];
}

platform::Color getRandomColor(const std::optional<std::string>& name) {
  const std::uint32_t rgb = paletteRgbForName(name);
  return platform::Color::rgb(static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 0xFF),
                              static_cast<int>(rgb & 0xFF));
}

}  // namespace AvatorUtil
