/*
 * Checks the date texts shown for meetings, the strict parsing of server times and the wording of
 * durations. Day and hour texts depend on the time zone, so the tests share a base class that pins
 * it.
 */
#include "app/infra/NSDateTCDateFormat.h"

#include <gtest/gtest.h>

#include "tests/support/pinned_zone_test.h"

namespace {

class DateTextTest : public PinnedZoneTest {
 protected:
  // Dereferences the parsed result unchecked, so pass complete, valid texts here.
  static platform::Date at(const char* text) { return *NSDateTCDateFormat::strDateToDate(text); }
};

TEST_F(DateTextTest, MeetingTimeLineNamesTheCalendarDaysToTheEnd) {
  struct Case {
    const char* start;
    const char* end;
    std::string line;
  };
  // Days are counted by the calendar, not in spans of 24 hours: 23:50 to 00:10 is twenty minutes
  // but already 明天. Two days give 后天, more give a number, and an end before the start gets no day
  // word.
  const std::vector<Case> cases = {
      {"2024-03-05 10:00:00", "2024-03-05 11:30:00", "2024年03月05日 周二(10:00-11:30)"},
      {"2024-03-05 23:50:00", "2024-03-06 00:10:00", "2024年03月05日 周二(23:50-明天00:10)"},
      {"2024-03-05 10:00:00", "2024-03-07 09:00:00", "2024年03月05日 周二(10:00-后天09:00)"},
      {"2024-03-05 10:00:00", "2024-03-10 09:00:00", "2024年03月05日 周二(10:00-5天后09:00)"},
      {"2024-03-05 10:00:00", "2024-03-04 09:00:00", "2024年03月05日 周二(10:00-09:00)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NSDateTCDateFormat::formatMeetingInfoTimeWithStartTimeEndTime(at(c.start), at(c.end)), c.line)
        << c.start << " " << c.end;
  }
}

TEST_F(DateTextTest, ServerTextsParseStrictlyAndFormatBack) {
  const std::vector<std::pair<const char*, std::optional<std::string>>> hhmm = {
      {"2024-03-05 08:07:00", "08:07"}, {"2024-13-01 00:00:00", std::nullopt}, {"2024-03-05 08:07", std::nullopt},
      {"", std::nullopt}};
  for (const auto& [text, out] : hhmm) EXPECT_EQ(NSDateTCDateFormat::strDateToHHmm(text), out) << text;
  EXPECT_EQ(NSDateTCDateFormat::simpleDateFormat(at("2024-03-05 08:07:09")), "2024-03-05 08:07:09");
  EXPECT_EQ(NSDateTCDateFormat::superSimpleDateFormat(at("2024-03-05 08:07:09")), "2024-03-05");
  // Just 61 seconds apart, yet the result is 2, the distance between minutes 07 and 09.
  EXPECT_EQ(NSDateTCDateFormat::minutesBetweenDateAndDate(at("2024-03-05 08:07:59"), at("2024-03-05 08:09:00")), 2);
}

TEST_F(DateTextTest, DurationsRoundToWholeSecondsThenHoursAndMinutes) {
  // Rounding comes first: 59.6 becomes 60 seconds and so one minute, while 3599.4 stays below the
  // hour. Hours don't turn into days, and -30 gives zeros.
  const std::vector<std::pair<double, std::string>> cases = {
      {5400, "1小时30分钟"}, {90000, "25小时0分钟"}, {59.6, "0小时1分钟"},
      {3599.4, "0小时59分钟"}, {-30, "0小时0分钟"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(NSDateTCDateFormat::formatTimeInterval(seconds), text) << seconds;
}

}  // namespace
