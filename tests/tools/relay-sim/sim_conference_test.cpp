/*
 * Checks the simulated box's conference state and the JSON texts that report it. The tests start
 * from ConferenceScript::Default(), drive it through AnswerCommand, HandOverHost or
 * NotificationData, and compare the identifiers and values that come out. Commands and handovers
 * change the script they are given, so each case in those tables builds its own and no change
 * carries over to the next.
 */
#include "tools/relay-sim/sim_conference.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using relaysim::ConferenceScript;

// Parses every text the box answers with, in order; json::parse throws on malformed text, which
// fails the calling test. An empty result means the box said nothing.
std::vector<json> Answer(ConferenceScript& s, const json& command) {
  std::vector<json> out;
  for (const auto& text : relaysim::AnswerCommand(s, relaysim::CommandIdOf(command), command))
    out.push_back(json::parse(text));
  return out;
}

TEST(SimConference, CommandsChangeTheConferenceAndAreAnsweredByNotifications) {
  struct Case {
    const char* name;
    // nlohmann reads a brace list of pairs that each start with a string as an object, so these
    // rows need no json::object().
    json command;
    std::vector<int> ids;  // identifiers of the box's texts, in order
    const char* key;       // checked member of the last text's data; nullptr: the data itself
    json value;
  };
  // Volumes are clamped to the box's scale: 35 becomes 10 and -3 becomes 0. Commands carry their
  // numbers as strings, while the expected values are JSON numbers. A removal of an unknown user
  // gets no answer at all.
  const std::vector<Case> cases = {
      {"mute", {{"CommandID", "12"}, {"CommandData", "1001"}}, {1001}, "AudioStatus", 2},
      {"unmute", {{"CommandID", "13"}, {"CommandData", "1002"}}, {1001}, "AudioStatus", 1},
      {"close audio", {{"CommandID", "11"}, {"CommandData", "1001"}}, {1001}, "AudioStatus", 0},
      {"mute all", {{"CommandID", "14"}, {"CommandData", ""}}, {1005}, "ConfMute", 1},
      {"volume", {{"CommandID", "16"}, {"CommandData", "7"}}, {1004}, nullptr, 7},
      {"volume above the scale", {{"CommandID", "16"}, {"CommandData", "35"}}, {1004}, nullptr, 10},
      {"volume below the scale", {{"CommandID", "16"}, {"CommandData", "-3"}}, {1004}, nullptr, 0},
      {"role", {{"CommandID", "17"}, {"CommandData", {{"UserID", "1002"}, {"RoleType", "2"}}}}, {1001}, "UserRole", 2},
      {"remove", {{"CommandID", "18"}, {"CommandData", "1002"}}, {1002}, nullptr, 1002},
      {"resolution", {{"CommandID", "22"}, {"CommandData", "2"}}, {1008}, "Resolution", 2},
      {"remove unknown", {{"CommandID", "18"}, {"CommandData", "4242"}}, {}, nullptr, nullptr},
      {"test tone", {{"CommandID", "25"}, {"CommandData", ""}}, {}, nullptr, nullptr},
      {"enter", {{"CommandID", "2"}, {"CommandData", {{"EnterType", "1"}}}}, {3, 1000, 1009, 1004}, nullptr,
       ConferenceScript::Default().volume},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConferenceScript s = ConferenceScript::Default();
    const auto texts = Answer(s, c.command);
    std::vector<int> ids;
    for (const auto& t : texts) ids.push_back(t["CommandID"].get<int>());
    // Must stop the test on a mismatch, because the value check below assumes that the last text
    // is the expected one.
    ASSERT_EQ(ids, c.ids);
    if (texts.empty()) continue;
    const json& data = texts.back()["CommandData"];
    // Without a key the data is itself the value, such as the bare 7 of a volume. A key named in
    // the table must be present, since operator[] on a const json cannot insert a missing one.
    EXPECT_EQ(c.key ? data[c.key] : data, c.value);
  }
}

TEST(SimConference, TheBoxsOwnStateKeepsItsRules) {
  const ConferenceScript s = ConferenceScript::Default();
  // The loudspeaker is on the box's scale.
  EXPECT_GE(s.volume, ConferenceScript::kMinVolume);
  EXPECT_LE(s.volume, ConferenceScript::kMaxVolume);
  // A camera picture on the television belongs to an attendee who sends camera video.
  for (const auto& p : s.preview) {
    SCOPED_TRACE(p.userId);
    ConferenceScript copy = s;
    const relaysim::Attendee* a = copy.find(p.userId);
    // A preview naming somebody outside the conference ends the test here, before the pointer is
    // used.
    ASSERT_NE(a, nullptr);
    // Only camera pictures (type 1) need bit 1 of mediaShare; other preview types just need a
    // known attendee.
    if (p.previewType == 1) {
      EXPECT_TRUE(a->mediaShare & 1);
    }
  }
  ConferenceScript copy = s;
  const json visitor = relaysim::NotificationData(1010, copy).at(0);
  EXPECT_EQ(visitor["MediaShareStatus"].get<int>() & 1, 1) << "a visitor can be put on the television";
}

TEST(SimConference, HandingOverTheHostRoleAnnouncesEveryChangedAttendee) {
  struct Case {
    const char* name;
    int64_t user;
    // Roles are bit sets with 4 for the host. The box goes from 1 to 1 + 4 = 5, while Alice loses
    // the 4 and falls back to 1. When nobody's role changes, the list stays empty.
    std::vector<std::pair<int64_t, int64_t>> announced;  // user id, new role
  };
  // Alice (1001) is host, the box (1003) a common attendee.
  const std::vector<Case> cases = {
      {"the box takes over", 1003, {{1001, 1}, {1003, 5}}},
      {"the host again changes nothing", 1001, {}},
      {"not in the conference", 4242, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConferenceScript s = ConferenceScript::Default();
    std::vector<std::pair<int64_t, int64_t>> announced;
    for (const auto& text : relaysim::HandOverHost(s, c.user)) {
      const json e = json::parse(text);
      ASSERT_EQ(e["CommandID"], 1001);
      announced.emplace_back(e["CommandData"]["UserID"].get<int64_t>(), e["CommandData"]["UserRole"].get<int64_t>());
    }
    EXPECT_EQ(announced, c.announced);
    // An unknown user has no role to check. For the others the host bit must be set even if
    // nothing was announced, as when Alice already was host.
    if (s.find(c.user)) {
      EXPECT_EQ(s.find(c.user)->role & 4, 4);
    }
  }
  // A speaker who was host stays a speaker.
  ConferenceScript s = ConferenceScript::Default();
  // 6 is host 4 plus speaker 2. Taking away the 4 leaves 2, so the fallback to 1 must not apply
  // here.
  s.find(1001)->role = 6;
  relaysim::HandOverHost(s, 1003);
  EXPECT_EQ(s.find(1001)->role, 2);
}

TEST(SimConference, NumbersAreWrittenAsJsonNumbers) {
  // The phone reads its 64-bit fields from JSON numbers only.
  ConferenceScript s = ConferenceScript::Default();
  for (int id : {1000, 1001, 1009, 1010}) {
    SCOPED_TRACE(id);
    json data = relaysim::NotificationData(id, s);
    // Some notifications carry a list and some nest theirs in PreviewList; both are unwrapped to
    // their first entry. The assignment is sound because json takes its right side by value,
    // copying the entry before the container holding it is replaced.
    if (data.is_array()) data = data.at(0);
    if (data.contains("PreviewList")) data = data["PreviewList"].at(0);
    ASSERT_TRUE(data.contains("UserID"));
    EXPECT_TRUE(data["UserID"].is_number_integer());
  }
  // These two carry a bare number as their data, so there is no member to look up.
  EXPECT_TRUE(relaysim::NotificationData(1002, s).is_number_integer());
  EXPECT_TRUE(relaysim::NotificationData(1004, s).is_number_integer());
}

TEST(SimConference, ScriptedResultIsCarriedAsRlt) {
  ConferenceScript s = ConferenceScript::Default();
  // Results are keyed by command id. The commands below give their id once as the number 20 and
  // once as the string "2", and both forms must find their entry.
  s.results[20] = -9;
  s.results[2] = 5;
  const auto config = Answer(s, {{"CommandID", 20}, {"CommandData", ""}});
  ASSERT_EQ(config.size(), 1u);
  EXPECT_EQ(config[0]["Rlt"], -9);
  const auto enter = Answer(s, {{"CommandID", "2"}, {"CommandData", json::object()}});
  // An accepted enter is answered by four texts: 3, 1000, 1009 and 1004.
  ASSERT_EQ(enter.size(), 1u);  // a refused enter brings no conference data
  EXPECT_EQ(enter[0]["Rlt"], 5);
  EXPECT_FALSE(enter[0].contains("CommandData"));
}

}  // namespace
