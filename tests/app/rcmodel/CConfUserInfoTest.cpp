/*
 * Checks the attendee record: its defaults, its dictionary form, and the predicates derived from
 * its numeric status fields. A record needs a name to be valid, and a positive user id as well to
 * be cacheable. Roles and media sharing combine as bits, whereas client types and audio states are
 * compared as whole values, so the tables pin down which number answers which predicate.
 */
#include "app/rcmodel/CConfUserInfo.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

TEST(CConfUserInfoTest, NewRecordIsAnInvalidCommonComputerAttendee) {
    const CConfUserInfo info;
    EXPECT_EQ(info.UserClientType(), 2);
    EXPECT_EQ(info.UserRole(), 1);
    EXPECT_EQ(info.MediaShareStatus(), 0);
    EXPECT_FALSE(info.isValid());
    // Without a name the record is invalid, and an invalid record writes an empty object despite
    // its non-zero defaults.
    EXPECT_EQ(info.serializeToDictionary(), json::object());
}

TEST(CConfUserInfoTest, WritesAllMembersAsDecimalTexts) {
    CConfUserInfo info;
    info.setIndex(-3);
    // Too large for 32 bits, so a narrowed user id would show up here.
    info.setUserID(5000000000LL);
    info.setUserType(9);
    info.setUserClientType(14);
    info.setUserRole(6);
    info.setAudioStatus(2);
    info.setMediaShareStatus(3);
    // An empty name is still a name: the record is valid and is written in full.
    info.setUserName("");
    EXPECT_EQ(info.serializeToDictionary(),
              json({{"Index", "-3"}, {"UserID", "5000000000"}, {"UserType", "9"}, {"UserClientType", "14"},
                    {"UserRole", "6"}, {"AudioStatus", "2"}, {"MediaShareStatus", "3"}, {"UserName", ""}}));
}

TEST(CConfUserInfoTest, ReadReplacesEveryFieldAndNeedsAName) {
    struct Case {
        const char* name;
        json input;
        bool valid;
        std::int32_t index;
        std::int64_t userID, clientType;
    };
    // Index accepts text, while the 64-bit fields take only numbers, so a UserID of "1001" reads
    // as 0. A missing or mistyped name makes the read return false, but the other fields have been
    // filled in by then.
    const std::vector<Case> cases = {
        {"numbers and name", {{"Index", 4}, {"UserID", 1001}, {"UserClientType", 6}, {"UserName", "a"}}, true, 4,
         1001, 6},
        {"index as text", {{"Index", "12"}, {"UserID", 1}, {"UserName", ""}}, true, 12, 1, 0},
        {"64-bit field as text reads 0", {{"UserID", "1001"}, {"UserName", "a"}}, true, 0, 0, 0},
        {"no name", {{"UserID", 1001}}, false, 0, 1001, 0},
        {"name of wrong type", {{"UserID", 1001}, {"UserName", 3}}, false, 0, 1001, 0},
    };
    for (const auto& c : cases) {
        CConfUserInfo info;
        EXPECT_EQ(info.deserializeFromDictionary(c.input), c.valid) << c.name;
        EXPECT_EQ(info.Index(), c.index) << c.name;
        EXPECT_EQ(info.UserID(), c.userID) << c.name;
        EXPECT_EQ(info.UserClientType(), c.clientType) << c.name;
        // The inputs carry no role, and reading puts 0 there instead of keeping the default of 1.
        EXPECT_EQ(info.UserRole(), 0) << c.name;
    }
}

// Stricter than plain validity: an id of 0 or below is refused even with a name.
TEST(CConfUserInfoTest, OnlyANamedAttendeeWithPositiveIdIsCacheable) {
    const std::vector<std::pair<json, bool>> cases = {
        {{{"UserID", 1}, {"UserName", "a"}}, true},
        {{{"UserID", 0}, {"UserName", "a"}}, false},
        {{{"UserID", -4}, {"UserName", "a"}}, false},
        {{{"UserID", 8}}, false},
    };
    for (const auto& [input, cacheable] : cases) {
        CConfUserInfo info;
        info.deserializeFromDictionary(input);
        EXPECT_EQ(info.isValidEx(), cacheable) << input.dump();
    }
}

TEST(CConfUserInfoTest, AudioPredicates) {
    struct Case {
        std::int64_t status;
        bool open, mute, voip, pstn, byLeader;
    };
    // States 1 to 3 are VOIP and 4 to 6 are PSTN; within each group the second and third are
    // muted, the third by the leader. State 7 is open but belongs to neither group.
    const std::vector<Case> cases = {
        {0, false, false, false, false, false}, {1, true, false, true, false, false},
        {2, true, true, true, false, false},    {3, true, true, true, false, true},
        {4, true, false, false, true, false},   {5, true, true, false, true, false},
        {6, true, true, false, true, true},     {7, true, false, false, false, false},
    };
    for (const auto& c : cases) {
        CConfUserInfo info;
        info.setAudioStatus(c.status);
        EXPECT_EQ(info.isAudioOpen(), c.open) << c.status;
        EXPECT_EQ(info.isAudioMute(), c.mute) << c.status;
        EXPECT_EQ(info.isAudioVOIP(), c.voip) << c.status;
        EXPECT_EQ(info.isAudioPSTN(), c.pstn) << c.status;
        EXPECT_EQ(info.isAudioMuteByLeader(), c.byLeader) << c.status;
    }
}

TEST(CConfUserInfoTest, RoleClientAndSharePredicates) {
    struct Case {
        std::int64_t role, client;
        bool common, speaker, master, pc, phone, box;
    };
    // Role bits are 1 common, 2 speaker and 4 master, so 6 is speaker and master, and 7 is all
    // three. Client types must match exactly: 6 and 14 both contain bit 2, yet neither is a PC
    // client.
    const std::vector<Case> cases = {
        {1, 2, true, false, false, true, false, false},
        {6, 6, false, true, true, false, true, false},
        {7, 14, true, true, true, false, false, true},
        {0, 3, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        CConfUserInfo info;
        info.setUserRole(c.role);
        info.setUserClientType(c.client);
        EXPECT_EQ(info.isCommonUser(), c.common) << c.role;
        EXPECT_EQ(info.isSpeaker(), c.speaker) << c.role;
        EXPECT_EQ(info.isMaster(), c.master) << c.role;
        EXPECT_EQ(info.isPCClient(), c.pc) << c.client;
        EXPECT_EQ(info.isPhoneClient(), c.phone) << c.client;
        EXPECT_EQ(info.isBoxClient(), c.box) << c.client;
    }

    CConfUserInfo info;
    info.setMediaShareStatus(3);
    // Video is bit 1 and desktop bit 2, and each update leaves the other alone: 3 drops to 2,
    // returns to 3, then drops to 1.
    info.updateVideoShareStatus(false);
    EXPECT_EQ(info.MediaShareStatus(), 2);
    EXPECT_TRUE(info.isDesktopShare());
    EXPECT_FALSE(info.isVideoShare());
    info.updateVideoShareStatus(true);
    info.updateDesktopShareStatus(false);
    EXPECT_EQ(info.MediaShareStatus(), 1);
}

}  // namespace
