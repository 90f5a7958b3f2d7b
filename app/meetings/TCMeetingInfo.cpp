/*
 * Turns the server's meeting JSON into records by means of one table that pairs each key with a
 * typed setter. A single dictionary goes through that table in fromDictionary, while lists are
 * handed to the shared recordfields helper.
 */
#include "app/meetings/TCMeetingInfo.h"

#include "app/meetings/RecordFields.h"

std::optional<TCMeetingInfo> TCMeetingInfo::fromDictionary(const nlohmann::json& d) {
  using recordfields::makeRecord, recordfields::integer, recordfields::text;
  using M = TCMeetingInfo;
  // The wrapper must suit the setter: text for RecordText fields, integer for the std::int64_t
  // ones. A new field needs a row here besides its setter, or its key is ignored.
  return makeRecord<M>(d, {
                              {"conferenceId", text(&M::setConferenceId)},
                              {"conferenceTitle", text(&M::setConferenceTitle)},
                              {"creatorAccount", text(&M::setCreatorAccount)},
                              {"startTime", text(&M::setStartTime)},
                              {"endTime", text(&M::setEndTime)},
                              {"isHost", integer(&M::setIsHost)},
                              {"length", text(&M::setLength)},
                              {"location", text(&M::setLocation)},
                              {"pcode1", text(&M::setPcode1)},
                              {"pcode2", text(&M::setPcode2)},
                              {"from", text(&M::setFrom)},
                              {"userId", text(&M::setUserId)},
                              {"status", integer(&M::setStatus)},
                              {"userName", text(&M::setUserName)},
                              {"attendeeList",
                               [](M& r, const nlohmann::json& v) {
                                 // An object, string or number here is stored as null, so a record
                                 // made by this table holds either an array or null for
                                 // attendees() to read.
                                 r.setAttendeeList(v.is_array() ? v : nlohmann::json());
                               }},
                          });
}

std::vector<TCMeetingInfo> TCMeetingInfo::listFromArray(const nlohmann::json& array) {
  return recordfields::listOf<TCMeetingInfo>(array);
}
