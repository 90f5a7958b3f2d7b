#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/property_list.h"
#include "platform/foundation/settings_store.h"

// The class library's typed accessors over the persisted settings store: sign-in identifier
// and type, password, e-mail, push token and launch flags. A missing key reads false, 0 or
// nothing. Secrets (password, token) live only in the store's file, which is readable by the
// user alone; nothing here logs a value.
// Thread-safe as the store is; holds no state of its own.
class NSUserDefaultsAddition {
 public:
  explicit NSUserDefaultsAddition(platform::SettingsStore& store = platform::SettingsStore::standard())
      : store_(store) {}
  virtual ~NSUserDefaultsAddition() = default;

  platform::SettingsStore& store() const { return store_; }

  std::optional<std::string> userName() const { return text("userName"); }
  void setUserName(std::optional<std::string> v) { setText("userName", std::move(v)); }
  // Shared with the application's accessors: one setting "password", one "email".
  std::optional<std::string> password() const { return text("password"); }
  void setPassword(std::optional<std::string> v) { setText("password", std::move(v)); }
  std::optional<std::string> email() const { return text("email"); }
  void setEmail(std::optional<std::string> v) { setText("email", std::move(v)); }
  std::optional<std::string> loginId() const { return text("loginid"); }
  void setLoginId(std::optional<std::string> v) { setText("loginid", std::move(v)); }
  std::optional<std::string> devicetoken() const { return text("divicetoken"); }
  void setDevicetoken(std::optional<std::string> v) { setText("divicetoken", std::move(v)); }
  // "userId" as text (a stored number reads as its decimal text).
  std::optional<std::string> userID() const { return text("userId"); }
  void setUserID(std::optional<std::string> v) { setText("userId", std::move(v)); }
  std::optional<std::string> dataHolder() const { return text("dataHolder"); }
  void setDataHolder(std::optional<std::string> v) { setText("dataHolder", std::move(v)); }
  std::optional<std::string> token() const { return text("token"); }
  void setToken(std::optional<std::string> v) { setText("token", std::move(v)); }
  bool isHaveSound() const { return boxedBool("isHaveSound"); }
  void setIsHaveSound(bool v) { setBoxedBool("isHaveSound", v); }
  bool everLaunched() const { return boxedBool("everLaunched"); }
  void setEverLaunched(bool v) { setBoxedBool("everLaunched", v); }
  bool firstLaunched() const { return boxedBool("firstLaunched"); }
  void setFirstLaunched(bool v) { setBoxedBool("firstLaunched", v); }
  std::optional<std::string> userInputName() const { return text("userInputName"); }
  void setUserInputName(std::optional<std::string> v) { setText("userInputName", std::move(v)); }
  // 1 sign-in by mobile number, 0 by e-mail.
  std::int64_t loginType() const { return integer("loginType"); }
  void setLoginType(std::int64_t v) { setInteger("loginType", v); }
  std::optional<std::string> cityCd() const { return text("CityId"); }
  void setCityCd(std::optional<std::string> v) { setText("CityId", std::move(v)); }
  std::optional<std::string> cCode() const { return text("cCode"); }
  void setCCode(std::optional<std::string> v) { setText("cCode", std::move(v)); }

 protected:
  // Kinds of stored values. Text: a stored number reads as its decimal text, anything else
  // that is not text reads as nothing. Absent values (nullopt) remove the key.
  std::optional<std::string> text(const std::string& key) const;
  void setText(const std::string& key, std::optional<std::string> v);
  bool boolean(const std::string& key) const;
  void setBoolean(const std::string& key, bool v);
  std::int64_t integer(const std::string& key) const;
  void setInteger(const std::string& key, std::int64_t v);
  std::optional<platform::PlistValue> object(const std::string& key) const;
  void setObject(const std::string& key, std::optional<platform::PlistValue> v);
  bool boxedBool(const std::string& key) const;
  void setBoxedBool(const std::string& key, bool v);

 private:
  platform::SettingsStore& store_;
};
