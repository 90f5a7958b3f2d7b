#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/property_list.h"

namespace platform {

// Property-list dates: seconds from 2001-01-01 00:00 UTC in the binary form, and
// "yyyy-MM-ddTHH:mm:ssZ" in the XML form. Dates past what a time point holds (1677-09-21 to
// 2262-04-11) are taken at its ends; every date it holds reads back. Pure; any thread.

// The date a binary list's seconds name, to the nearest microsecond.
PlistValue::Date plistDateFromReferenceSeconds(double seconds);
// The seconds a binary list holds for `date`: the double nearest to them, so that the date
// reads back to the microsecond wherever a double holds microseconds (some 285 years either
// side of 2001, which takes in nearly all a time point holds).
double plistReferenceSecondsFromDate(PlistValue::Date date);

// Nullopt for a text that is not such a date.
std::optional<PlistValue::Date> plistDateFromText(std::string_view text);
// The text of the whole second at or before `date`.
std::optional<std::string> plistDateText(PlistValue::Date date);
// The text of a second counted from 1970-01-01 00:00 UTC; nullopt for a year before 1 or
// after 9999, which four digits do not hold.
std::optional<std::string> plistDateTextOfSecond(std::int64_t secondsSince1970);

}  // namespace platform
