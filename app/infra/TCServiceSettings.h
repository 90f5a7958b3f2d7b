#pragma once

#include <string>

#include "platform/foundation/settings_store.h"

// Values of the service that a deployment may replace through the settings store; each has
// a default of ours.
//   "serviceHotline"          the number the hotline links dial and show
//   "serviceMail"             the service's mail address the about page shows and writes to
//   "smsPlaceholderPassword"  the password remembered after a sign-in by SMS code, until the
//                             account's record brings its own
// Any thread (the store is thread-safe).
class TCServiceSettings {
 public:
  static constexpr const char* kServiceHotlineKey = "serviceHotline";
  static constexpr const char* kDefaultServiceHotline = "4008001234";
  static constexpr const char* kServiceMailKey = "serviceMail";
  static constexpr const char* kDefaultServiceMail = "service@tvbox.cn";
  static constexpr const char* kSmsPlaceholderPasswordKey = "smsPlaceholderPassword";
  static constexpr const char* kDefaultSmsPlaceholderPassword = "730264";

  static std::string serviceHotline(const platform::SettingsStore& store = platform::SettingsStore::standard());
  static std::string serviceMail(const platform::SettingsStore& store = platform::SettingsStore::standard());
  static std::string smsPlaceholderPassword(
      const platform::SettingsStore& store = platform::SettingsStore::standard());
};
