/*
 * Checks date texts, calendar arithmetic and the limits of Date, mostly in a time zone pinned by
 * the fixture. Expected dates are built with std::chrono from wall-clock fields, independently of
 * the formatter and calendar under test. Formatters are also used in turn and from several
 * threads, to show that reused formats keep pattern, zone and locale apart. The test that changes
 * the default zone sets it back before its later checks, which rely on it.
 */
#include "platform/foundation/date_format.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "tests/support/pinned_zone_test.h"

using platform::Calendar;
using platform::Date;
using platform::DateFormatter;

namespace {

class DateFormatTest : public PinnedZoneTest {
 protected:
  // Wall-clock time in the pinned zone (UTC+8, no daylight saving).
  static Date shanghai(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    using namespace std::chrono;
    // Taking off 8 hours turns local time into UTC and may go below zero: midnight on 5 March
    // becomes 16:00 UTC on 4 March.
    return sys_days(year(y) / mo / d) + hours(h - 8) + minutes(mi) + seconds(s);
  }
};

TEST_F(DateFormatTest, PatternsFormatAndParseBack) {
  struct Case {
    std::string pattern;
    Date date;
    std::string text;
  };
  const Date tuesday = shanghai(2024, 3, 5, 10, 0, 7);
  // Each text is also parsed back, so a field the pattern lacks must come back at its default:
  // HH:mm gives 10:00 on 1 January 1970, and yyyy-MM-dd gives midnight. That is why the dates
  // differ in precision from row to row.
  const std::vector<Case> cases = {
      {"yyyy-MM-dd HH:mm:ss", tuesday, "2024-03-05 10:00:07"},
      {"yyyy-MM-dd", shanghai(2024, 3, 5), "2024-03-05"},
      {"HH:mm", shanghai(1970, 1, 1, 10, 0), "10:00"},
      {"yyyy年MM月dd日 EEE", shanghai(2024, 3, 5), "2024年03月05日 周二"},
      {"yyyy年MM月dd日 EEEE HH:mm", shanghai(2024, 3, 5, 10, 0), "2024年03月05日 星期二 10:00"},
      {"yyyy-MM-dd HH:mm:ss", shanghai(2023, 12, 31, 23, 59, 59), "2023-12-31 23:59:59"},
  };
  for (const auto& c : cases) {
    DateFormatter f(c.pattern);
    EXPECT_EQ(f.format(c.date), c.text) << c.pattern;
    EXPECT_EQ(f.parse(c.text), c.date) << c.pattern;
  }
}

TEST_F(DateFormatTest, TextsThatDoNotMatchThePatternGiveNothing) {
  DateFormatter f("yyyy-MM-dd HH:mm:ss");
  // Parsing is strict: month 13, 30 February and hour 25 are not rolled over, and the pattern must
  // account for the whole text, with no missing seconds and nothing trailing.
  for (const std::string bad : {"2024-13-01 00:00:00", "2024-03-05 10:00", "2024-02-30 00:00:00",
                                "2024-03-05 10:00:00 trailing", "2024-03-05 25:00:00", "garbage", ""}) {
    EXPECT_FALSE(f.parse(bad).has_value()) << bad;
  }
}

TEST_F(DateFormatTest, ExplicitZoneOverridesTheDefault) {
  const Date d = shanghai(2024, 3, 5, 10, 0);
  // 10:00 at UTC+8 is 02:00 UTC. New York is still on winter time, UTC-5, on this date, so the
  // same moment there falls on the evening before.
  EXPECT_EQ(DateFormatter("yyyy-MM-dd HH:mm", "UTC").format(d), "2024-03-05 02:00");
  EXPECT_EQ(DateFormatter("yyyy-MM-dd HH:mm", "America/New_York").format(d), "2024-03-04 21:00");
}

TEST_F(DateFormatTest, CalendarCountsCalendarDaysNotElapsedTime) {
  Calendar cal;
  struct Case {
    Date a, b;
    int days;
  };
  // Only the dates count: twenty minutes across midnight make 1 day, 47 hours from the 5th to the
  // 7th make 2, and one minute back over midnight makes -1.
  const std::vector<Case> cases = {
      {shanghai(2024, 3, 5, 10), shanghai(2024, 3, 5, 11, 30), 0},
      {shanghai(2024, 3, 4, 23, 50), shanghai(2024, 3, 5, 0, 10), 1},
      {shanghai(2024, 3, 5, 9), shanghai(2024, 3, 7, 8), 2},
      {shanghai(2024, 3, 5), shanghai(2024, 3, 10), 5},
      {shanghai(2024, 3, 5), shanghai(2024, 3, 4, 23, 59), -1},
      {shanghai(2023, 12, 31), shanghai(2024, 1, 1), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(cal.daysBetween(c.a, c.b), c.days);
  // Minutes are counted the same way, by the clock: these times are one second apart but lie in
  // neighbouring minutes.
  EXPECT_EQ(cal.minutesBetween(shanghai(2024, 3, 5, 10, 0, 59), shanghai(2024, 3, 5, 10, 1, 0)), 1);
}

TEST_F(DateFormatTest, CalendarArithmetic) {
  Calendar cal;
  const Date d = shanghai(2024, 1, 31, 15, 45, 12);
  EXPECT_EQ(cal.startOfDay(d), shanghai(2024, 1, 31));
  // The end of a day is its last whole second, not the midnight that follows.
  EXPECT_EQ(cal.endOfDay(d), shanghai(2024, 1, 31, 23, 59, 59));
  EXPECT_EQ(cal.startOfMonth(d), shanghai(2024, 1, 1));
  // When the target month is shorter, the day is cut to that month's last and the time of day
  // stays: 31 January gives 29 February in a leap year, and two months back gives 30 November.
  EXPECT_EQ(cal.addMonths(d, 1), shanghai(2024, 2, 29, 15, 45, 12));
  EXPECT_EQ(cal.addMonths(d, -2), shanghai(2023, 11, 30, 15, 45, 12));
  EXPECT_EQ(cal.addDays(d, 1), shanghai(2024, 2, 1, 15, 45, 12));
  EXPECT_EQ(cal.daysInMonth(shanghai(2024, 2, 10)), 29);
  EXPECT_EQ(cal.daysInMonth(shanghai(2023, 2, 10)), 28);
  const auto c = cal.components(shanghai(2024, 3, 5, 10, 20, 30));
  // Weekdays count from Sunday as 1, so this Tuesday is 3.
  EXPECT_EQ(std::vector<int>({c.year, c.month, c.day, c.hour, c.minute, c.second, c.weekday}),
            std::vector<int>({2024, 3, 5, 10, 20, 30, 3}));
  EXPECT_EQ(cal.weekdayOrdinal(shanghai(2024, 3, 3)), 1);  // Sunday
  // date() rolls fields over, so month 13 becomes January of the next year; exactDate, tested
  // below, refuses fields that name no real day.
  EXPECT_EQ(cal.date({2024, 13, 1}), shanghai(2025, 1, 1));
}

// A Date counts nanoseconds in 64 bits, so it holds only about 292 years each side of 1970;
// a count of milliseconds (what the calendar and the date texts work in) beyond that is
// refused rather than wrapped round into another year.
TEST_F(DateFormatTest, MillisecondsADateCannotHoldAreRefusedAtBothEnds) {
  using std::chrono::milliseconds;
  const auto ms = [](const std::optional<Date>& d) {
    return d ? std::optional<long long>(std::chrono::duration_cast<milliseconds>(d->time_since_epoch()).count())
             : std::nullopt;
  };
  struct Case {
    double ms;
    std::optional<long long> held;
  };
  // The largest 64-bit count, 9223372036854775807 ns, is 9223372036854.775807 ms, so ...854 is the
  // last whole millisecond that fits. The input is rounded first: .4 goes back to ...854 and is
  // held, .5 goes on to ...855 and is refused.
  const Case cases[] = {
      {9223372036854.0, 9223372036854},  // 2262-04-11 23:47:16.854 UTC, the last held
      {9223372036854.4, 9223372036854},
      {9223372036854.5, std::nullopt},  // rounds to the first past it
      {9223372036855.0, std::nullopt},
      {-9223372036854.0, -9223372036854},  // 1677-09-21 00:12:43.146 UTC, the first held
      {-9223372036854.4, -9223372036854},
      {-9223372036854.5, std::nullopt},
      {-9223372036855.0, std::nullopt},
      {1e300, std::nullopt},
      {-1e300, std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {0.0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ms(platform::dateFromMilliseconds(c.ms)), c.held) << std::fixed << c.ms;
  EXPECT_EQ(platform::dateFromMilliseconds(9223372036854.0), platform::kLatestDate);
  EXPECT_EQ(platform::dateFromMilliseconds(-9223372036854.0), platform::kEarliestDate);

  // Fields past the ends name a time the calendar has but a Date cannot hold.
  const Calendar utc("UTC");
  // beyond tells the two kinds of refusal apart: true for a real time outside the range of Date,
  // false for fields that name no time at all.
  struct Exact {
    Calendar::Components fields;
    std::optional<Date> date;
    bool beyond;
  };
  // 9223372036 whole seconds fit on either side of 1970 and one more does not, so neighbouring
  // seconds get different answers. 30 February 2300 is not beyond, because the missing day decides
  // before the year does.
  const Exact exact[] = {
      {{2262, 4, 11, 23, 47, 16}, Date(std::chrono::seconds(9223372036)), false},
      {{2262, 4, 11, 23, 47, 17}, std::nullopt, true},
      {{1677, 9, 21, 0, 12, 44}, Date(std::chrono::seconds(-9223372036)), false},
      {{1677, 9, 21, 0, 12, 43}, std::nullopt, true},
      {{2300, 3, 2, 9, 5, 0}, std::nullopt, true},
      {{1600, 1, 1, 0, 0, 0}, std::nullopt, true},
      {{2024, 2, 29, 0, 0, 0}, Date(std::chrono::sys_days(std::chrono::year(2024) / 2 / 29)), false},
      {{2024, 2, 30, 0, 0, 0}, std::nullopt, false},  // no such day, whichever the year
      {{2300, 2, 30, 0, 0, 0}, std::nullopt, false},
      {{2024, 3, 5, 24, 0, 0}, std::nullopt, false},
  };
  for (const auto& e : exact) {
    SCOPED_TRACE(std::to_string(e.fields.year) + "-" + std::to_string(e.fields.month) + "-" + std::to_string(e.fields.day));
    // Starting from the opposite of the expected value makes the check fail unless exactDate
    // writes the flag in both cases.
    bool beyond = !e.beyond;
    EXPECT_EQ(utc.exactDate(e.fields, &beyond), e.date);
    EXPECT_EQ(beyond, e.beyond);
  }

  // Rolling fields over, calendar arithmetic and texts stop at the ends or give nothing.
  EXPECT_EQ(utc.date({2300, 3, 2, 9, 5, 0}), platform::kLatestDate);
  // Where exactDate gives nothing, date() stops at the nearer end of the range.
  EXPECT_EQ(utc.date({1600, 1, 1, 0, 0, 0}), platform::kEarliestDate);
  EXPECT_EQ(utc.addDays(platform::kLatestDate, 1), platform::kLatestDate);
  EXPECT_EQ(utc.addMonths(platform::kEarliestDate, -1), platform::kEarliestDate);
  // A text past the range is refused, not moved to the latest date, so a parsed value is the time
  // the text names.
  EXPECT_FALSE(DateFormatter("yyyy-MM-dd HH:mm:ss", "UTC").parse("2300-03-02 09:05:00").has_value());
  EXPECT_EQ(DateFormatter("yyyy-MM-dd HH:mm:ss", "UTC").parse("2262-04-11 23:47:16"),
            Date(std::chrono::seconds(9223372036)));
}

// Formats are built once per thread and reused: each use must still see its own pattern,
// zone and locale, and a refused text must not spoil the next parse.
TEST_F(DateFormatTest, FormattersAskedInTurnKeepTheirOwnPatternZoneAndLocale) {
  const Date d = shanghai(2024, 3, 5, 10, 0);
  struct Case {
    std::string pattern, zone, locale, text;
  };
  const std::vector<Case> cases = {
      {"yyyy-MM-dd HH:mm", "", "", "2024-03-05 10:00"},
      {"yyyy-MM-dd HH:mm", "UTC", "", "2024-03-05 02:00"},
      {"yyyy-MM-dd HH:mm", "America/New_York", "", "2024-03-04 21:00"},
      {"EEEE", "", "", "星期二"},
      {"EEEE", "", "en_US", "Tuesday"},
      {"EEEE HH:mm", "UTC", "en_US", "Tuesday 02:00"},
  };
  // The second round meets patterns already used in the first, so a format kept under too little
  // of its pattern, zone and locale would give another row's text.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      const DateFormatter f(c.pattern, c.zone, c.locale);
      EXPECT_EQ(f.format(d), c.text) << c.pattern << " " << c.zone << " " << c.locale;
      // A weekday name does not say which date is meant, so only the patterns with a full date are
      // parsed back.
      if (c.pattern.find("EEEE") == std::string::npos) {
        EXPECT_EQ(f.parse(c.text), d) << c.text;
      }
    }
  }
  // The default zone of the moment counts, whatever was formatted before in another one.
  platform::setDefaultTimeZone("UTC");
  // A formatter without a zone of its own follows the changed default, although this pattern was
  // used above under the earlier one.
  EXPECT_EQ(DateFormatter("yyyy-MM-dd HH:mm").format(d), "2024-03-05 02:00");
  platform::setDefaultTimeZone("Asia/Shanghai");
  EXPECT_EQ(DateFormatter("yyyy-MM-dd HH:mm").format(d), "2024-03-05 10:00");

  // One formatter takes refused and accepted texts in turn, so anything left behind by a failed
  // parse would show in the next call.
  const DateFormatter server("yyyy-MM-dd HH:mm:ss");
  EXPECT_FALSE(server.parse("2024-03-05 10:00").has_value());
  EXPECT_EQ(server.parse("2024-03-05 10:00:00"), d);
  EXPECT_FALSE(server.parse("2024-03-05 10:00:00 trailing").has_value());
  EXPECT_EQ(server.format(d), "2024-03-05 10:00:00");
}

// Threads keep formats of their own: formatting at once from several never mixes them up.
TEST_F(DateFormatTest, ThreadsFormatAtTheSameTime) {
  const Date d = shanghai(2024, 3, 5, 10, 0);
  // A pattern no other test uses: the threads build its formats themselves.
  const std::vector<std::pair<std::string, std::string>> zones = {
      {"UTC", "2024/03/05 02:00"}, {"Asia/Shanghai", "2024/03/05 10:00"}, {"America/New_York", "2024/03/04 21:00"}};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    // t is captured by value because the loop changes it while the thread runs; the rest is shared
    // by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // The threads start on different zones and move to the next at each step: thread 1 takes
        // zones 1, 2, 0 and so on, so each keeps switching formats.
        const auto& [zone, text] = zones[static_cast<std::size_t>((t + i) % 3)];
        if (DateFormatter("yyyy/MM/dd HH:mm", zone).format(d) != text) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
