#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/meetings/Attendee.h"
#include "app/meetings/RecordText.h"

// One scheduled meeting of the day lists, made from the server's dictionary key by key.
// A value type.
class TCMeetingInfo {
 public:
  TCMeetingInfo() = default;

  // Sets the field of every key it knows; other keys are ignored and null empties a field, so
  // one new server key never hides a meeting. Nothing for a value that is not an object.
  static std::optional<TCMeetingInfo> fromDictionary(const nlohmann::json& dictionary);
  // The records of a list of dictionaries, skipping elements that are not objects.
  static std::vector<TCMeetingInfo> listFromArray(const nlohmann::json& array);

  const RecordText& conferenceId() const { return conferenceId_; }
  void setConferenceId(RecordText v) { conferenceId_ = std::move(v); }
  const RecordText& conferenceTitle() const { return conferenceTitle_; }
  void setConferenceTitle(RecordText v) { conferenceTitle_ = std::move(v); }
  const RecordText& creatorAccount() const { return creatorAccount_; }
  void setCreatorAccount(RecordText v) { creatorAccount_ = std::move(v); }
  const RecordText& startTime() const { return startTime_; }
  void setStartTime(RecordText v) { startTime_ = std::move(v); }
  const RecordText& endTime() const { return endTime_; }
  void setEndTime(RecordText v) { endTime_ = std::move(v); }
  std::int64_t isHost() const { return isHost_; }
  void setIsHost(std::int64_t v) { isHost_ = v; }
  const RecordText& length() const { return length_; }
  void setLength(RecordText v) { length_ = std::move(v); }
  const RecordText& location() const { return location_; }
  void setLocation(RecordText v) { location_ = std::move(v); }
  const RecordText& pcode1() const { return pcode1_; }
  void setPcode1(RecordText v) { pcode1_ = std::move(v); }
  const RecordText& pcode2() const { return pcode2_; }
  void setPcode2(RecordText v) { pcode2_ = std::move(v); }
  const RecordText& from() const { return from_; }
  void setFrom(RecordText v) { from_ = std::move(v); }
  const RecordText& userId() const { return userId_; }
  void setUserId(RecordText v) { userId_ = std::move(v); }
  std::int64_t status() const { return status_; }
  void setStatus(std::int64_t v) { status_ = v; }
  const RecordText& userName() const { return userName_; }
  void setUserName(RecordText v) { userName_ = std::move(v); }
  // The invitee dictionaries as received (null when absent).
  const nlohmann::json& attendeeList() const { return attendeeList_; }
  void setAttendeeList(nlohmann::json v) { attendeeList_ = std::move(v); }

  // The invitees as records; elements that are not objects are skipped.
  std::vector<Attendee> attendees() const { return Attendee::listFromArray(attendeeList_); }

 private:
  RecordText conferenceId_, conferenceTitle_, creatorAccount_, startTime_, endTime_;
  std::int64_t isHost_ = 0;
  RecordText length_, location_, pcode1_, pcode2_, from_, userId_;
  std::int64_t status_ = 0;
  RecordText userName_;
  nlohmann::json attendeeList_;
};
