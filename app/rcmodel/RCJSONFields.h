#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/rcmodel/PRCCommandData.h"

// Field rules shared by the box payload records: every number is written as its
// decimal text; 64-bit fields are read from JSON numbers only, 32-bit fields and
// flags from a number or a decimal text; a missing or mistyped member reads as
// 0, false or none. None of these functions throws.
namespace rcjson {

std::int64_t readInt64(const nlohmann::json& dictionary, std::string_view key);
std::int32_t readInt32(const nlohmann::json& dictionary, std::string_view key);
bool readFlag(const nlohmann::json& dictionary, std::string_view key);
std::optional<std::string> readText(const nlohmann::json& dictionary, std::string_view key);

// A JSON number taken as a 64-bit integer; nullopt for anything else.
std::optional<std::int64_t> numberAsInt64(const nlohmann::json& value);
// A JSON number or decimal text taken as a 32-bit integer; nullopt for other types.
std::optional<std::int32_t> numberOrTextAsInt32(const nlohmann::json& value);
// The leading decimal number of a text (blanks and a sign allowed), saturated; 0 without digits.
std::int32_t decimalTextValue(std::string_view text);

std::string writeInt64(std::int64_t value);
std::string writeInt32(std::int32_t value);
std::string writeFlag(bool value);
// A text that is present and not empty.
inline bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }
// Adds the text under key only when it is present, so absent and empty stay apart.
void writeText(nlohmann::json& dictionary, const char* key, const std::optional<std::string>& text);

// The envelope's "CommandData" member written from a value; null when nothing is written.
nlohmann::json writeCommandData(const RCCommandValue& data);
// Replaces data from the "CommandData" member, taking data's current value as the prototype.
void readCommandData(const nlohmann::json& dictionary, RCCommandValue& data, const RCRecordClass& clazz);

}  // namespace rcjson
