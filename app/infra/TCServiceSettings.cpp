/*
 * Reads each value from the given store and falls back to its built-in default, through one helper
 * so that the four getters treat a missing setting alike.
 */
#include "app/infra/TCServiceSettings.h"

namespace {
std::string settingOr(const platform::SettingsStore& store, const char* key, const char* fallback) {
  const auto value = store.string(key);
  // An empty setting counts as missing, so a deployment can replace a value but not blank it out.
  return value && !value->empty() ? *value : std::string(fallback);
}
}  // namespace

std::string TCServiceSettings::serviceHotline(const platform::SettingsStore& store) {
  return settingOr(store, kServiceHotlineKey, kDefaultServiceHotline);
}

std::string TCServiceSettings::serviceMail(const platform::SettingsStore& store) {
  return settingOr(store, kServiceMailKey, kDefaultServiceMail);
}

std::string TCServiceSettings::smsPlaceholderPassword(const platform::SettingsStore& store) {
  return settingOr(store, kSmsPlaceholderPasswordKey, kDefaultSmsPlaceholderPassword);
}

std::string TCServiceSettings::enterpriseDomainSuffix(const platform::SettingsStore& store) {
  return settingOr(store, kEnterpriseDomainSuffixKey, kDefaultEnterpriseDomainSuffix);
}
