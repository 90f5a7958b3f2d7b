#include "app/rcmodel/RCLogMask.h"

#include <array>
#include <string_view>

namespace rcjson {
namespace {

// The password change names its two passwords apart.
constexpr std::array<std::string_view, 7> kSecretKeys = {"Pwd",      "ConfCode", "Password", "password",
                                                         "passcode", "oldPass",  "newPass"};

bool isSecretKey(std::string_view key) {
    for (const auto secret : kSecretKeys) {
        if (key == secret) {
            return true;
        }
    }
    return false;
}

void maskInPlace(nlohmann::json& value, int depth) {
    if (depth > 64) {
        value = "...";
        return;
    }
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (isSecretKey(it.key())) {
                const bool empty = it->is_string() && it->get_ref<const std::string&>().empty();
                *it = empty ? "" : "******";
            } else {
                maskInPlace(*it, depth + 1);
            }
        }
    } else if (value.is_array()) {
        for (auto& element : value) {
            maskInPlace(element, depth + 1);
        }
    }
}

}  // namespace

std::string maskedText(const nlohmann::json& dictionary) {
    nlohmann::json copy = dictionary;
    maskInPlace(copy, 0);
    return copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace rcjson
