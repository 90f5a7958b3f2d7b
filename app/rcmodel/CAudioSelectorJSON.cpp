/*
 * Checks an audio choice and converts it to and from a JSON dictionary. Both directions rest on
 * isValid: an invalid choice is written as an empty object, and reading returns its verdict.
 */
#include "app/rcmodel/CAudioSelectorJSON.h"

#include "app/rcmodel/RCJSONFields.h"

bool CAudioSelectorJSON::isValid() const {
    if (m_lUserID <= 0) {
        return false;
    }
    // Only kAudioTypePSTN needs a non-empty Param; other type values pass without one.
    return m_lAudioType != kAudioTypePSTN || (m_pclParam && !m_pclParam->empty());
}

nlohmann::json CAudioSelectorJSON::serializeToDictionary() const {
    nlohmann::json dictionary = nlohmann::json::object();
    if (!isValid()) {
        return dictionary;
    }
    dictionary["UserID"] = rcjson::writeInt64(m_lUserID);
    dictionary["AudioType"] = rcjson::writeInt64(m_lAudioType);
    dictionary["AudioStatus"] = rcjson::writeInt64(m_lAudioStatus);
    rcjson::writeText(dictionary, "Param", m_pclParam);
    return dictionary;
}

bool CAudioSelectorJSON::deserializeFromDictionary(const nlohmann::json& dictionary) {
    if (!dictionary.is_object()) {
        return false;
    }
    // Fields are overwritten before the check, so a false result can leave the new values in
    // place; only a non-object leaves them untouched.
    m_lUserID = rcjson::readInt64(dictionary, "UserID");
    m_lAudioType = rcjson::readInt64(dictionary, "AudioType");
    m_lAudioStatus = rcjson::readInt64(dictionary, "AudioStatus");
    m_pclParam = rcjson::readText(dictionary, "Param");
    return isValid();
}
