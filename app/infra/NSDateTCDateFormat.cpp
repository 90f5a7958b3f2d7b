/*
 * Converts between server date texts and dates, and words durations and meeting times for display.
 * Parsing and simpleDateFormat share one pattern, so text written by one can be read by the other;
 * the meeting line takes its day phrase from the calendar day count.
 */
#include "app/infra/NSDateTCDateFormat.h"

#include <cmath>

#include "app/baselib/NSDateAddition.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/string_format.h"

namespace NSDateTCDateFormat {

namespace {
constexpr const char* kServerPattern = "yyyy-MM-dd HH:mm:ss";
}

std::string formatTimeInterval(double seconds) {
  double rounded = std::isfinite(seconds) ? std::round(seconds) : 0;
  if (rounded < 0) rounded = 0;
  // The cap keeps the cast within the integer's range; NaN and infinities have already become 0.
  // For 3725 seconds the result is 1 hour and 2 minutes, the remaining 5 seconds being dropped.
  const auto whole = static_cast<unsigned long long>(std::fmin(rounded, 1e18));
  return platform::format("%lu小时%lu分钟", whole / 3600, (whole / 60) % 60);
}

std::optional<Date> strDateToDate(std::string_view text) { return platform::parseDate(text, kServerPattern); }

std::optional<std::string> strDateToHHmm(std::string_view text) {
  const auto date = strDateToDate(text);
  if (!date) return std::nullopt;
  return platform::formatDate(*date, "HH:mm");
}

std::string simpleDateFormat(Date date) { return NSDateAddition::convertDateToStringWithFormat(date, kServerPattern); }

std::string superSimpleDateFormat(Date date) { return NSDateAddition::convertDateToStringWithFormat(date, "yyyy-MM-dd"); }

long daysBetweenDateAndDate(Date first, Date second) { return platform::Calendar().daysBetween(first, second); }

long long minutesBetweenDateAndDate(Date first, Date second) {
  return platform::Calendar().minutesBetween(first, second);
}

std::string formatMeetingInfoTimeWithStartTimeEndTime(Date start, Date end) {
  // A meeting from 23:00 to 01:00 the next day counts 1 day and ends in "(23:00-明天01:00)". Zero or
  // negative counts leave the phrase empty.
  const long days = daysBetweenDateAndDate(start, end);
  std::string phrase;
  if (days == 1) {
    phrase = platform::localized("明天");
  } else if (days == 2) {
    phrase = platform::localized("后天");
  } else if (days >= 3) {
    phrase = platform::format("%zi%@", days, platform::localized("天后"));
  }
  return platform::format("%@(%@-%@%@)", platform::formatDate(start, "yyyy年MM月dd日 EEE"),
                          platform::formatDate(start, "HH:mm"), phrase, platform::formatDate(end, "HH:mm"));
}

}  // namespace NSDateTCDateFormat
