/*
 * Converts the event to and from JSON; the argument is copied as it stands, whatever JSON type it
 * has.
 */
#include "app/rcmodel/CBoxSMEvent.h"

#include "app/rcmodel/RCJSONFields.h"

nlohmann::json CBoxSMEvent::serializeToDictionary() const {
    nlohmann::json dictionary = {{"SMEvent", rcjson::writeInt64(m_lSMEvent)}};
    if (m_idParam) {
        dictionary["Param"] = *m_idParam;
    }
    return dictionary;
}

bool CBoxSMEvent::deserializeFromDictionary(const nlohmann::json& dictionary) {
    if (!dictionary.is_object()) {
        return false;
    }
    m_lSMEvent = rcjson::readInt64(dictionary, "SMEvent");
    const auto it = dictionary.find("Param");
    // A missing Param removes the earlier argument, whereas a Param of JSON null is kept as a
    // present value.
    m_idParam = it == dictionary.end() ? std::nullopt : std::optional<nlohmann::json>(*it);
    return true;
}
