/*
 * Breaks delimited texts into name and value maps and prepares push tokens and JSON text. Query
 * strings and meeting tokens share secondPart for the value, so both cut it at a second separator;
 * the URL method feeds its query through analyzeQuery and prints the map.
 */
#include "app/infra/AnalyzeUtil.h"

#include "app/baselib/NSStringAddition.h"
#include "app/baselib/NSUserDefaultsAddition.h"
#include "app/infra/NSStringStringRegular.h"
#include "platform/foundation/json_util.h"

namespace {
// The part of `item` after the first `sep`, up to the next one; nothing without `sep`.
std::optional<std::string_view> secondPart(std::string_view item, char sep) {
  const auto at = item.find(sep);
  if (at == std::string_view::npos) return std::nullopt;
  const auto rest = item.substr(at + 1);
  return rest.substr(0, rest.find(sep));
}
}  // namespace

std::string AnalyzeUtil::analizitionThirdReqURL(std::string_view url) {
  std::string_view query;
  if (const auto q = url.find('?'); q != std::string_view::npos) {
    query = url.substr(q + 1);
    query = query.substr(0, query.find('#'));
  }
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [k, v] : analyzeQuery(query)) out[k] = v;
  return platform::dumpJson(out, 2);
}

std::map<std::string, std::string> AnalyzeUtil::analyzeQuery(std::string_view query) {
  std::map<std::string, std::string> out;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto item = query.substr(0, amp);
    if (const auto value = secondPart(item, '=')) {
      // Names are kept undecoded, and a repeated name takes its last decodable value: "a=1&b&a=2"
      // yields only a = "2".
      if (auto decoded = NSStringAddition::URLDecodedString(*value)) out[std::string(item.substr(0, item.find('=')))] = *decoded;
    }
    // Without this exit, npos + 1 would wrap to 0, nothing would be removed and the loop would
    // never end.
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

std::optional<std::string> AnalyzeUtil::toJSONData(const nlohmann::json& value) {
  // Zero, false and an empty string still produce text.
  if (value.is_null() || ((value.is_object() || value.is_array()) && value.empty())) return std::nullopt;
  return platform::dumpJson(value, 2);
}

std::string AnalyzeUtil::analyzeDiviceToken(std::string_view token, platform::SettingsStore& store) {
  std::string clean;
  for (const char c : token) {
    if (c != ' ' && c != '<' && c != '>') clean += c;
  }
  NSUserDefaultsAddition(store).setDevicetoken(clean);
  return clean;
}

std::map<std::string, std::string> AnalyzeUtil::analyzeMeetingToken(std::string_view token) {
  std::map<std::string, std::string> out;
  // The lookahead leaves the next name unconsumed for the following match. "a:1/b:2/c:3" gives a
  // and b; c only ends b. A slash inside a value is kept unless a name and colon follow it.
  for (const auto& match : NSStringStringRegular::substringByRegular(token, R"((\w+)\:(.*?)(?=\/(\w+\:)))")) {
    const std::string_view m = match;
    if (const auto value = secondPart(m, ':')) out[std::string(m.substr(0, m.find(':')))] = std::string(*value);
  }
  return out;
}
