#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

using Date = std::chrono::system_clock::time_point;

// The whole milliseconds a Date holds: its nanoseconds count in 64 bits, from
// 1677-09-21 00:12:43.146 to 2262-04-11 23:47:16.854 UTC.
inline constexpr Date kEarliestDate{std::chrono::ceil<std::chrono::milliseconds>(Date::min().time_since_epoch())};
inline constexpr Date kLatestDate{std::chrono::floor<std::chrono::milliseconds>(Date::max().time_since_epoch())};

// The instant `ms` milliseconds after 1970-01-01 00:00 UTC (the count the calendar and the
// date texts work in), rounded to the millisecond; nothing when a Date cannot hold it.
std::optional<Date> dateFromMilliseconds(double ms);

// Process defaults for dates: the time zone (DUV_TIMEZONE, else the system's, i.e. TZ) and
// the locale (DUV_LOCALE, else "zh_CN"). Tests pin both. Any thread; guarded internally.
void setDefaultTimeZone(const std::string& zoneId);  // empty restores the environment's
std::string defaultTimeZone();
void setDefaultLocale(const std::string& localeId);  // empty restores the environment's
std::string defaultLocale();

// Date texts in the platform's patterns ("yyyy-MM-dd HH:mm:ss", "yyyy年MM月dd日 EEEE HH:mm",
// "HH:mm", ...), in a time zone and locale (empty = the defaults at construction).
// Parsing is strict: the whole text must match and every field must be valid, so
// "2024-13-01 00:00:00" or a date-time without its seconds gives nothing.
// A value type; one instance is not shared between threads.
class DateFormatter {
 public:
  explicit DateFormatter(std::string pattern, std::string zoneId = {}, std::string localeId = {});
  std::string format(Date date) const;
  std::optional<Date> parse(std::string_view text) const;
  const std::string& pattern() const { return pattern_; }

 private:
  std::string pattern_, zone_, locale_;
};

// Shorthands with a fresh formatter in the default zone and locale.
std::string formatDate(Date date, const std::string& pattern);
std::optional<Date> parseDate(std::string_view text, const std::string& pattern);

// Gregorian calendar arithmetic in a time zone (empty = the default at construction).
class Calendar {
 public:
  struct Components {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int weekday = 0;  // 1 Sunday .. 7 Saturday (read only)
  };

  explicit Calendar(std::string zoneId = {});

  Components components(Date date) const;
  // Fields out of range roll over (month 13 is January of the next year), as on the phone.
  // An instant a Date cannot hold gives its nearest end (kEarliestDate, kLatestDate); so does
  // any arithmetic below that would leave the range.
  Date date(const Components& c) const;
  // The instant the fields name as written, seconds included, without rolling over: nothing
  // when they name no time on the calendar (30 February, an hour a change of clocks skips)
  // or a time a Date cannot hold, which `beyond` (when given) then tells apart.
  std::optional<Date> exactDate(const Components& c, bool* beyond = nullptr) const;
  Date startOfDay(Date date) const;
  Date endOfDay(Date date) const;  // 23:59:59 of the same day
  Date startOfMonth(Date date) const;
  Date addDays(Date date, int days) const;
  Date addMonths(Date date, int months) const;  // clamps the day (31 Jan + 1 month = 28/29 Feb)
  int daysInMonth(Date date) const;
  // Calendar days from a's day to b's day (negative when b's day is earlier).
  int daysBetween(Date a, Date b) const;
  // Whole minutes between the starts of a's and b's minutes.
  long long minutesBetween(Date a, Date b) const;
  int firstWeekday() const { return 1; }  // Sunday, as the phone's default calendar
  // 1..7, counted from firstWeekday().
  int weekdayOrdinal(Date date) const;

 private:
  std::string zone_;
};

}  // namespace platform
