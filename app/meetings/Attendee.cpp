/*
 * Builds Attendee records from server dictionaries through a table that pairs each key with a
 * setter.
 */
#include "app/meetings/Attendee.h"

#include "app/meetings/RecordFields.h"

std::optional<Attendee> Attendee::fromDictionary(const nlohmann::json& d) {
  using recordfields::makeRecord, recordfields::text;
  using A = Attendee;
  // The four fields are kept as text; a dictionary with none of these keys still gives a record,
  // with its fields empty.
  return makeRecord<A>(d, {
                              {"countryNum", text(&A::setCountryNum)},
                              {"email", text(&A::setEmail)},
                              {"mobile", text(&A::setMobile)},
                              {"name", text(&A::setName)},
                          });
}

std::vector<Attendee> Attendee::listFromArray(const nlohmann::json& array) {
  return recordfields::listOf<Attendee>(array);
}
