/*
 * Derives 64-bit counters and a wrapping 32-bit millisecond stamp from CLOCK_MONOTONIC, keeps
 * local dates as a day number plus 100 us ticks, and supplies random bytes and UUID text. The
 * relative-time helpers go through Time and TimeDiff, so they share one wrap rule. DateTime
 * converts to and from year, month and day with a pair of functions that count from 1970, shifted
 * by kUnixEpochDay. InitRandom and CreateRandomData work on one shared rand-based generator, while
 * SecureRandomBytes asks the kernel and needs no seed.
 */
#include "engine/base/duv_time.h"

#include <sys/random.h>
#include <uuid/uuid.h>

#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/base/duv_logging.h"

namespace duv {
namespace {

// Before main: the locale from the environment and the time-zone rules, so local
// times are right from the first log line. Numbers stay in the "C" form: wire texts
// and file names must not pick up a decimal comma.
struct ProcessStartSetup {
  ProcessStartSetup() {
    std::setlocale(LC_ALL, "");
    // Must follow the LC_ALL call, which would otherwise set the numeric category back to the
    // environment's.
    std::setlocale(LC_NUMERIC, "C");
    // localtime_r, unlike localtime, is not required to read TZ by itself.
    tzset();
  }
};
const ProcessStartSetup g_process_start_setup;

bool ReadMonotonic(uint64_t* nanos) {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return false;
  *nanos = static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
  return true;
}

// Rounds toward minus infinity, where C++ division rounds toward zero, so moments before an epoch
// land in the right day: FloorDiv(-1, 86400) is -1, not 0. b must not be 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Civil date of a day count relative to 1970-01-01 (proleptic Gregorian).
void CivilFromDays(int64_t z, int64_t* y, int64_t* m, int64_t* d) {
  // Moves the start to 0000-03-01, so that a leap day comes last in its counted year. Input 0
  // becomes 719468: era 4, doe 135080, yoe 369, doy 306, mp 10, which gives 1970-01-01.
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365; the last term keeps day 146096, the era's
  // final one, in year 399 instead of 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = yoe + era * 400 + (*m <= 2 ? 1 : 0);
}

// Inverse of CivilFromDays: January and February count as months 10 and 11 of the year before. It
// checks nothing, so SetDate validates first.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int64_t DaysInMonth(int64_t y, int64_t m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (m == 2 && IsLeap(y)) ? 29 : kDays[m - 1];
}

}  // namespace

uint64_t SystemTimeNanos() {
  uint64_t nanos = 0;
  if (!ReadMonotonic(&nanos)) __builtin_trap();
  return nanos;
}

uint64_t TimeNanos() {
  uint64_t nanos = 0;
  if (!ReadMonotonic(&nanos)) {
    DUV_CHECK(false);
  }
  return nanos;
}

uint64_t TimeMillis() { return TimeNanos() / 1000000; }

uint64_t TimeMicros() { return TimeNanos() / 1000; }

uint32_t Time() { return static_cast<uint32_t>(TimeMillis()); }

uint32_t TimeAfter(int32_t elapsed) {
  DUV_CHECK_GE(elapsed, 0);
  return Time() + static_cast<uint32_t>(elapsed);
}

// Unsigned subtraction wraps, so TimeDiff(5, 0xFFFFFFFB) is 10. The sign is right only for stamps
// less than 2^31 ms, about 24.8 days, apart.
int32_t TimeDiff(uint32_t later, uint32_t earlier) {
  return static_cast<int32_t>(later - earlier);
}

bool TimeIsLater(uint32_t earlier, uint32_t later) { return TimeDiff(later, earlier) > 0; }

int32_t TimeSince(uint32_t earlier) { return TimeDiff(Time(), earlier); }

int32_t TimeUntil(uint32_t later) { return TimeDiff(later, Time()); }

// --- DateTime ---

void DateTime::SetLocalTime(time_t t) {
  // localtime_r is thread-safe and its offset includes daylight saving, so a file
  // opened at 14:27 summer time is named 14_27, not 13_27.
  tm local{};
  int64_t offset = 0;
  // When the conversion fails the offset stays 0 and the result is UTC.
  if (localtime_r(&t, &local) != nullptr) offset = local.tm_gmtoff;
  const int64_t secs = static_cast<int64_t>(t) + offset;
  day_ = FloorDiv(secs, 86400) + kUnixEpochDay;
  // Flooring keeps the remainder from going negative: one second before 1970 in UTC gives day
  // 719527 and 86399 seconds, 23:59:59.
  time_ = (secs - FloorDiv(secs, 86400) * 86400) * kTicksPerSecond;
}

DateTime DateTime::Now() {
  DateTime dt;
  dt.SetLocalTime(std::time(nullptr));
  return dt;
}

bool DateTime::SetDayNumber(int64_t day) {
  if (day < 0 || day > kMaxDay) return false;
  day_ = day;
  return true;
}

bool DateTime::SetDate(int64_t year, int64_t month, int64_t day) {
  // The month is tested before DaysInMonth runs, because that indexes its table with month - 1.
  if (year < 0 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month)) {
    return false;
  }
  return SetDayNumber(DaysFromCivil(year, month, day) + kUnixEpochDay);
}

bool DateTime::SetTimeOfDay(int64_t ticks) {
  if (ticks < 0 || ticks >= kTicksPerDay) return false;
  time_ = ticks;
  return true;
}

int64_t DateTime::Year() const {
  int64_t y, m, d;
  CivilFromDays(day_ - kUnixEpochDay, &y, &m, &d);
  return y;
}

int64_t DateTime::Month() const {
  int64_t y, m, d;
  CivilFromDays(day_ - kUnixEpochDay, &y, &m, &d);
  return m;
}

int64_t DateTime::Day() const {
  int64_t y, m, d;
  CivilFromDays(day_ - kUnixEpochDay, &y, &m, &d);
  return d;
}

std::string DateTime::DateString(const std::string& separator) const {
  int64_t y, m, d;
  CivilFromDays(day_ - kUnixEpochDay, &y, &m, &d);
  char buf[96];
  std::snprintf(buf, sizeof(buf), "%04ld%s%02ld%s%02ld", static_cast<long>(y),
                separator.c_str(), static_cast<long>(m), separator.c_str(), static_cast<long>(d));
  return buf;
}

std::string DateTime::TimeString(int format) const {
  const long hour = static_cast<long>(Hour());
  const long minute = static_cast<long>(Minute());
  const long second = static_cast<long>(Second());
  // Ticks within the second, padded to four digits so they read as a decimal fraction: 250 ticks
  // are 25 ms and print as .0250.
  const long rest = static_cast<long>(time_ % kTicksPerSecond);
  char buf[64];
  if (format == 2) {
    std::snprintf(buf, sizeof(buf), "%02ld:%02ld", hour, minute);
  } else if (format == 1 || rest == 0) {
    std::snprintf(buf, sizeof(buf), "%02ld:%02ld:%02ld", hour, minute, second);
  } else {
    std::snprintf(buf, sizeof(buf), "%02ld:%02ld:%02ld.%04ld", hour, minute, second, rest);
  }
  return buf;
}

std::string DateTime::ToString(int format, const std::string& separator) const {
  return DateString(separator) + " " + TimeString(format);
}

// --- random numbers ---

bool SecureRandomGenerator::Init(const void* seed, size_t len) {
  if (seed == nullptr || len == 0) return false;
  const auto* bytes = static_cast<const unsigned char*>(seed);
  unsigned int value;
  // Short seeds use just their first byte, sign-extended (0xFF becomes 0xFFFFFFFF); longer ones
  // use their first four bytes in host order and ignore the rest.
  if (len < 4) {
    value = static_cast<unsigned int>(static_cast<int>(static_cast<signed char>(bytes[0])));
  } else {
    uint32_t host = 0;
    std::memcpy(&host, bytes, sizeof(host));
    value = host;
  }
  std::srand(value);
  return true;
}

bool SecureRandomGenerator::Generate(void* buf, size_t len) {
  auto* bytes = static_cast<unsigned char*>(buf);
  for (size_t i = 0; i < len; ++i) bytes[i] = static_cast<unsigned char>(std::rand() & 0xff);
  return true;
}

RandomGenerator& ProcessRandomGenerator() {
  // Kept for the life of the process: threads may still draw numbers at exit.
  static RandomGenerator* generator = new SecureRandomGenerator();
  return *generator;
}

bool InitRandom(const char* seed, size_t len) {
  if (!ProcessRandomGenerator().Init(seed, len)) {
    DUV_LOG(LS_ERROR) << "Failed to init random generator!";
    return false;
  }
  return true;
}

bool InitRandom(int seed) {
  return InitRandom(reinterpret_cast<const char*>(&seed), sizeof(seed));
}

bool CreateRandomData(void* buf, size_t len) { return ProcessRandomGenerator().Generate(buf, len); }

void SecureRandomBytes(void* buf, size_t len) {
  auto* out = static_cast<unsigned char*>(buf);
  while (len > 0) {
    // May return fewer bytes than asked, so the loop advances by what came; a zero len makes no
    // call.
    const ssize_t got = getrandom(out, len, 0);
    if (got < 0) {
      // Only EINTR is expected; anything else means no kernel entropy source at all.
      DUV_CHECK(errno == EINTR) << "getrandom failed";
      continue;
    }
    out += got;
    len -= static_cast<size_t>(got);
  }
}

uint32_t SecureRandom32() {
  uint32_t value = 0;
  SecureRandomBytes(&value, sizeof(value));
  return value;
}

std::string CreateUuidString() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return std::string(text, 36);
}

int sprintfn(char* buf, size_t n, const char* format, ...) {
  if (buf == nullptr || n == 0) return 0;
  va_list args;
  va_start(args, format);
  const int len = std::vsnprintf(buf, n, format, args);
  va_end(args);
  // vsnprintf returns the length the whole text needs, so a result equal to n already means a cut:
  // 10 characters into n = 8 leave 7 and return 7.
  if (len < 0 || static_cast<size_t>(len) >= n) {
    buf[n - 1] = '\0';
    return static_cast<int>(n - 1);
  }
  return len;
}

}  // namespace duv
