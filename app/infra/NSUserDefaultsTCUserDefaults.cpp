/*
 * Copies the user record of a sign-in reply into the settings store and clears it again.
 * saveUserinfo checks the whole record before its first write, then hands each member that is
 * present to the matching setter. Some of these setters also announce the change, and storing the
 * sign-in state calls a hook.
 */
#include "app/infra/NSUserDefaultsTCUserDefaults.h"

#include <cstdlib>
#include <utility>

#include "app/infra/TCJSON.h"
#include "app/infra/TCLoginStatusHook.h"
#include "app/infra/TCReplyTextLimits.h"

using NSObjectJSON::integerValue;

// The value is stored first, so code reached through the hook already reads the new state.
void NSUserDefaultsTCUserDefaults::setIsLogin(bool v) {
  setBoolean("isLogin", v);
  TCLoginStatusHook::loginStatusChange();
}

// Posts after storing, so an observer that reads the setting gets the new value. There is no
// comparison with the old value: storing an equal one posts too.
void NSUserDefaultsTCUserDefaults::setObjectNotifying(const std::string& key, std::optional<platform::PlistValue> v) {
  setObject(key, std::move(v));
  center_.post(kUserPropertyChangeNotification);
}

namespace {

using TCReplyTextLimits::Kind;

// The members of a user record that are stored as they come, each with its bound.
constexpr std::pair<const char*, Kind> kRecordTexts[] = {
    {"userStatus", Kind::Identifier}, {"userId", Kind::Identifier},         {"password", Kind::Secret},
    {"pcode1", Kind::Code},           {"pcode2", Kind::Code},               {"mobile", Kind::PhoneNumber},
    {"email", Kind::Email},           {"icon_url", Kind::Url},              {"productType", Kind::Identifier},
    {"organizationId", Kind::Identifier}, {"deployment", Kind::Identifier}, {"identity", Kind::Identifier},
};

}  // namespace

bool NSUserDefaultsTCUserDefaults::userRecordFits(const nlohmann::json& result) {
  if (!result.is_object()) return false;
  for (const auto& [key, kind] : kRecordTexts) {
    const auto it = result.find(key);
    if (it != result.end() && !it->is_null() && !TCReplyTextLimits::fits(*it, kind)) return false;
  }
  // This is the same storedName call that saveUserinfo dereferences without a test, so the two
  // must stay in step.
  const auto name = result.find("selfName");
  return name == result.end() || name->is_null() || TCReplyTextLimits::storedName(*name).has_value();
}

bool NSUserDefaultsTCUserDefaults::saveUserinfo(const nlohmann::json& result) {
  if (!userRecordFits(result)) return false;
  // A null member cannot be stored; it leaves the setting as it was.
  auto with = [&](const char* key, auto&& store) {
    const auto it = result.find(key);
    if (it == result.end() || it->is_null()) return;
    store(*it);
  };
  auto value = [](const nlohmann::json& j) { return std::optional<platform::PlistValue>(platform::plistFromJson(j)); };

  with("userStatus", [&](const nlohmann::json& j) { setUserStatus(value(j)); });
  with("userId", [&](const nlohmann::json& j) { setUserId(value(j)); });
  // Reply keys and setting keys differ here: "selfName" is stored as "name", and "mobile" below as
  // "phoneNumber".
  with("selfName", [&](const nlohmann::json& j) { setName(value(*TCReplyTextLimits::storedName(j))); });
  // A truth value takes neither branch and leaves the stored password as it was.
  with("password", [&](const nlohmann::json& j) {
    // The setting holds text; a number is kept as its decimal text.
    if (j.is_string()) {
      setPassword(j.get<std::string>());
    } else if (j.is_number()) {
      setObject("password", value(j));
    }
  });
  with("pcode1", [&](const nlohmann::json& j) { setPcode1(value(j)); });
  with("pcode2", [&](const nlohmann::json& j) { setPcode2(value(j)); });
  with("mobile", [&](const nlohmann::json& j) { setPhoneNumber(value(j)); });
  with("email", [&](const nlohmann::json& j) {
    if (j.is_string()) {
      setEmail(j.get<std::string>());
    } else {
      setObject("email", value(j));
    }
  });
  with("icon_url", [&](const nlohmann::json& j) { setIcon_url(value(j)); });
  with("productType", [&](const nlohmann::json& j) { setProductType(value(j)); });
  // Only 1 turns the option on; 0 or 2 stores false.
  with("showContacts", [&](const nlohmann::json& j) { setShowContacts(integerValue(j) == 1); });
  with("organizationId", [&](const nlohmann::json& j) { setOrganizationId(value(j)); });
  with("deployment", [&](const nlohmann::json& j) { setDeployment(value(j)); });
  // Stands outside with(), so even an accepted empty object clears the setting and posts the
  // change notification.
  setNewMail(platform::PlistValue(std::string()));
  with("identity", [&](const nlohmann::json& j) { setIdentity(value(j)); });
  return true;
}

void NSUserDefaultsTCUserDefaults::removeUserRecord() {
  // These are setting keys, not reply keys. A member newly stored by saveUserinfo needs its key
  // here too, or the previous account's value survives a record that lacks it.
  static const char* const kKeys[] = {"userStatus", "userId",       "name",           "pcode1",
                                      "pcode2",     "phoneNumber",  "email",          "icon_url",
                                      "productType", "showContacts", "organizationId", "deployment",
                                      "identity",   "newMail",      "confListHistory", "recentEnterConferecePcode"};
  // Removes straight from the store, past the notifying setters, so this method posts no property
  // change itself.
  for (const char* key : kKeys) store().remove(key);
}
