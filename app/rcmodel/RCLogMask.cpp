/*
 * Writes JSON as text with the secrets hidden. Both entry points hand the same filter, maskSecret,
 * to the platform's JSON writers, which ask it about a member by key and value.
 */
#include "app/rcmodel/RCLogMask.h"

#include <array>
#include <string_view>

#include "engine/base/duv_logging.h"
#include "platform/foundation/json_util.h"

namespace rcjson {
namespace {

// The password change names its two passwords apart.
constexpr std::array<std::string_view, 7> kSecretKeys = {"Pwd",      "ConfCode", "Password", "password",
                                                         "passcode", "oldPass",  "newPass"};

bool isSecretKey(std::string_view key) {
    for (const auto secret : kSecretKeys) {
        // The match is exact and case-sensitive, which is why both "Password" and "password" are
        // listed.
        if (key == secret) {
            return true;
        }
    }
    return false;
}

// A null result leaves the value as it is. The replacements are statics, so the returned pointer
// stays valid after the call.
const nlohmann::json* maskSecret(std::string_view key, const nlohmann::json& value) {
    static const nlohmann::json kMasked = "******";
    static const nlohmann::json kEmpty = "";
    if (!isSecretKey(key)) {
        return nullptr;
    }
    // Only an empty string counts as empty: 0, null or an object under a secret key comes out as
    // the asterisks.
    const bool empty = value.is_string() && value.get_ref<const std::string&>().empty();
    return empty ? &kEmpty : &kMasked;
}

}  // namespace

std::string maskedText(const nlohmann::json& dictionary) {
    std::string text;
    platform::writeJson(
        dictionary,
        [&text](std::string_view piece) {
            text.append(piece);
            return true;
        },
        maskSecret);
    return text;
}

std::string maskedLogText(const nlohmann::json& dictionary) {
    return platform::jsonExcerpt(dictionary, duv::LogExcerpt(), maskSecret);
}

}  // namespace rcjson
