#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/date_format.h"

// The application's date texts: the servers' "yyyy-MM-dd HH:mm:ss", times of day, durations
// and the meeting-time line, in the default time zone and locale. Any thread.
namespace NSDateTCDateFormat {

using Date = platform::Date;

// "%lu小时%lu分钟": seconds rounded half away from zero, a negative duration as 0.
std::string formatTimeInterval(double seconds);
std::optional<std::string> strDateToHHmm(std::string_view text);
std::optional<Date> strDateToDate(std::string_view text);
std::string simpleDateFormat(Date date);       // "yyyy-MM-dd HH:mm:ss"
std::string superSimpleDateFormat(Date date);  // "yyyy-MM-dd"
// "<start day with weekday>(<start HH:mm>-<phrase><end HH:mm>)", the phrase saying how many
// calendar days later the end falls ("明天", "后天", "<n>天后"; nothing for the same day or
// an earlier one).
std::string formatMeetingInfoTimeWithStartTimeEndTime(Date start, Date end);
long daysBetweenDateAndDate(Date first, Date second);
long long minutesBetweenDateAndDate(Date first, Date second);

}  // namespace NSDateTCDateFormat
