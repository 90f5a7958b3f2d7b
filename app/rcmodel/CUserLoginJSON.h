/*
 * Carries one login in one of three forms, together with user and conference ids and a leave
 * reason. The set...LoginInfo methods fill in the texts, choose the login type and report whether
 * the result is valid; the matching isSame method tells whether given texts equal the stored ones.
 * The plain setters change one field and check nothing, so isValid has to be asked after them.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/rcmodel/PRCCommandData.h"

// The enter-conference request and answer, and the leave notification.
class CUserLoginJSON : public PRCCommandData {
public:
    using Text = std::optional<std::string>;

    std::int64_t UserID() const { return m_lUserID; }
    void setUserID(std::int64_t value) { m_lUserID = value; }
    std::int64_t ConferenceID() const { return m_lConferenceID; }
    void setConferenceID(std::int64_t value) { m_lConferenceID = value; }
    // 0 account, 1 enterprise site, 2 user and conference code only.
    std::int64_t LoginType() const { return m_lLoginType; }
    // The value is not checked here; outside 0 to 2 isValid returns false.
    void setLoginType(std::int64_t value) { m_lLoginType = value; }
    // 1: the box enters without login members.
    std::int64_t EnterType() const { return m_lEnterType; }
    void setEnterType(std::int64_t value) { m_lEnterType = value; }
    // 4000 ended by the host, 4001 removed by the host, 4002 stopped by the server, 4003 network lost.
    std::int64_t LeaveConfReason() const { return m_lLeaveConfReason; }
    void setLeaveConfReason(std::int64_t value) { m_lLeaveConfReason = value; }
    const Text& ENPURL() const { return m_pclENPURL; }
    void setENPURL(Text value) { m_pclENPURL = std::move(value); }
    const Text& User() const { return m_pclUserName; }
    void setUser(Text value) { m_pclUserName = std::move(value); }
    const Text& Pwd() const { return m_pclUserPW; }
    void setPwd(Text value) { m_pclUserPW = std::move(value); }
    const Text& ConfCode() const { return m_pclConferenceCode; }
    void setConfCode(Text value) { m_pclConferenceCode = std::move(value); }
    const Text& NickName() const { return m_pclNickName; }
    void setNickName(Text value) { m_pclNickName = std::move(value); }

    // Type 0 needs user, password and code, type 1 also the enterprise URL, type 2 only user and
    // code. With EnterType 1 none of them is needed.
    bool isValid() const;
    // Also asks for a positive user id and conference id, which serializeToDictionary does not
    // write.
    bool isValidEx() const;

    // The three login setters keep their arguments even when they return false.
    bool setNormalLoginInfoWithPWWithCode(Text user, Text password, Text code);
    bool setEnterpriseLoginInfoWithNameWithPWWithCode(Text enterpriseURL, Text user, Text password, Text code);
    bool setImmediatelyLoginInfoWithCode(Text user, Text code);
    // The isSame methods return false while the record itself is not valid or its login type is
    // another one.
    bool isSameNormalLoginInfoWithPWWithCode(const Text& user, const Text& password, const Text& code) const;
    bool isSameEnterpriseLoginInfoWithNameWithPWWithCode(const Text& enterpriseURL, const Text& user,
                                                         const Text& password, const Text& code) const;
    bool isSameImmediatelyLoginInfoWithCode(const Text& user, const Text& code) const;

    nlohmann::json serializeToDictionary() const override;
    bool deserializeFromDictionary(const nlohmann::json& dictionary) override;

private:
    std::int64_t m_lUserID = 0;
    std::int64_t m_lConferenceID = 0;
    std::int64_t m_lLoginType = 0;
    std::int64_t m_lEnterType = 0;
    std::int64_t m_lLeaveConfReason = 0;
    Text m_pclENPURL;
    Text m_pclUserName;
    Text m_pclUserPW;
    Text m_pclConferenceCode;
    // Read from JSON but not written to it.
    Text m_pclNickName;
};
