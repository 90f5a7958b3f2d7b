#pragma once

#include <optional>
#include <string>
#include <variant>

#include "platform/ui/attributed_string.h"

namespace NSMutableAttributedStringAttrbute {
constexpr const char* kForegroundColor = "NSForegroundColorAttributeName";
constexpr const char* kFont = "NSFontAttributeName";
constexpr const char* kUnderlineStyle = "NSUnderlineStyleAttributeName";

using Value = std::variant<platform::Color, platform::Font, platform::UnderlineStyle>;

// No name (or an unknown one): nothing. No value: the attribute is removed over the range.
// Otherwise the value replaces what the range had. A value of another attribute's type is
// ignored. Ranges are in bytes, clipped to the text.
void setAttributeValueRange(platform::AttributedString& text, const std::optional<std::string>& name,
                            const std::optional<Value>& value, size_t start, size_t length);
}  // namespace NSMutableAttributedStringAttrbute
