/*
 * Converts between Date, text and calendar fields through ICU, with whole milliseconds as the
 * common unit. Zone and locale are settled when a DateFormatter or Calendar is constructed, from
 * the argument, then the process default, then the environment. Texts go through strict formats
 * cached per thread, while calendar work builds a new lenient ICU calendar for each call. Results
 * return through dateFromMilliseconds, which refuses what a Date cannot hold; arithmetic then
 * stops at the nearer end, and parsing gives nothing.
 */
#include "platform/foundation/date_format.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

namespace {

std::mutex gMutex;
std::string gZone;
std::string gLocale;

UDate toUDate(Date d) {
  // The cast drops the part below a millisecond towards zero, so 1.7 ms becomes 1 and -1.7 ms
  // becomes -1.
  return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(d.time_since_epoch()).count());
}

// Calendar arithmetic that runs past what a Date holds stops at the end it passed.
Date fromUDate(UDate ms) {
  if (const auto d = dateFromMilliseconds(ms)) return *d;
  if (std::isnan(ms)) return Date();
  return ms < 0 ? kEarliestDate : kLatestDate;
}

// The caller owns the zone and hands it to an ICU object that adopts it. ICU answers an id it does
// not know with a zone that behaves as GMT, not with null.
icu::TimeZone* makeZone(const std::string& id) {
  if (id.empty()) return icu::TimeZone::detectHostTimeZone();
  return icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id));
}

std::unique_ptr<icu::Calendar> makeCalendar(const std::string& zone) {
  UErrorCode status = U_ZERO_ERROR;
  auto cal = std::make_unique<icu::GregorianCalendar>(makeZone(zone), icu::Locale("en_US_POSIX"), status);
  if (U_FAILURE(status)) return nullptr;
  // Lenient makes out-of-range fields roll over, which Calendar::date needs; makeFormat turns it
  // off again for parsing.
  cal->setLenient(true);
  cal->setFirstDayOfWeek(UCAL_SUNDAY);
  return cal;
}

}  // namespace

std::optional<Date> dateFromMilliseconds(double ms) {
  using std::chrono::milliseconds;
  // Both ends are whole milliseconds below 2^53, so a double holds them exactly.
  constexpr auto kLowest = std::chrono::duration_cast<milliseconds>(kEarliestDate.time_since_epoch()).count();
  constexpr auto kHighest = std::chrono::duration_cast<milliseconds>(kLatestDate.time_since_epoch()).count();
  const double whole = std::round(ms);  // NaN fails both comparisons
  if (!(whole >= static_cast<double>(kLowest) && whole <= static_cast<double>(kHighest))) return std::nullopt;
  return Date(milliseconds(static_cast<long long>(whole)));
}

void setDefaultTimeZone(const std::string& zoneId) {
  std::lock_guard<std::mutex> lock(gMutex);
  gZone = zoneId;
}

std::string defaultTimeZone() {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // A zone set in code wins over DUV_TIMEZONE. The empty string also travels on as a value:
    // makeZone reads it as the host's zone.
    if (!gZone.empty()) return gZone;
  }
  if (const char* env = std::getenv("DUV_TIMEZONE"); env && *env) return env;
  return {};  // the host's zone
}

void setDefaultLocale(const std::string& localeId) {
  std::lock_guard<std::mutex> lock(gMutex);
  gLocale = localeId;
}

std::string defaultLocale() {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gLocale.empty()) return gLocale;
  }
  if (const char* env = std::getenv("DUV_LOCALE"); env && *env) return env;
  return "zh_CN";
}

// The defaults are copied here, so a later setDefaultTimeZone or setDefaultLocale does not alter
// an existing formatter.
DateFormatter::DateFormatter(std::string pattern, std::string zoneId, std::string localeId)
    : pattern_(std::move(pattern)),
      zone_(zoneId.empty() ? defaultTimeZone() : std::move(zoneId)),
      locale_(localeId.empty() ? defaultLocale() : std::move(localeId)) {}

namespace {

std::unique_ptr<icu::SimpleDateFormat> makeFormat(const std::string& pattern, const std::string& zone,
                                                  const std::string& locale) {
  UErrorCode status = U_ZERO_ERROR;
  auto fmt = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern),
                                                     icu::Locale(locale.c_str()), status);
  if (U_FAILURE(status)) return nullptr;
  fmt->adoptTimeZone(makeZone(zone));
  fmt->setLenient(false);
  // Replaces the calendar the locale would choose, so years stay Gregorian even in a locale such
  // as th_TH, whose own calendar is Buddhist. The new calendar arrives lenient and must be made
  // strict itself, as the setLenient call above reached only the one it replaces.
  auto cal = makeCalendar(zone);
  if (cal) {
    cal->setLenient(false);
    fmt->adoptCalendar(cal.release());
  }
  return fmt;
}

// Building a format loads the locale's symbols and number formatters (a few hundred
// allocations); using one is cheap, and format and parse work on a copy of its calendar, so
// a built format serves every later call alike. Each thread keeps the last few it built, so
// none is shared between threads.
class FormatCache {
 public:
  const icu::SimpleDateFormat* get(const std::string& pattern, const std::string& zone, const std::string& locale) {
    // An empty zone is the host's, which follows TZ.
    const char* tz = zone.empty() ? std::getenv("TZ") : nullptr;
    // The leading newline keeps host entries apart from named zones: TZ=Asia/Tokyo is keyed
    // "\nAsia/Tokyo", a formatter given that zone "Asia/Tokyo". A changed TZ gives a new key and
    // so a new format.
    const std::string zoneKey = zone.empty() ? std::string("\n") + (tz ? tz : "") : zone;
    for (auto& e : entries_) {
      if (e.pattern == pattern && e.zone == zoneKey && e.locale == locale) return e.format.get();
    }
    auto format = makeFormat(pattern, zone, locale);
    if (!format) return nullptr;
    // Drops the entry built first, however recently it was used. The returned pointer survives
    // shifts of the vector, since the format sits on the heap, but not its own eviction, so
    // callers use it at once.
    if (entries_.size() == kKept) entries_.erase(entries_.begin());
    entries_.push_back(Entry{pattern, zoneKey, locale, std::move(format)});
    return entries_.back().format.get();
  }

 private:
  static constexpr std::size_t kKept = 16;  // the app uses fewer patterns than this
  struct Entry {
    std::string pattern, zone, locale;
    std::unique_ptr<icu::SimpleDateFormat> format;
  };
  std::vector<Entry> entries_;
};

const icu::SimpleDateFormat* threadFormat(const std::string& pattern, const std::string& zone,
                                          const std::string& locale) {
  thread_local FormatCache cache;
  return cache.get(pattern, zone, locale);
}

}  // namespace

std::string DateFormatter::format(Date date) const {
  const auto* fmt = threadFormat(pattern_, zone_, locale_);
  if (!fmt) return {};
  icu::UnicodeString out;
  fmt->format(toUDate(date), out);
  std::string utf8;
  out.toUTF8String(utf8);
  return utf8;
}

std::optional<Date> DateFormatter::parse(std::string_view text) const {
  const auto* fmt = threadFormat(pattern_, zone_, locale_);
  if (!fmt || text.empty()) return std::nullopt;
  const icu::UnicodeString in = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::ParsePosition pos(0);
  const UDate d = fmt->parse(in, pos);
  // Both counts are in UTF-16 units. ICU stops happily at the end of the pattern, so the index
  // check is what refuses "2024-01-01x" for "yyyy-MM-dd".
  if (pos.getErrorIndex() >= 0 || pos.getIndex() != in.length()) return std::nullopt;
  return dateFromMilliseconds(d);  // nothing for a time a Date cannot hold
}

std::string formatDate(Date date, const std::string& pattern) { return DateFormatter(pattern).format(date); }

std::optional<Date> parseDate(std::string_view text, const std::string& pattern) {
  return DateFormatter(pattern).parse(text);
}

Calendar::Calendar(std::string zoneId) : zone_(zoneId.empty() ? defaultTimeZone() : std::move(zoneId)) {}

Calendar::Components Calendar::components(Date date) const {
  Components c;
  auto cal = makeCalendar(zone_);
  if (!cal) return c;
  UErrorCode s = U_ZERO_ERROR;
  cal->setTime(toUDate(date), s);
  c.year = cal->get(UCAL_YEAR, s);
  // ICU counts years before year 1 in era 0, so 1 BC becomes 0 and 2 BC becomes -1.
  if (cal->get(UCAL_ERA, s) == 0) c.year = 1 - c.year;
  c.month = cal->get(UCAL_MONTH, s) + 1;
  c.day = cal->get(UCAL_DATE, s);
  c.hour = cal->get(UCAL_HOUR_OF_DAY, s);
  c.minute = cal->get(UCAL_MINUTE, s);
  c.second = cal->get(UCAL_SECOND, s);
  c.weekday = cal->get(UCAL_DAY_OF_WEEK, s);
  return c;
}

Date Calendar::date(const Components& c) const {
  auto cal = makeCalendar(zone_);
  if (!cal) return Date();
  // A new calendar holds the current time; without clearing it, the present milliseconds would
  // leak into the result. The weekday in c is not used.
  cal->clear();
  cal->set(c.year, c.month - 1, c.day, c.hour, c.minute, c.second);
  UErrorCode s = U_ZERO_ERROR;
  const UDate d = cal->getTime(s);
  return U_FAILURE(s) ? Date() : fromUDate(d);
}

std::optional<Date> Calendar::exactDate(const Components& c, bool* beyond) const {
  if (beyond) *beyond = false;
  auto cal = makeCalendar(zone_);
  if (!cal) return std::nullopt;
  cal->clear();
  cal->set(c.year, c.month - 1, c.day, c.hour, c.minute, c.second);
  UErrorCode s = U_ZERO_ERROR;
  const UDate ms = cal->getTime(s);
  if (U_FAILURE(s)) return std::nullopt;
  // The calendar rolls fields over (30 February is in March, a skipped hour is the next
  // one): fields that do not come back as written name no time.
  int year = cal->get(UCAL_YEAR, s);
  if (cal->get(UCAL_ERA, s) == 0) year = 1 - year;
  const bool asWritten = year == c.year && cal->get(UCAL_MONTH, s) + 1 == c.month && cal->get(UCAL_DATE, s) == c.day &&
                         cal->get(UCAL_HOUR_OF_DAY, s) == c.hour && cal->get(UCAL_MINUTE, s) == c.minute &&
                         cal->get(UCAL_SECOND, s) == c.second;
  // The status carries over from the reads above, so one failed read also ends here. Beyond stays
  // false for such fields; it is set only when they name a real time outside the range of a Date.
  if (U_FAILURE(s) || !asWritten) return std::nullopt;
  const auto date = dateFromMilliseconds(ms);
  if (!date && beyond) *beyond = true;
  return date;
}

// Goes through date(), so where a change of clocks skips midnight the day starts at the next hour
// that exists.
Date Calendar::startOfDay(Date d) const {
  Components c = components(d);
  c.hour = c.minute = c.second = 0;
  return date(c);
}

Date Calendar::endOfDay(Date d) const {
  Components c = components(d);
  // Components carry no fraction, so the result is 23:59:59.000 and a time of 23:59:59.500 lies
  // after it.
  c.hour = 23;
  c.minute = 59;
  c.second = 59;
  return date(c);
}

Date Calendar::startOfMonth(Date d) const {
  Components c = components(d);
  c.day = 1;
  c.hour = c.minute = c.second = 0;
  return date(c);
}

Date Calendar::addDays(Date d, int days) const {
  auto cal = makeCalendar(zone_);
  UErrorCode s = U_ZERO_ERROR;
  cal->setTime(toUDate(d), s);
  // Moves the calendar date rather than adding 24 hours, so the time of day holds across a change
  // of clocks.
  cal->add(UCAL_DATE, days, s);
  return fromUDate(cal->getTime(s));
}

Date Calendar::addMonths(Date d, int months) const {
  auto cal = makeCalendar(zone_);
  UErrorCode s = U_ZERO_ERROR;
  cal->setTime(toUDate(d), s);
  // Clamping makes steps differ from one jump: 31 January 2023 plus one month twice is 28 March,
  // plus two months is 31 March.
  cal->add(UCAL_MONTH, months, s);
  return fromUDate(cal->getTime(s));
}

int Calendar::daysInMonth(Date d) const {
  auto cal = makeCalendar(zone_);
  UErrorCode s = U_ZERO_ERROR;
  cal->setTime(toUDate(d), s);
  return cal->getActualMaximum(UCAL_DATE, s);
}

int Calendar::daysBetween(Date a, Date b) const {
  auto cal = makeCalendar(zone_);
  UErrorCode s = U_ZERO_ERROR;
  cal->setTime(toUDate(a), s);
  // The Julian day changes at local midnight, so 23:59 to 00:01 the next day counts as 1. It must
  // be read before the same calendar is set to b.
  const int ja = cal->get(UCAL_JULIAN_DAY, s);
  cal->setTime(toUDate(b), s);
  const int jb = cal->get(UCAL_JULIAN_DAY, s);
  return jb - ja;
}

long long Calendar::minutesBetween(Date a, Date b) const {
  using std::chrono::floor;
  using std::chrono::minutes;
  // Floor, unlike a cast, rounds down before 1970 as well. From 10:00:59 to 10:01:00 gives 1, from
  // 10:01:00 to 10:01:59 gives 0.
  return (floor<minutes>(b.time_since_epoch()) - floor<minutes>(a.time_since_epoch())).count();
}

int Calendar::weekdayOrdinal(Date d) const {
  // Adding 7 keeps the remainder from going negative if the week started later: with a first
  // weekday of 2, Sunday gives (1 - 2 + 7) % 7 + 1 = 7.
  return ((components(d).weekday - firstWeekday() + 7) % 7) + 1;
}

}  // namespace platform
