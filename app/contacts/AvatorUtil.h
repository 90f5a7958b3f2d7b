#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/color.h"

// The letter avatar of a contact row: a caption of the name's last two characters and a
// background colour that a fixed hash of the name picks from ten, so a person looks the
// same on every screen and every run. Pure; any thread.
namespace AvatorUtil {
// The last two characters (code points, so a surrogate pair is never cut) of the name as
// shown on one line (TCNameText::oneLine); a shorter name is its own caption; an absent name
// has no caption.
std::optional<std::string> getAvatarName(const std::optional<std::string>& name);
// The palette entry picked by the name's hash (an absent name hashes as "(null)").
platform::Color getRandomColor(const std::optional<std::string>& name);
// The palette entry as 0xRRGGBB.
std::uint32_t paletteRgbForName(const std::optional<std::string>& name);
// h = h * 31 + u over the UTF-16 units, wrapping in 32 bits, read signed.
std::int32_t hashCode(std::string_view text);
}  // namespace AvatorUtil
