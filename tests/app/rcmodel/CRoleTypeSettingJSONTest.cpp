/*
 * Checks that a role setting writes decimal texts for attendee 44 but an empty object for a
 * default setting or identifier -1.
 */
#include "app/rcmodel/CRoleTypeSettingJSON.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

TEST(CRoleTypeSettingJSONTest, WritesOnlyForARealAttendeeAndReadsNumbers) {
    EXPECT_EQ(CRoleTypeSettingJSON().RoleType(), 1);
    EXPECT_EQ(CRoleTypeSettingJSON().serializeToDictionary(), json::object());
    EXPECT_EQ(CRoleTypeSettingJSON(-1, 2).serializeToDictionary(), json::object());
    EXPECT_EQ(CRoleTypeSettingJSON(44, 2).serializeToDictionary(), json({{"UserID", "44"}, {"RoleType", "2"}}));

    CRoleTypeSettingJSON role;
    EXPECT_TRUE(role.deserializeFromDictionary({{"UserID", 44}, {"RoleType", 4}}));
    EXPECT_EQ(role.RoleType(), 4);
    // A role without a UserID is refused, even though RoleType itself is readable.
    EXPECT_FALSE(role.deserializeFromDictionary({{"RoleType", 4}}));
    EXPECT_FALSE(role.deserializeFromDictionary("x"));
}

}  // namespace
