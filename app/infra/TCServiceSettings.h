#pragma once

#include <string>

#include "platform/foundation/settings_store.h"

// Values of the service that a deployment may replace through the settings store; each has
// a default of ours.
//   "serviceHotline"          the number the hotline links dial and show
//   "serviceMail"             the service's mail address the about page shows and writes to
//   "smsPlaceholderPassword"  the password remembered after a sign-in by SMS code, until the
//                             account's record brings its own
//   "enterpriseDomainSuffix"  the service's domain with a leading dot, appended to the site
//                             name of an enterprise sign-in
// Any thread (the store is thread-safe).
class TCServiceSettings {
 public:
  static constexpr const char* kServiceHotlineKey = "serviceHotline";
  static constexpr const char* kDefaultServiceHotline = "4000000000";  // visibly no real line
  static constexpr const char* kServiceMailKey = "serviceMail";
  static constexpr const char* kDefaultServiceMail = "service@tvbox.cn";
  static constexpr const char* kSmsPlaceholderPasswordKey = "smsPlaceholderPassword";
  static constexpr const char* kDefaultSmsPlaceholderPassword = "730264";

  static constexpr const char* kEnterpriseDomainSuffixKey = "enterpriseDomainSuffix";
  static constexpr const char* kDefaultEnterpriseDomainSuffix = ".tvbox.cn";

  static std::string serviceHotline(const platform::SettingsStore& store = platform::SettingsStore::standard());
  static std::string serviceMail(const platform::SettingsStore& store = platform::SettingsStore::standard());
  static std::string smsPlaceholderPassword(
      const platform::SettingsStore& store = platform::SettingsStore::standard());
  static std::string enterpriseDomainSuffix(
      const platform::SettingsStore& store = platform::SettingsStore::standard());
};
