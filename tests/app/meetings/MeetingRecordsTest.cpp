/*
 * Builds meeting records, invitees, recent-meeting entries and meeting commands from JSON literals
 * and checks how their fields read back. No loop, server or clock is involved: a test makes a
 * dictionary, passes it to a static factory and inspects the value that comes out. The record
 * tests cover absent fields, identifiers that come as number or text, and malformed lists, while
 * the command tests cover role parsing and the permission answers derived from it. Tables of cases
 * run under SCOPED_TRACE so that a failure names its row.
 */
#include <gtest/gtest.h>

#include "app/meetings/Attendee.h"
#include "app/meetings/ConfListItem.h"
#include "app/meetings/MeetingCmd.h"
#include "app/meetings/TCMeetingInfo.h"

namespace {

using nlohmann::json;

TEST(MeetingRecordsTest, PartialDictionaryLeavesTheRestEmptyAndIsHostZero) {
  const auto info = TCMeetingInfo::fromDictionary({{"conferenceTitle", "周会"}, {"pcode2", "112233"}});
  ASSERT_TRUE(info);
  EXPECT_EQ(info->conferenceTitle().text(), "周会");
  EXPECT_EQ(info->pcode2().text(), "112233");
  EXPECT_EQ(info->isHost(), 0);
  EXPECT_EQ(info->status(), 0);
  // Absence and emptiness are checked together because callers may use str() without asking
  // isAbsent() first: a missing key has to read as "" and still be recognisable as missing. The
  // integer fields above have no such state and simply read 0.
  for (const RecordText* t : {&info->conferenceId(), &info->creatorAccount(), &info->startTime(), &info->endTime(),
                              &info->pcode1(), &info->userName(), &info->length(), &info->location(),
                              &info->from(), &info->userId()}) {
    EXPECT_TRUE(t->isAbsent());
    EXPECT_EQ(t->str(), "");
  }
  EXPECT_TRUE(info->attendees().empty());
}

TEST(MeetingRecordsTest, NumberAndTextIdentifiersReadAlike) {
  struct Case {
    json value;
    std::string text;
    std::int64_t integer;
  };
  // Text goes to an integer by its leading digits: " 42abc" skips the blank, stops at the first
  // letter and gives 42, while "abc" has no digits and gives 0. Twenty nines do not wrap round but
  // stop at INT64_MAX. The number 12.9 is cut to 12, though its text stays "12.9", and true reads
  // as "1".
  const std::vector<Case> cases = {
      {5001, "5001", 5001},         {"5001", "5001", 5001},       {" 42abc", " 42abc", 42},
      {"-7", "-7", -7},             {"abc", "abc", 0},            {"99999999999999999999", "99999999999999999999", INT64_MAX},
      {12.9, "12.9", 12},           {true, "1", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    const auto info = TCMeetingInfo::fromDictionary({{"conferenceId", c.value}});
    ASSERT_TRUE(info);
    EXPECT_EQ(info->conferenceId().text(), c.text);
    EXPECT_EQ(info->conferenceId().integerValue(), c.integer);
    EXPECT_EQ(info->conferenceId().json(), c.value);  // kept as it came
  }
}

// A value of the wrong kind costs only its own field. The array under "pcode1" reads as absent and
// the text under "attendeeList" leaves that list null, yet "creatorAccount" from the same
// dictionary still arrives.
TEST(MeetingRecordsTest, UnknownKeysAreIgnoredNullEmptiesAndIntegersTakeTheIntegerValue) {
  const auto info = TCMeetingInfo::fromDictionary({{"conferenceTitle", nullptr},
                                                   {"newServerKey", "x"},
                                                   {"isHost", "1"},
                                                   {"status", nullptr},
                                                   {"pcode1", json::array({1})},
                                                   {"attendeeList", "not a list"},
                                                   {"creatorAccount", "host@tvbox.example"}});
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->conferenceTitle().isAbsent());
  EXPECT_TRUE(info->pcode1().isAbsent());
  EXPECT_EQ(info->isHost(), 1);
  EXPECT_EQ(info->status(), 0);
  EXPECT_TRUE(info->attendeeList().is_null());
  EXPECT_EQ(info->creatorAccount().str(), "host@tvbox.example");
}

TEST(MeetingRecordsTest, ListsSkipElementsThatAreNotObjects) {
  // Of the five elements only the first and last are objects, so two records remain, in their
  // original order. Their identifiers, 1 and "2", differ in kind on purpose.
  const json meetings = json::array({{{"conferenceId", 1}}, 7, nullptr, "x", {{"conferenceId", "2"}}});
  const auto list = TCMeetingInfo::listFromArray(meetings);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].conferenceId().integerValue(), 1);
  EXPECT_EQ(list[1].conferenceId().integerValue(), 2);
  // The two factories refuse the wrong container differently: the list factory gives an empty
  // vector, the single one gives no record, so its result has to be tested before use.
  EXPECT_TRUE(TCMeetingInfo::listFromArray(json::object()).empty());
  EXPECT_FALSE(TCMeetingInfo::fromDictionary(json::array()));

  const auto info = TCMeetingInfo::fromDictionary(
      {{"attendeeList", json::array({{{"name", "张三"}, {"mobile", 139}, {"countryNum", "86"}}, "李四", 3})}});
  // The text "李四" and the number 3 are dropped, which leaves one person. The number 139 reads as
  // the text "139".
  const auto people = info->attendees();
  ASSERT_EQ(people.size(), 1u);
  EXPECT_EQ(people[0].name().str(), "张三");
  EXPECT_EQ(people[0].mobile().str(), "139");
  EXPECT_TRUE(people[0].email().isAbsent());
  EXPECT_EQ(people[0].countryNum().str(), "86");
}

// The last row holds nothing but a calling code, so its contact must have all three parts unset.
// In the second row "+86" must not be put in front of the mobile number, and the missing email
// becomes nullopt rather than "".
TEST(MeetingRecordsTest, InviteeAsContactCarriesNameMobileAndEmailButNeverTheCallingCode) {
  const std::vector<std::pair<json, MeetingContact>> cases = {
      {{{"name", "张三"}, {"mobile", "13900000001"}, {"email", "z@tvbox.example"}, {"countryNum", "86"}},
       {"张三", "13900000001", "z@tvbox.example"}},
      {{{"name", "李四"}, {"mobile", 13900000002LL}, {"countryNum", "+86"}}, {"李四", "13900000002", std::nullopt}},
      {{{"countryNum", "86"}}, {std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const auto& [dictionary, contact] : cases) {
    SCOPED_TRACE(dictionary.dump());
    // The factory's result is dereferenced directly, so a new row needs a JSON object as its
    // dictionary.
    EXPECT_EQ(Attendee::fromDictionary(dictionary)->contactObjectValue(), contact);
  }
}

TEST(MeetingRecordsTest, RecentMeetingEntryNeverReadsItsStyledName) {
  const auto item = ConfListItem::fromDictionary(
      {{"email", "a@b"}, {"hostName", "王"}, {"pcode2", 123456}, {"selfName", "me"}, {"facadName", "x"}});
  ASSERT_TRUE(item);
  EXPECT_EQ(item->hostName().str(), "王");
  EXPECT_EQ(item->pcode2().str(), "123456");
  // The dictionary does hold "facadName", so this shows that the key is passed over, not merely
  // missing.
  EXPECT_FALSE(item->facadName().has_value());
}

// Two kinds of flag are kept apart here. The call permissions are true for a nonzero integer
// value, so "ahc" as "3" allows the call and "aac" as "0" does not, whereas "hd" must equal 1, so
// 2 leaves it off.
TEST(MeetingCmdTest, KeysFillTheirFieldsAndTruthValuesFollowTheIntegerValue) {
  const auto cmd = MeetingCmd::initWithDictionary({{"cid", "c1"},
                                                   {"user_id", 77},
                                                   {"ums_user_id", "u"},
                                                   {"conf_id", "9"},
                                                   {"app", "6"},
                                                   {"aac", "0"},
                                                   {"ahc", "3"},
                                                   {"auv", "2"},
                                                   {"bpc", 1},
                                                   {"hd", 2},
                                                   {"unknown", 1}});
  EXPECT_EQ(cmd.cid().str(), "c1");
  EXPECT_EQ(cmd.userId().str(), "77");
  EXPECT_EQ(cmd.umsUserId().str(), "u");
  EXPECT_EQ(cmd.confId().str(), "9");
  EXPECT_EQ(cmd.appId().str(), "6");
  EXPECT_FALSE(cmd.isAllowAttendeeCall());
  EXPECT_TRUE(cmd.isAllowHostCall());
  EXPECT_EQ(cmd.allowUserVoice(), 2);
  EXPECT_TRUE(cmd.isBindPstnConf());
  EXPECT_FALSE(cmd.supportHDVideo());  // only exactly 1
  // The comparison is with the integer value and not the JSON type, so the text "1" switches it on
  // as well.
  EXPECT_TRUE(MeetingCmd::initWithDictionary({{"hd", "1"}}).supportHDVideo());
  EXPECT_TRUE(cmd.roleList().isAbsent());
  EXPECT_TRUE(cmd.siteId().isAbsent());
}

// Roles are compared as whole pieces between the bars. "14" and "1|44" contain the character 4 but
// no piece equal to "4", so neither is a host; a search for the character would get both wrong.
// The bare number 4 counts as the single piece "4", and null, empty or missing roles give false.
TEST(MeetingCmdTest, HostIsTheRoleFourAmongTheBarSeparatedRoles) {
  const std::vector<std::pair<json, bool>> cases = {
      {"1|4", true}, {"4", true}, {4, true}, {"4|1", true}, {"14", false}, {"1|44", false},
      {"", false},   {"|", false}, {"1|2", false}, {nullptr, false},
  };
  for (const auto& [roles, host] : cases) {
    SCOPED_TRACE(roles.dump());
    EXPECT_EQ(MeetingCmd::initWithDictionary({{"aal", roles}}).isHost(), host);
  }
  EXPECT_FALSE(MeetingCmd::initWithDictionary(json::object()).isHost());
}

// The roles decide which permission counts: with a 4 among them it is "ahc", otherwise "aac". So
// roles "1" with "aac" 0 and "ahc" 1 still give 1, as the permission belongs to the other side.
// Once calling is allowed, "auv" 0 gives 0, 1 gives 2, and 2 or 3 give 1.
TEST(MeetingCmdTest, AudioSelectTypeOverPermissionsAndUserVoice) {
  struct Case {
    const char* roles;
    int attendeeCall, hostCall;
    int auv;
    std::int64_t type;
  };
  const std::vector<Case> cases = {
      // Not allowed to call on one's own side: always 1.
      {"1", 0, 1, 1, 1}, {"1|4", 1, 0, 1, 1}, {"1", 0, 0, 0, 1},
      // Allowed: by "auv".
      {"1", 1, 0, 0, 0}, {"1", 1, 0, 1, 2}, {"1", 1, 0, 2, 1}, {"1", 1, 0, 3, 1}, {"1", 1, 0, 4, 0},
      {"4", 0, 1, 0, 0}, {"4", 0, 1, 1, 2}, {"4", 0, 1, 2, 1}, {"4", 0, 1, 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.roles) + " aac " + std::to_string(c.attendeeCall) + " ahc " +
                 std::to_string(c.hostCall) + " auv " + std::to_string(c.auv));
    // "auv" goes in as text and the two permissions as numbers, so both forms are read within one
    // command.
    const auto cmd = MeetingCmd::initWithDictionary(
        {{"aal", c.roles}, {"aac", c.attendeeCall}, {"ahc", c.hostCall}, {"auv", std::to_string(c.auv)}});
    EXPECT_EQ(cmd.checkAudioSelectType(), c.type);
  }
}

}  // namespace
