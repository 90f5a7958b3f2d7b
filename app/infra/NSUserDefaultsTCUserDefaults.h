#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/baselib/NSUserDefaultsAddition.h"
#include "platform/foundation/notification_center.h"

// Posted (no sender, no user information) after the name, phone number, avatar or new e-mail
// changes, so the screens showing the profile refresh.
inline constexpr const char* kUserPropertyChangeNotification = "UserPropertyChangeNotification";

// The application's typed accessors over the persisted settings store: sign-in state, the
// signed-in user's identity and profile, pass codes, the server choice and user options.
// Object settings are stored as they are given (a number stays a number); a missing key
// reads false, 0 or nothing. Storing the sign-in state switches the first screen through
// TCLoginStatusHook. Secrets (the password) are stored only in the store's user-only file
// and never logged.
// Main thread for the side effects; the store itself is thread-safe.
class NSUserDefaultsTCUserDefaults : public NSUserDefaultsAddition {
 public:
  explicit NSUserDefaultsTCUserDefaults(
      platform::SettingsStore& store = platform::SettingsStore::standard(),
      platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter())
      : NSUserDefaultsAddition(store), center_(center) {}

  // Stores the state, then lets the navigation switch the first screen (every time).
  bool isLogin() const { return boolean("isLogin"); }
  void setIsLogin(bool v);

  std::optional<platform::PlistValue> userStatus() const { return object("userStatus"); }
  void setUserStatus(std::optional<platform::PlistValue> v) { setObject("userStatus", std::move(v)); }
  std::optional<platform::PlistValue> tempUserId() const { return object("tempUserId"); }
  void setTempUserId(std::optional<platform::PlistValue> v) { setObject("tempUserId", std::move(v)); }
  std::optional<platform::PlistValue> userId() const { return object("userId"); }
  void setUserId(std::optional<platform::PlistValue> v) { setObject("userId", std::move(v)); }
  std::optional<platform::PlistValue> organizationId() const { return object("organizationId"); }
  void setOrganizationId(std::optional<platform::PlistValue> v) { setObject("organizationId", std::move(v)); }
  std::optional<platform::PlistValue> deployment() const { return object("deployment"); }
  void setDeployment(std::optional<platform::PlistValue> v) { setObject("deployment", std::move(v)); }
  std::optional<platform::PlistValue> name() const { return object("name"); }
  void setName(std::optional<platform::PlistValue> v) { setObjectNotifying("name", std::move(v)); }
  std::optional<platform::PlistValue> pcode1() const { return object("pcode1"); }
  void setPcode1(std::optional<platform::PlistValue> v) { setObject("pcode1", std::move(v)); }
  std::optional<platform::PlistValue> pcode2() const { return object("pcode2"); }
  void setPcode2(std::optional<platform::PlistValue> v) { setObject("pcode2", std::move(v)); }
  std::optional<platform::PlistValue> phoneNumber() const { return object("phoneNumber"); }
  void setPhoneNumber(std::optional<platform::PlistValue> v) { setObjectNotifying("phoneNumber", std::move(v)); }
  std::optional<platform::PlistValue> icon_url() const { return object("icon_url"); }
  void setIcon_url(std::optional<platform::PlistValue> v) { setObjectNotifying("icon_url", std::move(v)); }
  std::optional<platform::PlistValue> productType() const { return object("productType"); }
  void setProductType(std::optional<platform::PlistValue> v) { setObject("productType", std::move(v)); }
  std::optional<platform::PlistValue> newMail() const { return object("newMail"); }
  void setNewMail(std::optional<platform::PlistValue> v) { setObjectNotifying("newMail", std::move(v)); }
  std::optional<platform::PlistValue> identity() const { return object("identity"); }
  void setIdentity(std::optional<platform::PlistValue> v) { setObject("identity", std::move(v)); }
  std::optional<platform::PlistValue> billingCode() const { return object("billingCode"); }
  void setBillingCode(std::optional<platform::PlistValue> v) { setObject("billingCode", std::move(v)); }
  std::optional<platform::PlistValue> confListHistory() const { return object("confListHistory"); }
  void setConfListHistory(std::optional<platform::PlistValue> v) { setObject("confListHistory", std::move(v)); }
  std::optional<platform::PlistValue> requestHostURL() const { return object("kRequestHostURL"); }
  void setRequestHostURL(std::optional<platform::PlistValue> v) { setObject("kRequestHostURL", std::move(v)); }
  std::optional<platform::PlistValue> callHistory() const { return object("callHistory"); }
  void setCallHistory(std::optional<platform::PlistValue> v) { setObject("callHistory", std::move(v)); }
  std::optional<platform::PlistValue> indexOfChoseServer() const { return object("indexOfChoseServer"); }
  void setIndexOfChoseServer(std::optional<platform::PlistValue> v) { setObject("indexOfChoseServer", std::move(v)); }
  std::optional<platform::PlistValue> updateUrl() const { return object("updateUrl"); }
  void setUpdateUrl(std::optional<platform::PlistValue> v) { setObject("updateUrl", std::move(v)); }
  std::optional<platform::PlistValue> shareBaseUrl() const { return object("shareBaseUrl"); }
  void setShareBaseUrl(std::optional<platform::PlistValue> v) { setObject("shareBaseUrl", std::move(v)); }
  std::optional<platform::PlistValue> userLoginSite() const { return object("userLoginSite"); }
  void setUserLoginSite(std::optional<platform::PlistValue> v) { setObject("userLoginSite", std::move(v)); }
  std::optional<platform::PlistValue> recentEnterConferecePcode() const { return object("recentEnterConferecePcode"); }
  void setRecentEnterConferecePcode(std::optional<platform::PlistValue> v) { setObject("recentEnterConferecePcode", std::move(v)); }
  bool isNeedResetPassword() const { return boolean("isNeedResetPassword"); }
  void setIsNeedResetPassword(bool v) { setBoolean("isNeedResetPassword", v); }
  bool networkNoticeConfig() const { return boolean("networkNoticeConfig"); }
  void setNetworkNoticeConfig(bool v) { setBoolean("networkNoticeConfig", v); }
  bool showContacts() const { return boolean("showContacts"); }
  void setShowContacts(bool v) { setBoolean("showContacts", v); }
  std::int64_t inviteType() const { return integer("inviteType"); }
  void setInviteType(std::int64_t v) { setInteger("inviteType", v); }
  std::int64_t confUIType() const { return integer("ConfUIType"); }
  void setConfUIType(std::int64_t v) { setInteger("ConfUIType", v); }
  std::int64_t confUIVideoMax() const { return integer("confUIVideoMax"); }
  void setConfUIVideoMax(std::int64_t v) { setInteger("confUIVideoMax", v); }
  std::int64_t speakMethod() const { return integer("MeetSpeakMethod"); }
  void setSpeakMethod(std::int64_t v) { setInteger("MeetSpeakMethod", v); }

  // The profile values as the screens show them: a number reads as its digits, anything
  // missing or not a text or number as the empty text.
  std::string nameText() const { return text("name").value_or(std::string()); }
  std::string phoneNumberText() const { return text("phoneNumber").value_or(std::string()); }
  std::string iconUrlText() const { return text("icon_url").value_or(std::string()); }
  std::string newMailText() const { return text("newMail").value_or(std::string()); }
  std::string userLoginSiteText() const { return text("userLoginSite").value_or(std::string()); }

  // Whether a sign-in reply's `result` is a record the store can keep: an object whose
  // stored members hold texts within their bounds (TCReplyTextLimits), numbers or truth
  // values. A name past its bound is no fault: it is cut when stored.
  static bool userRecordFits(const nlohmann::json& result);
  // Copies the user record of a sign-in reply's `result` into the store: only the keys the
  // reply holds (null counts as missing), "newMail" always emptied, the name cut to its
  // bound. A record that does not fit, or is not an object, changes nothing: false.
  bool saveUserinfo(const nlohmann::json& result);
  // Forgets the signed-in account's own data before another account's record is saved: the
  // user-record keys but the password, the pending e-mail, the meeting history and the last
  // passcode. The remembered login type, id and password stay (the sign-in screens own them).
  void removeUserRecord();

 private:
  void setObjectNotifying(const std::string& key, std::optional<platform::PlistValue> v);

  platform::NotificationCenter& center_;
};
