/*
 * Reads and writes the mute flag as JSON, leaving the flag alone when the input is not an object.
 */
#include "app/rcmodel/CConfRoomInfo.h"

#include "app/rcmodel/RCJSONFields.h"

nlohmann::json CConfRoomInfo::serializeToDictionary() const {
    return {{"ConfMute", rcjson::writeFlag(m_bConfMute)}};
}

bool CConfRoomInfo::deserializeFromDictionary(const nlohmann::json& dictionary) {
    if (!dictionary.is_object()) {
        return false;
    }
    m_bConfMute = rcjson::readFlag(dictionary, "ConfMute");
    return true;
}
