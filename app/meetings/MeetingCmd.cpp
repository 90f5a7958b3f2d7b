/*
 * Reads a meeting's launch parameters from short keys and answers two questions about them:
 * whether the user is a host, and which audio choice applies. The second answer builds on the
 * first and on the permissions read from the dictionary.
 */
#include "app/meetings/MeetingCmd.h"

#include <functional>
#include <string>
#include <utility>

#include "app/meetings/RecordFields.h"

namespace {

using Setter = std::function<void(MeetingCmd&, const nlohmann::json&)>;

// Truth values: the value's integer value is not 0 (or, `onlyOne`, is exactly 1).
Setter flag(void (MeetingCmd::*setter)(bool), bool onlyOne = false) {
  // With the default rule 2 counts as true; with `onlyOne` it is false, which is how "hd" is read.
  return [setter, onlyOne](MeetingCmd& m, const nlohmann::json& v) {
    const auto n = RecordValue::integerValue(v);
    (m.*setter)(onlyOne ? n == 1 : n != 0);
  };
}

}  // namespace

MeetingCmd MeetingCmd::initWithDictionary(const nlohmann::json& d) {
  using recordfields::text;
  using M = MeetingCmd;
  // Built once, on the first call, and shared by later ones; its setters hold no record of their
  // own.
  static const std::pair<const char*, Setter> kKeys[] = {
      {"cid", text(&M::setCid)},
      {"huid", text(&M::setHuid)},
      {"puid", text(&M::setPuid)},
      {"user_id", text(&M::setUserId)},
      {"ums_user_id", text(&M::setUmsUserId)},
      {"run_mode", text(&M::setRunMode)},
      {"conf_id", text(&M::setConfId)},
      {"app", text(&M::setAppId)},
      {"site", text(&M::setSiteId)},
      {"skin", text(&M::setSkinId)},
      {"us", text(&M::setUpdateServer)},
      {"up", text(&M::setUpdatePort)},
      {"dm", text(&M::setDomain)},
      {"hs", text(&M::setHostStatus)},
      {"aac", flag(&M::setIsAllowAttendeeCall)},
      {"ahc", flag(&M::setIsAllowHostCall)},
      {"ap", text(&M::setAudioPriority)},
      {"auv", [](M& m, const nlohmann::json& v) { m.setAllowUserVoice(RecordValue::integerValue(v)); }},
      {"pinCode", text(&M::setPinCode)},
      {"vm", text(&M::setVideoMode)},
      {"aav", text(&M::setAllowPV)},
      {"pid", text(&M::setPid)},
      {"fromTry", text(&M::setFromTry)},
      {"bpc", flag(&M::setIsBindPstnConf)},
      {"hd", flag(&M::setSupportHDVideo, true)},
      {"aal", text(&M::setRoleList)},
  };
  MeetingCmd cmd;
  if (!d.is_object()) return cmd;
  for (const auto& [key, set] : kKeys) {
    const auto it = d.find(key);
    if (it != d.end()) set(cmd, *it);
  }
  return cmd;
}

// Compares whole entries, so "14|40" has no host role. For "1|4", the first pass compares "1",
// `start` moves to 2, and the last entry "4" matches.
bool MeetingCmd::isHost() const {
  const auto roles = roleList_.text();
  if (!roles) return false;
  std::size_t start = 0;
  while (true) {
    const auto bar = roles->find('|', start);
    if (roles->compare(start, bar == std::string::npos ? std::string::npos : bar - start, "4") == 0) return true;
    if (bar == std::string::npos) return false;
    start = bar + 1;
  }
}

std::int64_t MeetingCmd::checkAudioSelectType() const {
  const bool host = isHost();
  // The permission comes before the voice setting: an attendee with "aac" 0 gets 1 whatever "auv"
  // says. With "aac" 1, "auv" 1 gives 2, 3 gives 1 and 0 gives 0.
  if ((!host && !isAllowAttendeeCall_) || (host && !isAllowHostCall_)) return 1;
  if (allowUserVoice_ == 2 || allowUserVoice_ == 3) return 1;
  return allowUserVoice_ == 1 ? 2 : 0;
}
