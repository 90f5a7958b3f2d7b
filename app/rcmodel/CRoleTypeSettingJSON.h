/*
 * Holds a user id and a role, and writes them to JSON only while the id is positive.
 */
#pragma once

#include <cstdint>

#include "app/rcmodel/PRCCommandData.h"

// A role change for one attendee; the role is coded like CConfUserInfo's UserRole.
class CRoleTypeSettingJSON : public PRCCommandData {
public:
    // Without arguments the record is not valid, since user id 0 fails isValid.
    explicit CRoleTypeSettingJSON(std::int64_t userID = 0, std::int64_t roleType = 1)
        : m_lUserID(userID), m_lRoleType(roleType) {}

    std::int64_t UserID() const { return m_lUserID; }
    void setUserID(std::int64_t value) { m_lUserID = value; }
    std::int64_t RoleType() const { return m_lRoleType; }
    void setRoleType(std::int64_t value) { m_lRoleType = value; }

    // Only the id is checked; a role of any value passes.
    bool isValid() const { return m_lUserID > 0; }

    nlohmann::json serializeToDictionary() const override;
    bool deserializeFromDictionary(const nlohmann::json& dictionary) override;

private:
    std::int64_t m_lUserID = 0;
    std::int64_t m_lRoleType = 1;
};
