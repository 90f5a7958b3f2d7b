/*
 * Turns server dictionaries into meeting, attendee and recent-meeting records. Each record type
 * supplies a table of keys and setters, one shared template applies it, and the list template
 * calls the type's own fromDictionary for each element. Unusable input yields an absent record or
 * an empty list and raises no error here.
 */
#include <functional>
#include <string>
#include <utility>

#include "app/meetings/Attendee.h"
#include "app/meetings/ConfListItem.h"
#include "app/meetings/TCMeetingInfo.h"

namespace {

// Key -> how the field takes the value; keys missing from a table are ignored.
template <class R>
using FieldTable = std::initializer_list<std::pair<const char*, std::function<void(R&, const nlohmann::json&)>>>;

// The table is an initializer_list, a view of a temporary array that lasts only for the calling
// expression. It is used up before this returns and must not be stored.
template <class R>
std::optional<R> makeRecord(const nlohmann::json& dictionary, FieldTable<R> table) {
  if (!dictionary.is_object()) return std::nullopt;
  // Starts from a default record, so a key missing from the dictionary leaves its field as
  // constructed, while a key present with null still reaches its setter.
  R record;
  for (const auto& [key, set] : table) {
    const auto it = dictionary.find(key);
    if (it != dictionary.end()) set(record, *it);
  }
  return record;
}

// Wraps a member setter so that the JSON value is converted to RecordText first. The record type
// is deduced from the setter.
template <class R>
auto text(void (R::*setter)(RecordText)) {
  return [setter](R& r, const nlohmann::json& v) { (r.*setter)(RecordText::fromJson(v)); };
}
// The same for whole-number fields, with the conversion left to RecordValue.
template <class R>
auto integer(void (R::*setter)(std::int64_t)) {
  return [setter](R& r, const nlohmann::json& v) { (r.*setter)(RecordValue::integerValue(v)); };
}

// Elements that yield no record are skipped: a list never holds an absent record.
template <class R>
std::vector<R> listOf(const nlohmann::json& array) {
  std::vector<R> out;
  if (!array.is_array()) return out;
  for (const auto& element : array) {
    // An empty object counts as a record, other kinds of value do not: [{}, 5, null] gives one
    // default record.
    if (auto record = R::fromDictionary(element)) out.push_back(std::move(*record));
  }
  return out;
}

}  // namespace

// Times and length stay as text; only "isHost" and "status" are taken as integers, so `isHost` is
// a number here and not a bool.
std::optional<TCMeetingInfo> TCMeetingInfo::fromDictionary(const nlohmann::json& d) {
  using M = TCMeetingInfo;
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
                                 // The attendees stay as raw JSON. A value that is not an array is
                                 // stored as null, so a reader meets either an array or null;
                                 // Attendee::listFromArray gives an empty list for null.
                                 r.setAttendeeList(v.is_array() ? v : nlohmann::json());
                               }},
                          });
}

std::vector<TCMeetingInfo> TCMeetingInfo::listFromArray(const nlohmann::json& array) {
  return listOf<TCMeetingInfo>(array);
}

// The calling code and the mobile number go into separate fields and are not joined.
std::optional<Attendee> Attendee::fromDictionary(const nlohmann::json& d) {
  using A = Attendee;
  return makeRecord<A>(d, {
                              {"countryNum", text(&A::setCountryNum)},
                              {"email", text(&A::setEmail)},
                              {"mobile", text(&A::setMobile)},
                              {"name", text(&A::setName)},
                          });
}

// The order of the array is kept, but skipped elements shift the later ones forward, so an index
// here may differ from the one in the array.
std::vector<Attendee> Attendee::listFromArray(const nlohmann::json& array) {
  return listOf<Attendee>(array);
}

std::optional<ConfListItem> ConfListItem::fromDictionary(const nlohmann::json& d) {
  using C = ConfListItem;
  // The drop-down text has no key in this table, so a new item starts without one until
  // setFacadName is called.
  return makeRecord<C>(d, {
                              {"email", text(&C::setEmail)},
                              {"hostName", text(&C::setHostName)},
                              {"pcode2", text(&C::setPcode2)},
                              {"selfName", text(&C::setSelfName)},
                          });
}
