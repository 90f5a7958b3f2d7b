/*
 * Checks the conversions between dates, the server's millisecond strings and formatted text, and
 * the moves to day and month boundaries. The calendar checks start from one Saturday in February
 * of a leap year.
 */
#include "app/baselib/NSDateAddition.h"

#include <gtest/gtest.h>

#include "tests/support/pinned_zone_test.h"

using namespace std::chrono_literals;

namespace {

class NSDateAdditionTest : public PinnedZoneTest {
 protected:
  // The parsed result is dereferenced without a check, so the text must match the format exactly.
  static platform::Date at(const char* text) { return *platform::parseDate(text, "yyyy-MM-dd HH:mm:ss"); }
};

TEST_F(NSDateAdditionTest, ServerTimeStampsDropFractionsOfSecondsOnlyWhenWriting) {
  // Writing cuts down to the whole second but keeps milliseconds as the unit: 1900 becomes "1000",
  // not "2000". Reading keeps 1500 as it is.
  EXPECT_EQ(NSDateAddition::convertToServerInterval(platform::Date(1900ms)), "1000");
  EXPECT_EQ(NSDateAddition::dateWithServerInterval("1500"), platform::Date(1500ms));
  EXPECT_EQ(NSDateAddition::dateWithServerInterval("x"), std::nullopt);
  EXPECT_EQ(NSDateAddition::dateWithServerIntervalInNumber(1500.7), platform::Date(1500ms));
  EXPECT_EQ(NSDateAddition::convertToServerInterval(platform::Date(1700000000123ms)), "1700000000000");
}

TEST_F(NSDateAdditionTest, DayAndMonthBoundariesInTheLocalCalendar) {
  const auto d = at("2024-02-10 15:20:30");
  EXPECT_EQ(NSDateAddition::cc_dateByMovingToBeginningOfDay(d), at("2024-02-10 00:00:00"));
  // The end of a day is its last whole second, not the next midnight.
  EXPECT_EQ(NSDateAddition::cc_dateByMovingToEndOfDay(d), at("2024-02-10 23:59:59"));
  EXPECT_EQ(NSDateAddition::cc_dateByMovingToFirstDayOfTheMonth(d), at("2024-02-01 00:00:00"));
  EXPECT_EQ(NSDateAddition::cc_dateByMovingToFirstDayOfThePreviousMonth(d), at("2024-01-01 00:00:00"));
  EXPECT_EQ(NSDateAddition::cc_dateByMovingToFirstDayOfTheFollowingMonth(d), at("2024-03-01 00:00:00"));
  EXPECT_EQ(NSDateAddition::cc_numberOfDaysInMonth(d), 29);
  EXPECT_EQ(NSDateAddition::cc_weekday(d), 7);  // a Saturday, counted from Sunday
  EXPECT_EQ(NSDateAddition::convertDateToStringWithFormat(d, "yyyy年MM月dd日"), "2024年02月10日");
  // Month 13 is refused rather than carried over into the next year.
  EXPECT_EQ(NSDateAddition::convertStringToDate("2024-13-01", "yyyy-MM-dd"), std::nullopt);
}

}  // namespace
