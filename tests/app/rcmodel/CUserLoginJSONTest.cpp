/*
 * Checks which login members are required, written and compared for each login type. Validity and
 * writing go together: an invalid login writes an empty object, a valid one only the members its
 * type uses. Reading fills the fields first and then reports whether the result is valid.
 */
#include "app/rcmodel/CUserLoginJSON.h"

#include <gtest/gtest.h>

using nlohmann::json;
using Text = CUserLoginJSON::Text;

namespace {

struct LoginCase {
    const char* name;
    std::int64_t loginType;
    std::int64_t enterType;
    // An empty initializer means absent, and "" means present but empty. The rows use both to show
    // that neither satisfies a required member.
    Text enterprise, user, pwd, code;
    bool valid;
    json written;
};

// Enter type 1 needs no credentials, but the login type must still be in range, so type 5 fails
// even with it. Type 2 leaves out the password although "secret" is set.
TEST(CUserLoginJSONTest, WritesExactlyTheMembersItsLoginTypeNeeds) {
    const std::vector<LoginCase> cases = {
        {"login type out of range", 5, 1, "e", "u", "p", "c", false, json::object()},
        {"negative login type", -1, 0, "e", "u", "p", "c", false, json::object()},
        {"enter type 1 needs no login", 0, 1, {}, {}, {}, {}, true,
         {{"EnterType", "1"}, {"LeaveConfReason", "0"}}},
        {"account", 0, 0, "e", "u", "p", "c", true,
         {{"EnterType", "0"}, {"LeaveConfReason", "0"}, {"LoginType", "0"}, {"User", "u"}, {"Pwd", "p"},
          {"ConfCode", "c"}}},
        {"account with empty password", 0, 0, {}, "u", "", "c", false, json::object()},
        {"account without code", 0, 0, {}, "u", "p", {}, false, json::object()},
        {"enterprise", 1, 2, "https://e", "u", "p", "c", true,
         {{"EnterType", "2"}, {"LeaveConfReason", "0"}, {"LoginType", "1"}, {"EnterpriseURL", "https://e"},
          {"User", "u"}, {"Pwd", "p"}, {"ConfCode", "c"}}},
        {"enterprise without address", 1, 0, {}, "u", "p", "c", false, json::object()},
        {"user and code only", 2, 0, {}, "u", "secret", "c", true,
         {{"EnterType", "0"}, {"LeaveConfReason", "0"}, {"LoginType", "2"}, {"User", "u"}, {"ConfCode", "c"}}},
        {"user and code only, empty user", 2, 0, {}, "", {}, "c", false, json::object()},
    };
    for (const auto& c : cases) {
        CUserLoginJSON login;
        login.setLoginType(c.loginType);
        login.setEnterType(c.enterType);
        login.setENPURL(c.enterprise);
        login.setUser(c.user);
        login.setPwd(c.pwd);
        login.setConfCode(c.code);
        // The attendee identifier and nickname are set in every row to show that neither is ever
        // written.
        login.setUserID(9);
        login.setNickName("nick");
        EXPECT_EQ(login.isValid(), c.valid) << c.name;
        EXPECT_EQ(login.serializeToDictionary(), c.written) << c.name;
    }
}

TEST(CUserLoginJSONTest, ReadsEveryMemberAndReportsValidity) {
    CUserLoginJSON login;
    // The answer has no Pwd, so reading must clear this old value rather than keep it.
    login.setPwd("stale");
    const json answer = {{"EnterType", 0},        {"LoginType", 2},       {"UserID", 5000000000LL},
                         {"ConferenceID", 77},    {"LeaveConfReason", "4001"},
                         {"User", "u"},           {"ConfCode", "c"},      {"NickName", "n"},
                         {"EnterpriseURL", 12}};
    EXPECT_TRUE(login.deserializeFromDictionary(answer));
    EXPECT_EQ(login.UserID(), 5000000000LL);
    EXPECT_EQ(login.ConferenceID(), 77);
    EXPECT_EQ(login.LeaveConfReason(), 0);  // 64-bit fields take numbers only
    EXPECT_FALSE(login.Pwd().has_value());
    EXPECT_FALSE(login.ENPURL().has_value());
    EXPECT_EQ(login.NickName(), Text("n"));
    EXPECT_TRUE(login.isValidEx());

    // The extended check also needs a nonzero conference identifier; the other fields are
    // unchanged here.
    login.setConferenceID(0);
    EXPECT_FALSE(login.isValidEx());
    EXPECT_FALSE(login.deserializeFromDictionary(json::array()));
    EXPECT_FALSE(login.deserializeFromDictionary(json{{"LoginType", 0}}));
}

TEST(CUserLoginJSONTest, LoginSettersAndComparisons) {
    CUserLoginJSON login;
    EXPECT_TRUE(login.setNormalLoginInfoWithPWWithCode("u", "p", "c"));
    EXPECT_TRUE(login.isSameNormalLoginInfoWithPWWithCode("u", "p", "c"));
    EXPECT_FALSE(login.isSameNormalLoginInfoWithPWWithCode("u", "P", "c"));
    EXPECT_FALSE(login.isSameNormalLoginInfoWithPWWithCode("u", std::nullopt, "c"));
    // User and code match, but the stored login is of the account type, so the comparison fails on
    // the type.
    EXPECT_FALSE(login.isSameImmediatelyLoginInfoWithCode("u", "c"));

    EXPECT_TRUE(login.setEnterpriseLoginInfoWithNameWithPWWithCode("e", "u", "p", "c"));
    EXPECT_EQ(login.LoginType(), 1);
    EXPECT_TRUE(login.isSameEnterpriseLoginInfoWithNameWithPWWithCode("e", "u", "p", "c"));
    EXPECT_FALSE(login.isSameEnterpriseLoginInfoWithNameWithPWWithCode("E", "u", "p", "c"));

    // A setter that returns false has still changed the object: the login type is now 2. Comparing
    // with the same empty code also gives false, because an incomplete login matches nothing.
    EXPECT_FALSE(login.setImmediatelyLoginInfoWithCode("u", ""));
    EXPECT_EQ(login.LoginType(), 2);
    EXPECT_FALSE(login.isSameImmediatelyLoginInfoWithCode("u", ""));
    EXPECT_TRUE(login.setImmediatelyLoginInfoWithCode("u", "c"));
    EXPECT_TRUE(login.isSameImmediatelyLoginInfoWithCode("u", "c"));
}

}  // namespace
