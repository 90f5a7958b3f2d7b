#pragma once

#include <cstdint>
#include <functional>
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

// Writes the compact text of a value to `write` piece by piece, stopping as soon as `write`
// returns false; true when the whole text was written. The pieces make dumpJson's text (for
// valid UTF-8); a caller that keeps only the start of a large value so never holds the whole
// text, and the writing stops soon after the caller has enough. `replace`, when given, is
// asked of every object member and may give another value to write in its place (a secret
// masked in a log line).
using JsonWriteSink = std::function<bool(std::string_view piece)>;
using JsonMemberReplacer = std::function<const nlohmann::json*(std::string_view key, const nlohmann::json& value)>;
bool writeJson(const nlohmann::json& value, const JsonWriteSink& write, const JsonMemberReplacer& replace = {});

// What an excerpt (a log line's bounded text, such as duv::LogExcerpt: Append(piece) -> bool,
// Text(whole) -> std::string) keeps of a value's compact text, written only as far as it
// takes.
template <class Excerpt>
std::string jsonExcerpt(const nlohmann::json& value, Excerpt excerpt, const JsonMemberReplacer& replace = {}) {
  const bool whole = writeJson(value, [&excerpt](std::string_view piece) { return excerpt.Append(piece); }, replace);
  return excerpt.Text(whole);
}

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
