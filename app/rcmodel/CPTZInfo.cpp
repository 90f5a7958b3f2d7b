/*
 * Converts the camera state to and from the JSON object carried in a command envelope.
 */
#include "app/rcmodel/CPTZInfo.h"

#include "app/rcmodel/RCJSONFields.h"

nlohmann::json CPTZInfo::serializeToDictionary() const {
    return {{"ZoomRatio", rcjson::writeInt64(m_lZoomRatio)}, {"TurnLimit", rcjson::writeFlag(m_bTurnLimit)}};
}

bool CPTZInfo::deserializeFromDictionary(const nlohmann::json& dictionary) {
    if (!dictionary.is_object()) {
        return false;
    }
    // Both fields are replaced: a missing or unreadable member gives 0 or false.
    m_lZoomRatio = rcjson::readInt64(dictionary, "ZoomRatio");
    m_bTurnLimit = rcjson::readFlag(dictionary, "TurnLimit");
    return true;
}
