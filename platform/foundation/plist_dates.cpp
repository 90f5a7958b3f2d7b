#include "platform/foundation/plist_dates.h"

#include <chrono>
#include <cmath>
#include <cstdint>

namespace platform {

namespace {

constexpr double kReferenceSince1970 = 978307200;
// A little inside what a time point of nanoseconds holds.
constexpr double kMostSeconds = 9.2e9;

PlistValue::Date fromSecondsSince1970(double seconds) {
  const double clamped = seconds < -kMostSeconds ? -kMostSeconds : (seconds > kMostSeconds ? kMostSeconds : seconds);
  const auto micros = std::chrono::microseconds(std::llround(clamped * 1e6));
  return PlistValue::Date(std::chrono::duration_cast<PlistValue::Date::duration>(micros));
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

}  // namespace

PlistValue::Date plistDateFromReferenceSeconds(double seconds) {
  if (std::isnan(seconds)) seconds = 0;
  return fromSecondsSince1970(seconds + kReferenceSince1970);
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
  return fromSecondsSince1970(static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second) + fraction);
}

}  // namespace platform
