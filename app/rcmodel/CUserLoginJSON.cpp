/*
 * Decides which login texts a request needs, and compares, writes and reads them. The login type
 * drives the rest: isValid picks the required texts by it, the isSame methods match only their own
 * type, and serializeToDictionary writes only the texts that type uses. Enter type 1 skips the
 * texts altogether. isValid is both the gate for writing and the return value of reading.
 */
#include "app/rcmodel/CUserLoginJSON.h"

#include "app/rcmodel/RCJSONFields.h"

namespace {

// Two absent texts do not count as the same; both sides must hold a value.
bool same(const CUserLoginJSON::Text& argument, const CUserLoginJSON::Text& field) {
    return argument && field && *argument == *field;
}

}  // namespace

bool CUserLoginJSON::isValid() const {
    // Checked before the enter type, so login type 3 is refused even with enter type 1.
    if (m_lLoginType < 0 || m_lLoginType > 2) {
        return false;
    }
    if (m_lEnterType == 1) {
        return true;
    }
    switch (m_lLoginType) {
    case 0:
        return rcjson::hasText(m_pclUserName) && rcjson::hasText(m_pclUserPW) && rcjson::hasText(m_pclConferenceCode);
    case 1:
        return rcjson::hasText(m_pclENPURL) && rcjson::hasText(m_pclUserName) && rcjson::hasText(m_pclUserPW) &&
               rcjson::hasText(m_pclConferenceCode);
    // Only type 2 gets here after the range check above.
    default:
        return rcjson::hasText(m_pclUserName) && rcjson::hasText(m_pclConferenceCode);
    }
}

bool CUserLoginJSON::isValidEx() const { return isValid() && m_lUserID > 0 && m_lConferenceID > 0; }

// The fields are stored before the check, so a false return does not mean the old login is kept.
// An earlier enterprise URL also stays in the record, but it is not written for type 0.
bool CUserLoginJSON::setNormalLoginInfoWithPWWithCode(Text user, Text password, Text code) {
    m_pclUserName = std::move(user);
    m_pclUserPW = std::move(password);
    m_pclConferenceCode = std::move(code);
    m_lLoginType = 0;
    return isValid();
}

bool CUserLoginJSON::setEnterpriseLoginInfoWithNameWithPWWithCode(Text enterpriseURL, Text user, Text password,
                                                                  Text code) {
    m_pclENPURL = std::move(enterpriseURL);
    m_pclUserName = std::move(user);
    m_pclUserPW = std::move(password);
    m_pclConferenceCode = std::move(code);
    m_lLoginType = 1;
    return isValid();
}

// An earlier password stays in the record; type 2 neither checks nor writes it.
bool CUserLoginJSON::setImmediatelyLoginInfoWithCode(Text user, Text code) {
    m_pclUserName = std::move(user);
    m_pclConferenceCode = std::move(code);
    m_lLoginType = 2;
    return isValid();
}

bool CUserLoginJSON::isSameNormalLoginInfoWithPWWithCode(const Text& user, const Text& password,
                                                         const Text& code) const {
    return m_lLoginType == 0 && isValid() && same(user, m_pclUserName) && same(password, m_pclUserPW) &&
           same(code, m_pclConferenceCode);
}

bool CUserLoginJSON::isSameEnterpriseLoginInfoWithNameWithPWWithCode(const Text& enterpriseURL, const Text& user,
                                                                     const Text& password,
                                                                     const Text& code) const {
    return m_lLoginType == 1 && isValid() && same(enterpriseURL, m_pclENPURL) && same(user, m_pclUserName) &&
           same(password, m_pclUserPW) && same(code, m_pclConferenceCode);
}

bool CUserLoginJSON::isSameImmediatelyLoginInfoWithCode(const Text& user, const Text& code) const {
    return m_lLoginType == 2 && isValid() && same(user, m_pclUserName) && same(code, m_pclConferenceCode);
}

nlohmann::json CUserLoginJSON::serializeToDictionary() const {
    nlohmann::json dictionary = nlohmann::json::object();
    if (!isValid()) {
        // An empty object rather than null, so an envelope around it still carries a CommandData
        // member.
        return dictionary;
    }
    dictionary["EnterType"] = rcjson::writeInt64(m_lEnterType);
    dictionary["LeaveConfReason"] = rcjson::writeInt64(m_lLeaveConfReason);
    // Enter type 1 ends here with two members, even if login texts are set.
    if (m_lEnterType == 1) {
        return dictionary;
    }
    dictionary["LoginType"] = rcjson::writeInt64(m_lLoginType);
    if (m_lLoginType == 1) {
        rcjson::writeText(dictionary, "EnterpriseURL", m_pclENPURL);
    }
    rcjson::writeText(dictionary, "User", m_pclUserName);
    if (m_lLoginType != 2) {
        rcjson::writeText(dictionary, "Pwd", m_pclUserPW);
    }
    rcjson::writeText(dictionary, "ConfCode", m_pclConferenceCode);
    return dictionary;
}

bool CUserLoginJSON::deserializeFromDictionary(const nlohmann::json& dictionary) {
    if (!dictionary.is_object()) {
        return false;
    }
    // Every field is replaced before isValid runs: {"LoginType":5,"UserID":7} returns false, yet
    // user id 7 is stored and the texts missing from the dictionary are cleared.
    m_lEnterType = rcjson::readInt64(dictionary, "EnterType");
    m_lLoginType = rcjson::readInt64(dictionary, "LoginType");
    m_lUserID = rcjson::readInt64(dictionary, "UserID");
    m_lConferenceID = rcjson::readInt64(dictionary, "ConferenceID");
    m_lLeaveConfReason = rcjson::readInt64(dictionary, "LeaveConfReason");
    m_pclENPURL = rcjson::readText(dictionary, "EnterpriseURL");
    m_pclUserName = rcjson::readText(dictionary, "User");
    m_pclUserPW = rcjson::readText(dictionary, "Pwd");
    m_pclConferenceCode = rcjson::readText(dictionary, "ConfCode");
    m_pclNickName = rcjson::readText(dictionary, "NickName");
    return isValid();
}
