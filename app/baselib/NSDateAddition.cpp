/*
 * Offers the platform's calendar and date formatting as free functions and converts dates to and
 * from server intervals, which count milliseconds since 1970. The calendar helpers create a
 * default Calendar on each call, so they share no state. Both readers of intervals end in
 * fromMilliseconds, which limits the range.
 */
#include "app/baselib/NSDateAddition.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

namespace NSDateAddition {

std::string convertDateToStringWithFormat(Date date, const std::string& pattern) {
  return platform::formatDate(date, pattern);
}

std::optional<Date> convertStringToDate(std::string_view text, const std::string& pattern) {
  return platform::parseDate(text, pattern);
}

Date cc_dateByMovingToBeginningOfDay(Date date) { return platform::Calendar().startOfDay(date); }
Date cc_dateByMovingToEndOfDay(Date date) { return platform::Calendar().endOfDay(date); }
Date cc_dateByMovingToFirstDayOfTheMonth(Date date) { return platform::Calendar().startOfMonth(date); }
Date cc_dateByMovingToFirstDayOfThePreviousMonth(Date date) {
  const platform::Calendar cal;
  // The month is shifted first and then cut to its first day: 15 March gives 1 February.
  return cal.startOfMonth(cal.addMonths(date, -1));
}
Date cc_dateByMovingToFirstDayOfTheFollowingMonth(Date date) {
  const platform::Calendar cal;
  return cal.startOfMonth(cal.addMonths(date, 1));
}
platform::Calendar::Components cc_componentsForMonthDayAndYear(Date date) {
  return platform::Calendar().components(date);
}
int cc_weekday(Date date) { return platform::Calendar().weekdayOrdinal(date); }
int cc_numberOfDaysInMonth(Date date) { return platform::Calendar().daysInMonth(date); }

std::string convertToServerInterval(Date date) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
  // Whole seconds first (towards minus infinity for dates before 1970), then milliseconds.
  const long long seconds = static_cast<long long>(std::floor(static_cast<double>(ms) / 1000.0));
  // The result always stands for a whole second: 1999 ms gives "1000" and -1 ms gives "-1000".
  return std::to_string(seconds * 1000);
}

namespace {
// Milliseconds beyond about ±30000 years are clamped rather than overflowing the clock.
Date fromMilliseconds(double ms) {
  constexpr double kLimit = 1e15;
  // Must come before the clamping, because fmin and fmax ignore NaN and would turn it into the
  // upper limit instead of 1970.
  if (!std::isfinite(ms)) ms = 0;
  ms = std::fmax(-kLimit, std::fmin(kLimit, ms));
  const auto us = static_cast<long long>(std::llround(ms * 1000.0));
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::microseconds(us)));
}
}  // namespace

Date dateWithServerIntervalInNumber(double milliseconds) {
  // Fractions of a millisecond are cut off here, so 1500.9 becomes 1500; dateWithServerInterval
  // keeps them.
  return fromMilliseconds(std::trunc(std::isfinite(milliseconds) ? milliseconds : 0));
}

std::optional<Date> dateWithServerInterval(std::string_view milliseconds) {
  // strtod needs a terminated string, which a string_view does not promise, hence the copy.
  const std::string text(milliseconds);
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Only the leading number counts: "1500abc" is read as 1500, while "abc", an empty text or "inf"
  // gives no date.
  if (end == text.c_str() || !std::isfinite(v)) return std::nullopt;
  return fromMilliseconds(v);
}

}  // namespace NSDateAddition
