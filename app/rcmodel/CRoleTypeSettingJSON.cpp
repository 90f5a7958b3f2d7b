/*
 * Converts a role change to and from JSON, with a positive user id as the condition for success.
 */
#include "app/rcmodel/CRoleTypeSettingJSON.h"

#include "app/rcmodel/RCJSONFields.h"

nlohmann::json CRoleTypeSettingJSON::serializeToDictionary() const {
    if (!isValid()) {
        return nlohmann::json::object();
    }
    return {{"UserID", rcjson::writeInt64(m_lUserID)}, {"RoleType", rcjson::writeInt64(m_lRoleType)}};
}

bool CRoleTypeSettingJSON::deserializeFromDictionary(const nlohmann::json& dictionary) {
    if (!dictionary.is_object()) {
        return false;
    }
    // Both fields are overwritten even when the result is false; a missing RoleType becomes 0, not
    // the default 1.
    m_lUserID = rcjson::readInt64(dictionary, "UserID");
    m_lRoleType = rcjson::readInt64(dictionary, "RoleType");
    return isValid();
}
