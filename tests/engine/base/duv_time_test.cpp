/*
 * Checks the time helpers and their neighbours, largely against tables of inputs and results:
 * wrap-around tick arithmetic, the monotonic clock, calendar dates and their texts, random bytes,
 * UUID texts and bounded formatting. The calendar tests meet at the day number, which dates
 * convert to and from, while the time of day is a separate tick count. Time zone, random seed and
 * log seams belong to the whole process, so a test sets them before use, and the zone and the
 * seams are put back afterwards.
 */
#include "engine/base/duv_time.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/base/duv_logging.h"

namespace duv {
namespace {

TEST(TimeDiffTest, IsWrapSafe) {
  struct Case {
    uint32_t later, earlier;
    int32_t diff;
  };
  // The difference is taken modulo 2^32 and read as signed: 4294967291 lies five below the wrap,
  // so 5 minus it is 10, and swapping the two gives -10. TimeIsLater takes the earlier value
  // first, the reverse of TimeDiff.
  const std::vector<Case> cases = {
      {5, 4294967291u, 10},
      {4294967291u, 5, -10},
      {100, 40, 60},
      {0, 0, 0},
      {0x80000000u, 0x7fffffffu, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimeDiff(c.later, c.earlier), c.diff) << c.later << " - " << c.earlier;
    EXPECT_EQ(TimeIsLater(c.earlier, c.later), c.diff > 0) << c.earlier << " < " << c.later;
  }
}

// The readings are taken one after another between n0 and n1, and the comparisons depend on that
// order. Finer values are divided down to the coarser unit first; rounding down cannot put an
// earlier reading above a later one.
TEST(MonotonicClockTest, ScalesAgreeAndNeverGoBack) {
  const uint64_t n0 = TimeNanos();
  const uint32_t before = Time();
  const uint32_t after_zero = TimeAfter(0);
  const uint32_t later = TimeAfter(1000);
  const uint64_t ms = TimeMillis();
  const uint64_t us = TimeMicros();
  const uint64_t n1 = SystemTimeNanos();

  EXPECT_LE(n0, n1);
  EXPECT_GE(TimeDiff(after_zero, before), 0);
  // The 64-bit milliseconds are cut to the 32 bits TimeAfter returns and compared through
  // TimeDiff, so a wrap between the readings does no harm.
  EXPECT_LE(TimeDiff(after_zero, static_cast<uint32_t>(ms)), 0);
  EXPECT_GE(TimeDiff(later, after_zero), 1000);
  EXPECT_LE(ms, us / 1000);
  EXPECT_LE(us, n1 / 1000);
  EXPECT_GE(ms, n0 / 1000000);
}

TEST(MonotonicClockDeathTest, NegativeDelayIsAFatalCheck) {
  // This style runs the test binary afresh for the dying child instead of continuing from a bare
  // fork, which matters once the process has other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(TimeAfter(-1), "Check failed: elapsed >= 0 \\(-1 vs\\. 0\\)");
}

TEST(DateTimeTest, DayNumbersMapToCalendarDates) {
  struct Case {
    int64_t day;
    int64_t year, month, dom;
  };
  // Day 0 is 1 January of year 0, itself a leap year: January takes days 0 to 30 and February
  // starts at 31, so day 59 is 29 February.
  const std::vector<Case> cases = {
      {719528, 1970, 1, 1},  {693961, 1900, 1, 1},  {3652424, 9999, 12, 31},
      {0, 0, 1, 1},          {59, 0, 2, 29},        {730544, 2000, 2, 29},
      {730545, 2000, 3, 1},  {736452, 2016, 5, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.day);
    DateTime dt;
    ASSERT_TRUE(dt.SetDayNumber(c.day));
    EXPECT_EQ(dt.Year(), c.year);
    EXPECT_EQ(dt.Month(), c.month);
    EXPECT_EQ(dt.Day(), c.dom);
    DateTime back;
    ASSERT_TRUE(back.SetDate(c.year, c.month, c.dom));
    EXPECT_EQ(back.DayNumber(), c.day);
  }
}

TEST(DateTimeTest, EveryDayRoundTripsThroughItsDate) {
  DateTime dt;
  // Lies below year 0, so the first day passes the check that years do not step back.
  int64_t previous_year = -1;
  for (int64_t day = 0; day <= DateTime::kMaxDay; day += 1) {
    ASSERT_TRUE(dt.SetDayNumber(day));
    DateTime back;
    ASSERT_TRUE(back.SetDate(dt.Year(), dt.Month(), dt.Day())) << day;
    ASSERT_EQ(back.DayNumber(), day);
    ASSERT_GE(dt.Year(), previous_year);
    previous_year = dt.Year();
  }
}

TEST(DateTimeTest, RefusesDaysAndDatesOutOfRange) {
  DateTime dt;
  EXPECT_EQ(dt.DayNumber(), DateTime::kEmptyDay);
  ASSERT_TRUE(dt.SetDayNumber(736452));
  // The low 32 bits of 2^40 are all zero, so narrowing before the range check would turn it into
  // the valid day 0. A refused value must also leave the stored day unchanged.
  for (int64_t bad : {int64_t{3652425}, int64_t{-1}, int64_t{1} << 40}) {
    EXPECT_FALSE(dt.SetDayNumber(bad)) << bad;
    EXPECT_EQ(dt.DayNumber(), 736452);
  }
  struct BadDate {
    int64_t y, m, d;
  };
  // 1900 divides by 100 but not by 400, so it has no 29 February, unlike 2000.
  for (const BadDate& b : std::vector<BadDate>{
           {2015, 2, 29}, {2016, 13, 1}, {2016, 0, 1}, {2016, 4, 31}, {10000, 1, 1}, {1900, 2, 29}}) {
    EXPECT_FALSE(dt.SetDate(b.y, b.m, b.d)) << b.y << "-" << b.m << "-" << b.d;
    EXPECT_EQ(dt.DayNumber(), 736452);
  }
  EXPECT_FALSE(dt.SetTimeOfDay(DateTime::kTicksPerDay));
  EXPECT_FALSE(dt.SetTimeOfDay(-1));
}

// Switches the process's time zone for one scope.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    // The old value is copied because setenv may invalidate the text getenv points to. An empty
    // optional means TZ was unset, which the destructor must tell apart from set but blank.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(DateTimeTest, LocalTimeFollowsTheZoneAndDaylightSaving) {
  // One second is 10000 ticks, so an hour is 3600 * 10000.
  constexpr int64_t kHour = 36000000;
  struct Case {
    const char* tz;
    time_t t;
    int64_t day;
    int64_t time_of_day;
  };
  // POSIX zone texts count hours west of Greenwich as positive. UTC+5 is therefore five hours
  // behind, and time 0 falls at 19:00 on the day before, 719527.
  const std::vector<Case> cases = {
      {"UTC", 0, 719528, 0},
      {"UTC-8", 0, 719528, 8 * kHour},
      {"UTC+5", 0, 719527, 19 * kHour},
      {"UTC+5", -1, 719527, 19 * kHour - 10000},
      // 2016-01-15 12:00 UTC is winter time, 2016-07-01 12:00 UTC summer time.
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1452859200, 736343, 13 * kHour},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1467374400, 736511, 14 * kHour},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " @" + std::to_string(c.t));
    ScopedTimeZone zone(c.tz);
    DateTime dt;
    dt.SetLocalTime(c.t);
    EXPECT_EQ(dt.DayNumber(), c.day);
    EXPECT_EQ(dt.TimeOfDay(), c.time_of_day);
  }
}

TEST(DateTimeTest, TimeAndDateTexts) {
  constexpr int64_t kHour = 36000000;
  struct Case {
    int64_t ticks;
    int format;
    const char* text;
  };
  // Format 0 adds the four-digit fraction only when it is not zero; 1 stops at seconds and 2 at
  // minutes, dropping the rest without rounding.
  const std::vector<Case> cases = {
      {8 * kHour, 2, "08:00"},
      {8 * kHour, 1, "08:00:00"},
      {8 * kHour, 0, "08:00:00"},
      {8 * kHour + 1234, 0, "08:00:00.1234"},
      {8 * kHour + 1234, 1, "08:00:00"},
      {8 * kHour + 1234, 2, "08:00"},
      {DateTime::kTicksPerDay - 1, 0, "23:59:59.9999"},
      {14 * kHour + 27 * 600000 + 5 * 10000 + 7, 3, "14:27:05.0007"},
  };
  DateTime dt;
  ASSERT_TRUE(dt.SetDayNumber(DateTime::kUnixEpochDay));
  for (const Case& c : cases) {
    ASSERT_TRUE(dt.SetTimeOfDay(c.ticks));
    EXPECT_EQ(dt.TimeString(c.format), c.text) << c.ticks << " format " << c.format;
  }
  EXPECT_EQ(dt.DateString("-"), "1970-01-01");
  EXPECT_EQ(dt.DateString(""), "19700101");
  ASSERT_TRUE(dt.SetDate(2016, 5, 3));
  ASSERT_TRUE(dt.SetTimeOfDay(14 * kHour + 27 * 600000));
  EXPECT_EQ(dt.ToString(2, "/"), "2016/05/03 14:27");
}

TEST(RandomTest, ClockSeededGeneratorRepeatsForTheSameSeed) {
  auto draw = [](int seed) {
    EXPECT_TRUE(InitRandom(seed));
    std::vector<unsigned char> bytes(16);
    EXPECT_TRUE(CreateRandomData(bytes.data(), bytes.size()));
    return bytes;
  };
  EXPECT_EQ(draw(1234), draw(1234));
  EXPECT_NE(draw(1234), draw(4321));
}

TEST(RandomTest, FailedSeedingIsLogged) {
  std::vector<std::string> console;
  LogSeams seams;
  seams.console = [&console](std::string_view line) { console.emplace_back(line); };
  SetLogSeams(std::move(seams));
  const bool ok = InitRandom(nullptr, 0);
  // Restored before the checks, because the installed seam holds a reference to the local console
  // vector.
  SetLogSeams({});
  EXPECT_FALSE(ok);
  EXPECT_THAT(console, ::testing::ElementsAre("*E*:Failed to init random generator!\n"));
}

TEST(RandomTest, SecureBytesComeFromTheKernelAndDiffer) {
  std::vector<unsigned char> a(32), b(32);
  SecureRandomBytes(a.data(), a.size());
  SecureRandomBytes(b.data(), b.size());
  EXPECT_NE(a, b);
  EXPECT_NE(a, std::vector<unsigned char>(32, 0));
  std::set<uint32_t> values;
  for (int i = 0; i < 16; ++i) values.insert(SecureRandom32());
  EXPECT_GT(values.size(), 1u);
}

TEST(UuidTest, TextsHaveTheStandardShapeAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string id = CreateUuidString();
    ASSERT_EQ(id.size(), 36u) << id;
    for (size_t pos = 0; pos < id.size(); ++pos) {
      if (pos == 8 || pos == 13 || pos == 18 || pos == 23) {
        ASSERT_EQ(id[pos], '-') << id;
      } else {
        ASSERT_TRUE(std::isxdigit(static_cast<unsigned char>(id[pos]))) << id;
      }
    }
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(SprintfnTest, AlwaysTerminatesAndReportsTheKeptLength) {
  struct Case {
    size_t n;
    const char* arg;
    int result;
    const char* kept;
  };
  // The text needs five characters and a terminator. With n = 5 only "<abc" fits, and the result
  // is the 4 characters kept, where snprintf would report 5.
  const std::vector<Case> cases = {
      {16, "abc", 5, "<abc>"},
      {6, "abc", 5, "<abc>"},
      {5, "abc", 4, "<abc"},
      {1, "abc", 0, ""},
  };
  for (const Case& c : cases) {
    char buf[16];
    // Filled with a non-zero byte so that a missing terminator shows up in the string comparison.
    std::memset(buf, 'x', sizeof(buf));
    EXPECT_EQ(sprintfn(buf, c.n, "<%s>", c.arg), c.result) << c.n;
    EXPECT_STREQ(buf, c.kept) << c.n;
  }
  EXPECT_EQ(sprintfn(nullptr, 0, "%d", 1), 0);
}

}  // namespace
}  // namespace duv
