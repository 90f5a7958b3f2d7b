#include "app/infra/NSUserDefaultsTCUserDefaults.h"

#include <cstdlib>

#include "app/infra/TCLoginStatusHook.h"

namespace {

// The integer value of a reply member as the platform reads it: numbers truncated, truth
// values 0/1, texts by their leading decimal digits, anything else 0.
std::int64_t integerValue(const nlohmann::json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) return static_cast<std::int64_t>(v.get<std::uint64_t>());
  if (v.is_number_float()) return static_cast<std::int64_t>(v.get<double>());
  if (v.is_string()) return std::strtoll(v.get_ref<const std::string&>().c_str(), nullptr, 10);
  return 0;
}

}  // namespace

void NSUserDefaultsTCUserDefaults::setIsLogin(bool v) {
  setBoolean("isLogin", v);
  TCLoginStatusHook::loginStatusChange();
}

void NSUserDefaultsTCUserDefaults::setObjectNotifying(const std::string& key, std::optional<platform::PlistValue> v) {
  setObject(key, std::move(v));
  center_.post(kUserPropertyChangeNotification);
}

void NSUserDefaultsTCUserDefaults::saveUserinfo(const nlohmann::json& result) {
  if (!result.is_object()) return;
  // A null member cannot be stored; it leaves the setting as it was.
  auto with = [&](const char* key, auto&& store) {
    const auto it = result.find(key);
    if (it == result.end() || it->is_null()) return;
    store(*it);
  };
  auto value = [](const nlohmann::json& j) { return std::optional<platform::PlistValue>(platform::plistFromJson(j)); };

  with("userStatus", [&](const nlohmann::json& j) { setUserStatus(value(j)); });
  with("userId", [&](const nlohmann::json& j) { setUserId(value(j)); });
  with("selfName", [&](const nlohmann::json& j) { setName(value(j)); });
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
  with("showContacts", [&](const nlohmann::json& j) { setShowContacts(integerValue(j) == 1); });
  with("organizationId", [&](const nlohmann::json& j) { setOrganizationId(value(j)); });
  with("deployment", [&](const nlohmann::json& j) { setDeployment(value(j)); });
  setNewMail(platform::PlistValue(std::string()));
  with("identity", [&](const nlohmann::json& j) { setIdentity(value(j)); });
}
