#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform {

// JSON helpers that never throw: outside text is checked before every access.

// The deepest nesting of arrays and objects read from outside (`[]` is one level, `[[]]` two).
// Copying, comparing, writing and converting a value recurse once per level, so a deeper text
// would exhaust the stack there; what the service, the box and an address book send is a few
// levels deep.
inline constexpr int kJsonMostDepth = 64;

// Parses any JSON value nested at most kJsonMostDepth deep; nullopt for malformed text and
// for deeper nesting. The parse stops at the first array or object opened past the bound:
// nothing after it is read, and nothing deeper than the bound is ever built.
std::optional<nlohmann::json> parseJson(std::string_view text);
// Whether parseJson would take the text, without building the value.
bool acceptJson(std::string_view text);
// Compact UTF-8 text; invalid UTF-8 inside strings is replaced rather than thrown on.
std::string dumpJson(const nlohmann::json& value, int indent = -1);

// Members of an object, each only when present with the named type (numbers and texts are
// never converted into each other).
std::optional<std::string> jsonString(const nlohmann::json& object, const std::string& key);
std::optional<std::int64_t> jsonInteger(const nlohmann::json& object, const std::string& key);
std::optional<double> jsonNumber(const nlohmann::json& object, const std::string& key);
std::optional<bool> jsonBool(const nlohmann::json& object, const std::string& key);
// nullptr when absent or not an object / array.
const nlohmann::json* jsonObject(const nlohmann::json& object, const std::string& key);
const nlohmann::json* jsonArray(const nlohmann::json& object, const std::string& key);

}  // namespace platform
