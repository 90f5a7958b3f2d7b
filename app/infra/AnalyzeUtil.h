#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/foundation/settings_store.h"

// Analysis of third-party request URLs, push device tokens and meeting tokens. Any thread.
class AnalyzeUtil {
 public:
  // The URL's query items as pretty-printed JSON text of an object.
  static std::string analizitionThirdReqURL(std::string_view url);
  // "k=v" items split at "&", values percent-decoded; items without "=" or with a malformed
  // escape are skipped.
  static std::map<std::string, std::string> analyzeQuery(std::string_view query);
  // Pretty-printed JSON; nothing for null and for an empty object or array.
  static std::optional<std::string> toJSONData(const nlohmann::json& value);
  // The token's text without blanks and angle brackets, stored as the device token.
  static std::string analyzeDiviceToken(std::string_view token,
                                        platform::SettingsStore& store = platform::SettingsStore::standard());
  // The "name:value" pairs of a meeting token ("a:1/b:2/..."), each ended by the next name.
  static std::map<std::string, std::string> analyzeMeetingToken(std::string_view token);
};
