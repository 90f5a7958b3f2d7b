/*
 * Converts the box's five network texts to and from a JSON object, with isValid as the gate in
 * both directions: an incomplete record is written as an empty object and reported as a failed
 * read.
 */
#include "app/rcmodel/CIPConfigInfo.h"

#include "app/rcmodel/RCJSONFields.h"

bool CIPConfigInfo::isValid() const {
    return rcjson::hasText(m_pclIP) && rcjson::hasText(m_pclMark) && rcjson::hasText(m_pclGateway) &&
           rcjson::hasText(m_pclDNS) && rcjson::hasText(m_pclMAC);
}

nlohmann::json CIPConfigInfo::serializeToDictionary() const {
    if (!isValid()) {
        return nlohmann::json::object();
    }
    return {{"IP", *m_pclIP}, {"Mark", *m_pclMark}, {"Gateway", *m_pclGateway}, {"DNS", *m_pclDNS},
            {"MAC", *m_pclMAC}};
}

bool CIPConfigInfo::deserializeFromDictionary(const nlohmann::json& dictionary) {
    if (!dictionary.is_object()) {
        return false;
    }
    // Each field is overwritten before the check, so a failed read of an object does not keep the
    // old values. Input that is not an object changes nothing.
    m_pclIP = rcjson::readText(dictionary, "IP");
    m_pclMark = rcjson::readText(dictionary, "Mark");
    m_pclGateway = rcjson::readText(dictionary, "Gateway");
    m_pclDNS = rcjson::readText(dictionary, "DNS");
    m_pclMAC = rcjson::readText(dictionary, "MAC");
    return isValid();
}
