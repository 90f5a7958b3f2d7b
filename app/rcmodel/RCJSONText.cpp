#include "app/rcmodel/RCJSONText.h"

namespace rcjson {

std::string prettyText(const nlohmann::json& dictionary) {
    return dictionary.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json parseText(std::string_view text) {
    // Writing JSON recurses, so a peer's deeply nested text is refused here.
    bool tooDeep = false;
    auto result = nlohmann::json::parse(
        text,
        [&tooDeep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
            if (depth > kMaxDepth) {
                tooDeep = true;
                return false;
            }
            return true;
        },
        false);
    if (tooDeep || result.is_discarded()) {
        return nullptr;
    }
    return result;
}

}  // namespace rcjson
