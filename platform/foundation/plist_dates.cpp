#include "platform/foundation/plist_dates.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace platform {

namespace {

constexpr std::int64_t kReferenceSince1970 = 978307200;
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
// Whole seconds past which no time point lies: the nanoseconds it counts run out in 2262 and 1677.
constexpr std::int64_t kMostSeconds = std::numeric_limits<std::int64_t>::max() / kNanosPerSecond + 1;

using Nanos = std::chrono::nanoseconds;
static_assert(std::is_same_v<PlistValue::Date::duration, Nanos>);

// The date `whole` seconds from 1970 and a `fraction` of one (-1 to 1) after it, to the
// nearest microsecond; a date past either end of what a time point holds is taken at that
// end, and every date a time point holds reads as itself. The two are kept apart until added
// in integers: a date far from 1970 in one double of seconds has no microseconds left to keep.
PlistValue::Date fromParts(std::int64_t whole, double fraction) {
  constexpr auto kLatest = std::numeric_limits<std::int64_t>::max();
  constexpr auto kEarliest = std::numeric_limits<std::int64_t>::min();
  whole = std::clamp(whole, -kMostSeconds, kMostSeconds);
  const std::int64_t part = std::llround(fraction * 1e6) * 1000;
  std::int64_t nanos = 0;
  if (__builtin_mul_overflow(whole, kNanosPerSecond, &nanos) || __builtin_add_overflow(nanos, part, &nanos)) {
    nanos = whole > 0 ? kLatest : kEarliest;
  }
  return PlistValue::Date(Nanos(nanos));
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct CivilDay {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// The day of the proleptic Gregorian calendar `days` after 1970-01-01.
CivilDay civilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2), month, doy - (153 * mp + 2) / 5 + 1};
}

// Reads `digits` decimal digits at `at`, advancing it.
bool number(std::string_view text, std::size_t& at, std::size_t digits, unsigned& out) {
  if (text.size() - at < digits) return false;
  out = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<unsigned>(c - '0');
  }
  at += digits;
  return true;
}

bool literal(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

// Writes `value` in `digits` decimal digits at `out`.
void digitsAt(char* out, std::int64_t value, int digits) {
  for (int i = digits - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

}  // namespace

PlistValue::Date plistDateFromReferenceSeconds(double seconds) {
  if (std::isnan(seconds)) seconds = 0;
  // Far past either end, where the whole seconds would not fit the integer they are added in.
  const double beyond = 2.0 * static_cast<double>(kMostSeconds);
  if (seconds >= beyond) return fromParts(kMostSeconds, 0);
  if (seconds <= -beyond) return fromParts(-kMostSeconds, 0);
  // The fraction a double holds beside its whole seconds is taken off without rounding.
  const double whole = std::trunc(seconds);
  return fromParts(static_cast<std::int64_t>(whole) + kReferenceSince1970, seconds - whole);
}

double plistReferenceSecondsFromDate(PlistValue::Date date) {
  const std::int64_t nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count();
  const std::int64_t whole = floorDiv(nanos, kNanosPerSecond);
  // The part past the whole second, 0 to 1e9; taken as a remainder, since the whole seconds of
  // the earliest time point times 1e9 pass the range.
  const std::int64_t rest = nanos % kNanosPerSecond;
  const std::int64_t part = rest < 0 ? rest + kNanosPerSecond : rest;
  // Whole seconds are exact in a double; the one rounding left is the sum's.
  return static_cast<double>(whole - kReferenceSince1970) + static_cast<double>(part) / 1e9;
}

std::optional<PlistValue::Date> plistDateFromText(std::string_view text) {
  std::size_t at = 0;
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!number(text, at, 4, year) || !literal(text, at, '-') || !number(text, at, 2, month) ||
      !literal(text, at, '-') || !number(text, at, 2, day) || !literal(text, at, 'T') ||
      !number(text, at, 2, hour) || !literal(text, at, ':') || !number(text, at, 2, minute) ||
      !literal(text, at, ':') || !number(text, at, 2, second)) {
    return std::nullopt;
  }
  double fraction = 0;
  if (literal(text, at, '.')) {
    double scale = 0.1;
    const std::size_t first = at;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, scale /= 10) fraction += (text[at] - '0') * scale;
    if (at == first) return std::nullopt;
  }
  if (!literal(text, at, 'Z') || at != text.size()) return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  const std::int64_t days = daysFromCivil(year, month, day);
  return fromParts(days * 86400 + hour * 3600 + minute * 60 + second, fraction);
}

std::optional<std::string> plistDateText(PlistValue::Date date) {
  const std::int64_t nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count();
  return plistDateTextOfSecond(floorDiv(nanos, kNanosPerSecond));
}

std::optional<std::string> plistDateTextOfSecond(std::int64_t secondsSince1970) {
  const std::int64_t days = floorDiv(secondsSince1970, 86400);
  const std::int64_t inDay = secondsSince1970 - days * 86400;
  const CivilDay civil = civilFromDays(days);
  if (civil.year < 1 || civil.year > 9999) return std::nullopt;
  std::string text = "0000-00-00T00:00:00Z";
  digitsAt(&text[0], civil.year, 4);
  digitsAt(&text[5], civil.month, 2);
  digitsAt(&text[8], civil.day, 2);
  digitsAt(&text[11], inDay / 3600, 2);
  digitsAt(&text[14], inDay / 60 % 60, 2);
  digitsAt(&text[17], inDay % 60, 2);
  return text;
}

}  // namespace platform
