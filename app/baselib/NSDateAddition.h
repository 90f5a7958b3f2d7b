#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/date_format.h"

// Date helpers of the class library, in the default time zone and locale. Any thread.
namespace NSDateAddition {

using Date = platform::Date;

std::string convertDateToStringWithFormat(Date date, const std::string& pattern);
std::optional<Date> convertStringToDate(std::string_view text, const std::string& pattern);

Date cc_dateByMovingToBeginningOfDay(Date date);
Date cc_dateByMovingToEndOfDay(Date date);  // 23:59:59
Date cc_dateByMovingToFirstDayOfTheMonth(Date date);
Date cc_dateByMovingToFirstDayOfThePreviousMonth(Date date);
Date cc_dateByMovingToFirstDayOfTheFollowingMonth(Date date);
platform::Calendar::Components cc_componentsForMonthDayAndYear(Date date);
int cc_weekday(Date date);  // 1..7 from the calendar's first weekday
int cc_numberOfDaysInMonth(Date date);

// The servers' time stamp: whole seconds since 1970 (fraction dropped) times 1000, as text.
std::string convertToServerInterval(Date date);
// Milliseconds since 1970 (text or number) -> date, fractions of a second kept; nothing for
// a text that is not a number.
std::optional<Date> dateWithServerInterval(std::string_view milliseconds);
Date dateWithServerIntervalInNumber(double milliseconds);

}  // namespace NSDateAddition
