#include "platform/foundation/date_format.h"

#include <gtest/gtest.h>

#include <atomic>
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
  for (const std::string bad : {"2024-13-01 00:00:00", "2024-03-05 10:00", "2024-02-30 00:00:00",
                                "2024-03-05 10:00:00 trailing", "2024-03-05 25:00:00", "garbage", ""}) {
    EXPECT_FALSE(f.parse(bad).has_value()) << bad;
  }
}

TEST_F(DateFormatTest, ExplicitZoneOverridesTheDefault) {
  const Date d = shanghai(2024, 3, 5, 10, 0);
  EXPECT_EQ(DateFormatter("yyyy-MM-dd HH:mm", "UTC").format(d), "2024-03-05 02:00");
  EXPECT_EQ(DateFormatter("yyyy-MM-dd HH:mm", "America/New_York").format(d), "2024-03-04 21:00");
}

TEST_F(DateFormatTest, CalendarCountsCalendarDaysNotElapsedTime) {
  Calendar cal;
  struct Case {
    Date a, b;
    int days;
  };
  const std::vector<Case> cases = {
      {shanghai(2024, 3, 5, 10), shanghai(2024, 3, 5, 11, 30), 0},
      {shanghai(2024, 3, 4, 23, 50), shanghai(2024, 3, 5, 0, 10), 1},
      {shanghai(2024, 3, 5, 9), shanghai(2024, 3, 7, 8), 2},
      {shanghai(2024, 3, 5), shanghai(2024, 3, 10), 5},
      {shanghai(2024, 3, 5), shanghai(2024, 3, 4, 23, 59), -1},
      {shanghai(2023, 12, 31), shanghai(2024, 1, 1), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(cal.daysBetween(c.a, c.b), c.days);
  EXPECT_EQ(cal.minutesBetween(shanghai(2024, 3, 5, 10, 0, 59), shanghai(2024, 3, 5, 10, 1, 0)), 1);
}

TEST_F(DateFormatTest, CalendarArithmetic) {
  Calendar cal;
  const Date d = shanghai(2024, 1, 31, 15, 45, 12);
  EXPECT_EQ(cal.startOfDay(d), shanghai(2024, 1, 31));
  EXPECT_EQ(cal.endOfDay(d), shanghai(2024, 1, 31, 23, 59, 59));
  EXPECT_EQ(cal.startOfMonth(d), shanghai(2024, 1, 1));
  EXPECT_EQ(cal.addMonths(d, 1), shanghai(2024, 2, 29, 15, 45, 12));
  EXPECT_EQ(cal.addMonths(d, -2), shanghai(2023, 11, 30, 15, 45, 12));
  EXPECT_EQ(cal.addDays(d, 1), shanghai(2024, 2, 1, 15, 45, 12));
  EXPECT_EQ(cal.daysInMonth(shanghai(2024, 2, 10)), 29);
  EXPECT_EQ(cal.daysInMonth(shanghai(2023, 2, 10)), 28);
  const auto c = cal.components(shanghai(2024, 3, 5, 10, 20, 30));
  EXPECT_EQ(std::vector<int>({c.year, c.month, c.day, c.hour, c.minute, c.second, c.weekday}),
            std::vector<int>({2024, 3, 5, 10, 20, 30, 3}));
  EXPECT_EQ(cal.weekdayOrdinal(shanghai(2024, 3, 3)), 1);  // Sunday
  EXPECT_EQ(cal.date({2024, 13, 1}), shanghai(2025, 1, 1));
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
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      const DateFormatter f(c.pattern, c.zone, c.locale);
      EXPECT_EQ(f.format(d), c.text) << c.pattern << " " << c.zone << " " << c.locale;
      if (c.pattern.find("EEEE") == std::string::npos) {
        EXPECT_EQ(f.parse(c.text), d) << c.text;
      }
    }
  }
  // The default zone of the moment counts, whatever was formatted before in another one.
  platform::setDefaultTimeZone("UTC");
  EXPECT_EQ(DateFormatter("yyyy-MM-dd HH:mm").format(d), "2024-03-05 02:00");
  platform::setDefaultTimeZone("Asia/Shanghai");
  EXPECT_EQ(DateFormatter("yyyy-MM-dd HH:mm").format(d), "2024-03-05 10:00");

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
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const auto& [zone, text] = zones[static_cast<std::size_t>((t + i) % 3)];
        if (DateFormatter("yyyy/MM/dd HH:mm", zone).format(d) != text) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
