/*
 * Writes and reads the request envelope, an identifier with optional data. For reading,
 * CommandData says which kind of data is expected and is then filled or replaced; left empty, the
 * member is ignored.
 */
#include "app/rcmodel/CRCCommandWrapper.h"

#include "app/rcmodel/RCJSONFields.h"

CRCCommandWrapper::CRCCommandWrapper(RCRecordClass clazzData) : m_clazzData(std::move(clazzData)) {}

CRCCommandWrapper::CRCCommandWrapper(std::int32_t commandID, RCCommandValue commandData,
                                     RCRecordClass clazzData)
    : m_iCommandID(commandID), m_idCommandData(std::move(commandData)), m_clazzData(std::move(clazzData)) {}

nlohmann::json CRCCommandWrapper::serializeToDictionary() const {
    if (m_iCommandID < 0) {
        return nullptr;
    }
    nlohmann::json dictionary = nlohmann::json::object();
    dictionary["CommandID"] = rcjson::writeInt32(m_iCommandID);
    if (auto data = rcjson::writeCommandData(m_idCommandData); !data.is_null()) {
        dictionary["CommandData"] = std::move(data);
    }
    return dictionary;
}

bool CRCCommandWrapper::deserializeFromDictionary(const nlohmann::json& dictionary) {
    if (!dictionary.is_object()) {
        return false;
    }
    const auto it = dictionary.find("CommandID");
    if (it == dictionary.end()) {
        return false;
    }
    // Text is accepted too: "12" gives 12, and text without leading digits gives 0.
    const auto commandID = rcjson::numberOrTextAsInt32(*it);
    if (!commandID) {
        return false;  // an identifier of another JSON type is refused
    }
    m_iCommandID = *commandID;
    // A mismatch empties CommandData, so a wrapper that is read again needs its prototype set
    // anew; the return value stays true.
    rcjson::readCommandData(dictionary, m_idCommandData, m_clazzData);
    return true;
}
