// Monotonic clocks, wrap-safe 32-bit millisecond stamps, local dates, random numbers
// and UUID texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace duv {

// Monotonic clock in nanoseconds (never goes back; unrelated to the wall clock).
uint64_t SystemTimeNanos();
uint64_t TimeNanos();
// Monotonic milliseconds and microseconds, 64-bit: they do not wrap.
uint64_t TimeMillis();
uint64_t TimeMicros();
// Monotonic milliseconds stored in 32 bits: they wrap after ~49.7 days, so compare
// them only through TimeDiff / TimeIsLater.
uint32_t Time();

// The 32-bit stamp `elapsed` ms from now; `elapsed` must not be negative.
uint32_t TimeAfter(int32_t elapsed);
// later - earlier as a signed 32-bit value, correct across the wrap.
int32_t TimeDiff(uint32_t later, uint32_t earlier);
// True when `later` lies after `earlier` (signed 32-bit difference above 0).
bool TimeIsLater(uint32_t earlier, uint32_t later);
// Milliseconds from `earlier` to now / from now to `later`.
int32_t TimeSince(uint32_t earlier);
int32_t TimeUntil(uint32_t later);

// A local calendar date and time of day. Value type.
class DateTime {
 public:
  static constexpr int64_t kUnixEpochDay = 719528;  // 1970-01-01
  static constexpr int64_t kEmptyDay = 693961;      // 1900-01-01
  static constexpr int64_t kMaxDay = 3652424;       // 9999-12-31
  static constexpr int64_t kTicksPerSecond = 10000;  // one tick is 100 us
  static constexpr int64_t kTicksPerDay = 86400 * kTicksPerSecond;

  DateTime() = default;

  // Local time of `t` (seconds since 1970) in the process's time zone, daylight
  // saving included.
  void SetLocalTime(time_t t);
  // Local time of now.
  static DateTime Now();

  // Days since 0000-01-01 of the proleptic Gregorian calendar. Values outside
  // 0..kMaxDay are refused: false, value unchanged.
  bool SetDayNumber(int64_t day);
  int64_t DayNumber() const { return day_; }
  // Sets the date from year, month (1-12) and day (1-31); false when out of range.
  bool SetDate(int64_t year, int64_t month, int64_t day);
  // Ticks of 100 us since midnight; values outside 0..kTicksPerDay-1 are refused.
  bool SetTimeOfDay(int64_t ticks);
  int64_t TimeOfDay() const { return time_; }

  int64_t Year() const;
  int64_t Month() const;
  int64_t Day() const;
  int64_t Hour() const { return time_ / 36000000; }
  int64_t Minute() const { return time_ / 600000 - Hour() * 60; }
  int64_t Second() const { return time_ / kTicksPerSecond - (time_ / 600000) * 60; }

  // "YYYY<sep>MM<sep>DD".
  std::string DateString(const std::string& separator) const;
  // Format 2 "HH:MM", 1 "HH:MM:SS", other "HH:MM:SS.TTTT" (ticks, when not 0).
  std::string TimeString(int format) const;
  // Date text, a blank, time text.
  std::string ToString(int format, const std::string& separator) const;

  bool operator==(const DateTime&) const = default;

 private:
  int64_t day_ = kEmptyDay;
  int64_t time_ = 0;
};

// The process's pseudo-random generator. Not for anything a peer must not guess:
// use SecureRandomBytes for that.
class RandomGenerator {
 public:
  virtual ~RandomGenerator() = default;
  virtual bool Init(const void* seed, size_t len) = 0;
  virtual bool Generate(void* buf, size_t len) = 0;
};

// Drives the C library's generator; seeded from the clock by the I/O engine.
class SecureRandomGenerator : public RandomGenerator {
 public:
  bool Init(const void* seed, size_t len) override;
  bool Generate(void* buf, size_t len) override;
};

// The process-wide generator, created on first use.
RandomGenerator& ProcessRandomGenerator();
bool InitRandom(const char* seed, size_t len);
bool InitRandom(int seed);
// Bytes from the process's generator.
bool CreateRandomData(void* buf, size_t len);

// Unpredictable bytes from the kernel (getrandom). For sequence numbers, identifiers
// and anything else a peer must not be able to guess.
void SecureRandomBytes(void* buf, size_t len);
uint32_t SecureRandom32();

// A new random UUID as 36 characters: 8-4-4-4-12 lower-case hexadecimal digits.
std::string CreateUuidString();

// snprintf that always terminates: returns the text's length, or n - 1 when the text
// was cut or formatting failed (0 when n is 0).
int sprintfn(char* buf, size_t n, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace duv
