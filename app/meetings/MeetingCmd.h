#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/meetings/RecordText.h"

// The parameters a meeting is launched with, read from a dictionary of short keys
// ("cid", "aal", "auv", ...). A value type.
class MeetingCmd {
 public:
  MeetingCmd() = default;

  // Each field is set only when its key is present; `roleList` always takes "aal" (absent
  // when the key is missing). A value that is not an object leaves every field empty.
  static MeetingCmd initWithDictionary(const nlohmann::json& dictionary);

  // True when one of the "|"-separated roles is "4".
  bool isHost() const;
  // 1 when the user's side may not call (attendee or host, by their own permission), else by
  // `allowUserVoice`: 1 for 2 or 3, 2 for 1, 0 otherwise.
  std::int64_t checkAudioSelectType() const;

  const RecordText& cid() const { return cid_; }
  void setCid(RecordText v) { cid_ = std::move(v); }
  const RecordText& huid() const { return huid_; }
  void setHuid(RecordText v) { huid_ = std::move(v); }
  const RecordText& puid() const { return puid_; }
  void setPuid(RecordText v) { puid_ = std::move(v); }
  const RecordText& userId() const { return userId_; }
  void setUserId(RecordText v) { userId_ = std::move(v); }
  const RecordText& umsUserId() const { return umsUserId_; }
  void setUmsUserId(RecordText v) { umsUserId_ = std::move(v); }
  const RecordText& runMode() const { return runMode_; }
  void setRunMode(RecordText v) { runMode_ = std::move(v); }
  const RecordText& confId() const { return confId_; }
  void setConfId(RecordText v) { confId_ = std::move(v); }
  const RecordText& appId() const { return appId_; }
  void setAppId(RecordText v) { appId_ = std::move(v); }
  const RecordText& siteId() const { return siteId_; }
  void setSiteId(RecordText v) { siteId_ = std::move(v); }
  const RecordText& skinId() const { return skinId_; }
  void setSkinId(RecordText v) { skinId_ = std::move(v); }
  const RecordText& updateServer() const { return updateServer_; }
  void setUpdateServer(RecordText v) { updateServer_ = std::move(v); }
  const RecordText& updatePort() const { return updatePort_; }
  void setUpdatePort(RecordText v) { updatePort_ = std::move(v); }
  const RecordText& domain() const { return domain_; }
  void setDomain(RecordText v) { domain_ = std::move(v); }
  const RecordText& hostStatus() const { return hostStatus_; }
  void setHostStatus(RecordText v) { hostStatus_ = std::move(v); }
  bool isAllowAttendeeCall() const { return isAllowAttendeeCall_; }
  void setIsAllowAttendeeCall(bool v) { isAllowAttendeeCall_ = v; }
  bool isAllowHostCall() const { return isAllowHostCall_; }
  void setIsAllowHostCall(bool v) { isAllowHostCall_ = v; }
  const RecordText& audioPriority() const { return audioPriority_; }
  void setAudioPriority(RecordText v) { audioPriority_ = std::move(v); }
  std::int64_t allowUserVoice() const { return allowUserVoice_; }
  void setAllowUserVoice(std::int64_t v) { allowUserVoice_ = v; }
  const RecordText& pinCode() const { return pinCode_; }
  void setPinCode(RecordText v) { pinCode_ = std::move(v); }
  const RecordText& videoMode() const { return videoMode_; }
  void setVideoMode(RecordText v) { videoMode_ = std::move(v); }
  const RecordText& allowPV() const { return allowPV_; }
  void setAllowPV(RecordText v) { allowPV_ = std::move(v); }
  const RecordText& pid() const { return pid_; }
  void setPid(RecordText v) { pid_ = std::move(v); }
  const RecordText& fromTry() const { return fromTry_; }
  void setFromTry(RecordText v) { fromTry_ = std::move(v); }
  bool isBindPstnConf() const { return isBindPstnConf_; }
  void setIsBindPstnConf(bool v) { isBindPstnConf_ = v; }
  bool supportHDVideo() const { return supportHDVideo_; }
  void setSupportHDVideo(bool v) { supportHDVideo_ = v; }
  const RecordText& roleList() const { return roleList_; }
  void setRoleList(RecordText v) { roleList_ = std::move(v); }

 private:
  RecordText cid_, huid_, puid_, userId_, umsUserId_, runMode_, confId_, appId_, siteId_, skinId_, updateServer_,
      updatePort_, domain_, hostStatus_;
  bool isAllowAttendeeCall_ = false;
  bool isAllowHostCall_ = false;
  RecordText audioPriority_;
  std::int64_t allowUserVoice_ = 0;
  RecordText pinCode_, videoMode_, allowPV_, pid_, fromTry_;
  bool isBindPstnConf_ = false;
  bool supportHDVideo_ = false;
  RecordText roleList_;
};
