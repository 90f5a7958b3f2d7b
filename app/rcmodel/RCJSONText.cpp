/*
 * Converts JSON values to text indented by two spaces, leaving non-ASCII characters unescaped, and
 * parses text back into values.
 */
#include "app/rcmodel/RCJSONText.h"

#include "platform/foundation/json_util.h"

namespace rcjson {

std::string prettyText(const nlohmann::json& dictionary) {
    return dictionary.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json parseText(std::string_view text) {
    return platform::parseJson(text).value_or(nullptr);
}

}  // namespace rcjson
