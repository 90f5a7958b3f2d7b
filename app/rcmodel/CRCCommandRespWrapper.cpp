/*
 * Writes and reads the envelope of an answer: identifier, result and optional data. Reading checks
 * the first two before rcjson::readCommandData fills the prototype held in CommandData, so that
 * prototype, and the element type for a list, must be set beforehand.
 */
#include "app/rcmodel/CRCCommandRespWrapper.h"

#include "app/rcmodel/RCJSONFields.h"

CRCCommandRespWrapper::CRCCommandRespWrapper(std::int32_t commandID, std::int64_t result,
                                             RCCommandValue commandData, RCRecordClass clazzData)
    : m_iCommandID(commandID),
      m_lResult(result),
      m_idCommandData(std::move(commandData)),
      m_clazzData(std::move(clazzData)) {}

nlohmann::json CRCCommandRespWrapper::serializeToDictionary() const {
    if (m_iCommandID < 0) {
        return nullptr;
    }
    nlohmann::json dictionary = nlohmann::json::object();
    dictionary["CommandID"] = rcjson::writeInt32(m_iCommandID);
    dictionary["Rlt"] = rcjson::writeInt64(m_lResult);
    // An empty value or a null record gives null and leaves the member out; an empty list is still
    // written as [].
    if (auto data = rcjson::writeCommandData(m_idCommandData); !data.is_null()) {
        dictionary["CommandData"] = std::move(data);
    }
    return dictionary;
}

bool CRCCommandRespWrapper::deserializeFromDictionary(const nlohmann::json& dictionary) {
    if (!dictionary.is_object()) {
        return false;
    }
    const auto idIt = dictionary.find("CommandID");
    if (idIt == dictionary.end()) {
        return false;
    }
    const auto commandID = rcjson::numberOrTextAsInt32(*idIt);
    if (!commandID) {
        return false;
    }
    // Stored before the result is checked, so a refused Rlt leaves the new identifier beside the
    // old result and data.
    m_iCommandID = *commandID;
    const auto resultIt = dictionary.find("Rlt");
    if (resultIt == dictionary.end()) {
        return false;
    }
    const auto result = rcjson::numberAsInt64(*resultIt);
    if (!result) {
        return false;  // the box sends a number here; anything else is refused
    }
    m_lResult = *result;
    rcjson::readCommandData(dictionary, m_idCommandData, m_clazzData);
    // True speaks for the identifier and the result only, not for the data.
    return true;
}
