/*
 * Converts between JSON text and nlohmann values, and reads single members leniently. Reading goes
 * through platform::parseJson, where a failure comes back as an empty optional; writing goes
 * through platform::dumpJson. The jsonStringWith... functions first filter their input with
 * keepTexts, while JSONRepresentation writes an object or array unfiltered. Two text measurements
 * and a phone number check stand apart from the JSON work.
 */
#include "app/infra/TCJSON.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "app/baselib/NSStringRegular.h"
#include "platform/foundation/json_util.h"
#include "platform/ui/text_layout.h"

namespace NSObjectJSON {
std::optional<std::string> JSONRepresentation(const nlohmann::json& value) {
  if (!value.is_object() && !value.is_array()) return std::nullopt;
  return platform::dumpJson(value);
}

std::int64_t integerValue(const nlohmann::json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  // A number beyond the 64-bit integers saturates (a double there has no defined conversion,
  // and a large unsigned one must not wrap to a negative status); NaN is 0.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(u);
  }
  // is_number_integer() is also true for unsigned values, so the unsigned branch has to stay above
  // this line; otherwise a value past the signed range would wrap.
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (std::isnan(d)) return 0;
    // The limits lie just inside the 64-bit range (about 9.223e18), so the cast below is defined
    // for whatever passes: -2.7 gives -2, 1e19 gives the maximum.
    if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
  }
  // strtoll stops at the first character that is no digit and saturates on overflow: "12abc" gives
  // 12, "abc" gives 0.
  if (v.is_string()) return std::strtoll(v.get_ref<const std::string&>().c_str(), nullptr, 10);
  return 0;
}

// A float yields nothing even when it is whole: 7 gives "7", 7.0 gives no text.
std::optional<std::string> textValue(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer() || v.is_number_unsigned()) return v.dump();
  return std::nullopt;
}

}  // namespace NSObjectJSON

namespace NSStringJSON {
// The strict parse comes first so that valid text keeps its escapes. The retry rewrites the whole
// text, valid escapes included: "C:\dir" becomes "C:/dir", but "\n" also becomes "/n".
std::optional<nlohmann::json> JSONValue2(std::string_view text) {
  if (auto v = platform::parseJson(text)) return v;
  if (text.empty()) return std::nullopt;
  std::string fixed;
  fixed.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\r': break;
      case '\t': fixed += "    "; break;
      case '\\': fixed += '/'; break;
      case '\x1a': fixed += '_'; break;
      default: fixed += c;
    }
  }
  return platform::parseJson(fixed);
}
}  // namespace NSStringJSON

namespace NSStringAddtions {

namespace {
// Strings, arrays and objects survive; other values are dropped at every depth.
std::optional<nlohmann::json> keepTexts(const nlohmann::json& v) {
  // Dropped array elements close up, so positions may shift: {"n":3,"l":[1,"y"]} becomes
  // {"l":["y"]}. A container left empty stays in place.
  if (v.is_string()) return v;
  if (v.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& e : v) {
      if (auto k = keepTexts(e)) out.push_back(std::move(*k));
    }
    return out;
  }
  if (v.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, e] : v.items()) {
      if (auto k = keepTexts(e)) out[key] = std::move(*k);
    }
    return out;
  }
  return std::nullopt;
}
}  // namespace

std::string jsonStringWithString(std::string_view text) { return platform::dumpJson(nlohmann::json(std::string(text))); }

std::optional<std::string> jsonStringWithObject(const nlohmann::json& value) {
  const auto kept = keepTexts(value);
  if (!kept) return std::nullopt;
  return platform::dumpJson(*kept);
}

std::string jsonStringWithArray(const nlohmann::json& array) {
  // A value of another type counts as an empty array. keepTexts returns a result for any array, so
  // the fallback text merely unwraps the optional.
  return jsonStringWithObject(array.is_array() ? array : nlohmann::json::array()).value_or("[]");
}

std::string jsonStringWithDictionary(const nlohmann::json& object) {
  return jsonStringWithObject(object.is_object() ? object : nlohmann::json::object()).value_or("{}");
}

// Strict parse without the retry of JSONValue2. The kind of the result is not checked here, so
// callers must test for an object themselves.
std::optional<nlohmann::json> dictionaryWithJsonString(std::string_view text) { return platform::parseJson(text); }

}  // namespace NSStringAddtions

namespace NSStringMoreExtensions {
bool validatePhoneNumber(std::string_view text) { return NSStringRegular::matchesWhole(text, R"(^1[34578][0-9]\d{8}$)"); }

double heightForWidthWithFont(const std::string& text, double width, const platform::Font& font) {
  return platform::measureText(text, font, width, 0).height;
}

double widthForTextWithFont(const std::string& text, double /*height*/, const platform::Font& font) {
  return platform::measureText(text, font, 0, 1).width;
}
}  // namespace NSStringMoreExtensions
