#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/ui/font.h"

// JSON text helpers. Every text is built by the JSON library, so quotes, backslashes and
// control characters are always escaped. Nothing here throws on outside input. Any thread.
namespace NSObjectJSON {
// Compact JSON text of an object or array; nothing for other values.
std::optional<std::string> JSONRepresentation(const nlohmann::json& value);
// The integer value of a member as the platform reads it: numbers truncated (saturated at
// the 64-bit range), truth values 0/1, texts by their leading decimal digits, anything else
// (absent, null, lists) 0.
std::int64_t integerValue(const nlohmann::json& value);
// A member as text: a text as it is, an integer in decimal; nothing for anything else.
std::optional<std::string> textValue(const nlohmann::json& value);
}  // namespace NSObjectJSON

namespace NSStringJSON {
// The parsed value; on failure one lenient retry with carriage returns removed, tabs as four
// blanks, backslashes as "/" and U+001A as "_".
std::optional<nlohmann::json> JSONValue2(std::string_view text);
}  // namespace NSStringJSON

namespace NSStringAddtions {
std::string jsonStringWithString(std::string_view text);
// Texts, arrays and objects; nothing for numbers, truth values and null (also inside
// containers, where such members are left out).
std::optional<std::string> jsonStringWithObject(const nlohmann::json& value);
std::string jsonStringWithArray(const nlohmann::json& array);
std::string jsonStringWithDictionary(const nlohmann::json& object);
std::optional<nlohmann::json> dictionaryWithJsonString(std::string_view text);
}  // namespace NSStringAddtions

namespace NSStringMoreExtensions {
// Mainland mobile number: 11 digits, "1", then one of 3, 4, 5, 7, 8.
bool validatePhoneNumber(std::string_view text);
// The height the text needs wrapped at `width`, and the width it needs on one line (the
// line's height does not limit it), as drawn in the font. Main thread (text layout).
double heightForWidthWithFont(const std::string& text, double width, const platform::Font& font);
double widthForTextWithFont(const std::string& text, double height, const platform::Font& font);
}  // namespace NSStringMoreExtensions
