#include "platform/ui/date_picker.h"

#include <sstream>

#include "platform/foundation/current_date.h"
#include "platform/foundation/date_format.h"
#include "platform/ui/console.h"
#include "platform/ui/renderer.h"
#include "platform/ui/view_controller.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/pixels.h"

namespace platform::testing {
namespace {

Date pickerTime(const std::string& text) { return *parseDate(text, "yyyy-MM-dd HH:mm:ss"); }

// A picker on a plain screen, in a pinned zone, locale and "now" (Thursday 24 December 2026,
// 10:07:30), counting the "value changed" it sends.
class DatePickerTest : public UiTest {
 protected:
  const Rect kFrame{0, 100, 320, 216};

  void SetUp() override {
    UiTest::SetUp();
    setDefaultTimeZone("Asia/Shanghai");
    setDefaultLocale("zh_CN");
    setCurrentDate(pickerTime("2026-12-24 10:07:30"));
    screen = std::make_shared<ViewController>();
    window->setRootViewController(screen);
    picker = std::make_shared<DatePicker>();
    picker->setFrame(kFrame);
    picker->setBackgroundColor(Color::whiteColor());
    picker->addTargetActionForControlEvents([this](Control&) { ++changes; }, ControlEvent::ValueChanged);
    screen->view()->addSubview(picker);
  }
  void TearDown() override {
    setCurrentDate(std::nullopt);
    setDefaultTimeZone("");
    setDefaultLocale("");
    UiTest::TearDown();
  }
  // A tap on wheel `column` (its middle), `rows` rows below the band (negative: above).
  void tapWheel(double x, int rows) {
    ASSERT_TRUE(driver.tapAt({kFrame.minX() + x, kFrame.midY() + rows * DatePicker::kRowHeight}));
  }

  std::shared_ptr<ViewController> screen;
  std::shared_ptr<DatePicker> picker;
  int changes = 0;
};

// x of the middle of each wheel at 320 points: day | hour | minute, and hours | minutes.
constexpr double kDayX = 80, kHourX = 200, kMinuteX = 280;
constexpr double kHoursX = 80, kMinutesX = 240;

TEST_F(DatePickerTest, ATapAboveOrBelowTheBandTurnsThatWheelToTheRowTapped) {
  struct Case {
    const char* from;
    double x;
    int rows;
    const char* shown;
  };
  const Case cases[] = {
      {"2026-12-24 15:30:00", kDayX, 1, "2026-12-25 15:30"},
      {"2026-12-24 15:30:00", kDayX, -2, "2026-12-22 15:30"},
      {"2026-12-31 15:30:00", kDayX, 1, "2027-01-01 15:30"},  // the day wheel runs on into the next year
      {"2026-12-24 15:30:00", kHourX, 1, "2026-12-24 16:30"},
      {"2026-12-24 23:30:00", kHourX, 1, "2026-12-24 00:30"},  // hours loop; the day stays
      {"2026-12-24 15:30:00", kMinuteX, -1, "2026-12-24 15:29"},
      {"2026-12-24 15:30:00", kMinuteX, 3, "2026-12-24 15:33"},
      {"2026-12-24 15:59:00", kMinuteX, 1, "2026-12-24 15:00"},  // minutes loop; the hour stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " x " + std::to_string(c.x) + " rows " + std::to_string(c.rows));
    picker->setDate(pickerTime(c.from));
    changes = 0;
    tapWheel(c.x, c.rows);
    EXPECT_EQ(picker->displayText(), c.shown);
    EXPECT_EQ(changes, 1);
  }
  // The band's own row is the value already chosen.
  picker->setDate(pickerTime("2026-12-24 15:30:00"));
  changes = 0;
  tapWheel(kHourX, 0);
  EXPECT_EQ(picker->displayText(), "2026-12-24 15:30");
  EXPECT_EQ(changes, 0);
}

TEST_F(DatePickerTest, ADragTurnsTheWheelUnderTheFingerByTheRowsDragged) {
  picker->setDate(pickerTime("2026-12-24 15:30:00"));
  const double middle = kFrame.height() / 2;
  // Up two rows: later minutes come into the band.
  ASSERT_TRUE(driver.pan(picker, {kMinuteX, middle + 2 * DatePicker::kRowHeight}, {kMinuteX, middle}));
  EXPECT_EQ(picker->displayText(), "2026-12-24 15:32");
  // Down one row on the hour wheel, ending over the minutes: the wheel first touched turns.
  ASSERT_TRUE(driver.pan(picker, {kHourX, middle}, {kMinuteX, middle + DatePicker::kRowHeight}));
  EXPECT_EQ(picker->displayText(), "2026-12-24 14:32");
  EXPECT_EQ(changes, 2);
}

TEST_F(DatePickerTest, CountDownWheelsTurnHoursAndMinutesInStepsOfTheInterval) {
  picker->setMode(DatePickerMode::CountDownTimer);
  picker->setMinuteInterval(5);
  picker->setCountDownDuration(3600);
  EXPECT_EQ(picker->displayText(), "1:00");
  EXPECT_EQ(picker->wheelTitle(0, 0), "1 小时");
  EXPECT_EQ(picker->wheelTitle(1, 1), "5 分钟");
  tapWheel(kMinutesX, 1);
  EXPECT_DOUBLE_EQ(picker->countDownDuration(), 65 * 60);
  tapWheel(kHoursX, -1);
  EXPECT_EQ(picker->displayText(), "0:05");
  EXPECT_EQ(changes, 2);
  // The wheels offer no zero length: they spring back to the first step.
  tapWheel(kMinutesX, -1);
  EXPECT_EQ(picker->displayText(), "0:05");
  EXPECT_EQ(changes, 2);
  tapWheel(kMinutesX, -2);  // 55 minutes: the minute wheel loops
  EXPECT_EQ(picker->displayText(), "0:55");
}

TEST_F(DatePickerTest, OnlyAPersonsChoiceOfANewValueSendsValueChanged) {
  picker->setDate(pickerTime("2026-12-25 09:00:00"));
  picker->setDateAnimated(pickerTime("2026-12-26 09:00:00"), true);
  picker->setMinimumDate(pickerTime("2026-12-27 00:00:00"));  // moves the date, in code
  picker->setCountDownDuration(600);
  picker->setMinuteInterval(5);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(picker->date(), pickerTime("2026-12-27 00:00:00"));

  picker->chooseDate(pickerTime("2026-12-28 10:00:00"));
  EXPECT_EQ(changes, 1);
  picker->chooseDate(pickerTime("2026-12-28 10:00:00"));  // the same value again
  EXPECT_EQ(changes, 1);
  std::string refusal;
  EXPECT_TRUE(picker->typeValue("2026-12-28 10:00", refusal));  // taken, but nothing changed
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(picker->typeValue("2026-12-28 10:05", refusal));
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(picker->typeValue("soon", refusal));
  EXPECT_EQ(changes, 2);

  picker->setMode(DatePickerMode::CountDownTimer);
  picker->chooseCountDownDuration(900);
  EXPECT_EQ(changes, 3);
}

TEST_F(DatePickerTest, TypedTextTurnsTheWheelsToTheValueItNamesOrSaysWhatItTakes) {
  struct Case {
    DatePickerMode mode;
    int interval;
    const char* text;
    const char* shown;    // the value afterwards; empty when refused
    const char* refusal;  // a part of the reason when refused
  };
  using M = DatePickerMode;
  const Case cases[] = {
      {M::DateAndTime, 1, "2026-12-31 09:05", "2026-12-31 09:05", ""},
      {M::DateAndTime, 1, "2027-01-02T18:30", "2027-01-02 18:30", ""},
      {M::DateAndTime, 1, "今天 18:00", "2026-12-24 18:00", ""},
      {M::DateAndTime, 1, "7:45", "2027-01-05 07:45", ""},  // the day shown stays
      {M::DateAndTime, 5, "2026-12-31 09:05", "2026-12-31 09:05", ""},
      {M::Date, 1, "2027-02-28", "2027-02-28", ""},
      {M::Date, 1, "今天", "2026-12-24", ""},
      {M::Time, 1, "07:45", "07:45", ""},
      {M::CountDownTimer, 1, "1:30", "1:30", ""},
      {M::CountDownTimer, 1, "90", "1:30", ""},
      {M::CountDownTimer, 1, "23:59", "23:59", ""},
      {M::CountDownTimer, 15, "45", "0:45", ""},
      {M::DateAndTime, 1, "tomorrow", "", "this picker takes a date and time, as 2026-12-24 15:30 or 今天 15:30"},
      {M::DateAndTime, 1, "2027-02-30 10:00", "", "names no time on the calendar"},
      {M::DateAndTime, 1, "2026-12-24 24:00", "", "names no time on the calendar"},
      // Four digits reach past the years the clock counts: refused for that, not wrapped.
      // The clock ends at 2262-04-11 23:47:16 UTC (07:47 here) and begins at 1677-09-21
      // 00:12:43 UTC, when Shanghai kept its local mean time, 8:05:43 ahead.
      {M::DateAndTime, 1, "2300-03-02 09:05", "",
       "2300-03-02 09:05 is beyond the times this clock holds, 1677-09-21 08:19 to 2262-04-12 07:47"},
      {M::DateAndTime, 1, "1600-01-01 00:00", "",
       "1600-01-01 00:00 is beyond the times this clock holds, 1677-09-21 08:19 to 2262-04-12 07:47"},
      {M::Date, 1, "9999-12-31", "", "9999-12-31 is beyond the times this clock holds, 1677-09-21 08:19 to 2262-04-12 07:47"},
      {M::DateAndTime, 1, "2262-04-12 07:47", "2262-04-12 07:47", ""},
      {M::DateAndTime, 1, "2262-04-12 07:48", "", "2262-04-12 07:48 is beyond the times this clock holds"},
      {M::DateAndTime, 1, "1677-09-21 08:19", "1677-09-21 08:19", ""},
      {M::DateAndTime, 1, "1677-09-21 08:18", "", "1677-09-21 08:18 is beyond the times this clock holds"},
      {M::DateAndTime, 1, "2300-02-30 10:00", "", "names no time on the calendar"},
      {M::DateAndTime, 1, "1:30", "2027-01-05 01:30", ""},
      {M::DateAndTime, 5, "2026-12-24 15:32", "", "minutes go in steps of 5 here: :30 or :35"},
      {M::Date, 1, "2026-12-24 15:30", "", "this picker takes a date, as 2026-12-24 or 今天"},
      {M::Time, 1, "2026-12-24 15:30", "", "this picker takes a time, as 15:30"},
      {M::CountDownTimer, 1, "soon", "", "this picker takes a length in hours and minutes, as 1:30, or in minutes, as 90"},
      {M::CountDownTimer, 1, "1:75", "", "1:75 is not hours and minutes"},
      {M::CountDownTimer, 1, "0", "", "a length from 0:01 to 23:59 is offered here, not 0:00"},
      {M::CountDownTimer, 1, "24:00", "", "a length from 0:01 to 23:59 is offered here, not 24:00"},
      {M::CountDownTimer, 5, "23:59", "", "a length from 0:05 to 23:55 is offered here"},
      {M::CountDownTimer, 15, "1:20", "", "minutes go in steps of 15 here: 1:15 or 1:30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    picker->setMode(c.mode);
    picker->setMinuteInterval(c.interval);
    picker->setDate(pickerTime("2027-01-05 12:00:00"));
    picker->setCountDownDuration(3600);
    const std::string before = picker->displayText();
    changes = 0;
    std::string refusal;
    const bool taken = picker->typeValue(c.text, refusal);
    if (*c.shown) {
      EXPECT_TRUE(taken) << refusal;
      EXPECT_EQ(picker->displayText(), c.shown);
      EXPECT_EQ(changes, 1);
    } else {
      EXPECT_FALSE(taken);
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
      EXPECT_EQ(picker->displayText(), before);
      EXPECT_EQ(changes, 0);
    }
  }
}

TEST_F(DatePickerTest, AChoiceLandsOnTheIntervalWithoutSecondsAndWithinTheLimits) {
  picker->setMinuteInterval(15);
  picker->setDate(pickerTime("2026-12-24 15:37:20"));
  EXPECT_EQ(picker->date(), pickerTime("2026-12-24 15:37:20"));  // kept as set
  EXPECT_EQ(picker->displayText(), "2026-12-24 15:30");         // shown on the wheel's step
  EXPECT_EQ(picker->wheelTitle(2, 1), "45");
  tapWheel(kMinuteX, 1);
  EXPECT_EQ(picker->date(), pickerTime("2026-12-24 15:45:00"));
  picker->chooseDate(pickerTime("2026-12-24 16:08:45"));
  EXPECT_EQ(picker->date(), pickerTime("2026-12-24 16:00:00"));

  // The wheels spring back to the limits; what lies beyond them is refused when typed.
  picker->setMinuteInterval(1);
  picker->setMinimumDate(pickerTime("2026-12-24 09:00:00"));
  picker->setMaximumDate(pickerTime("2026-12-26 18:00:00"));
  picker->setDate(pickerTime("2026-12-26 12:00:00"));
  tapWheel(kDayX, 1);
  EXPECT_EQ(picker->date(), pickerTime("2026-12-26 18:00:00"));
  tapWheel(kDayX, -3);
  EXPECT_EQ(picker->date(), pickerTime("2026-12-24 09:00:00"));
  std::string refusal;
  EXPECT_FALSE(picker->typeValue("2026-12-27 08:00", refusal));
  EXPECT_NE(refusal.find("after the latest this picker offers, 2026-12-26 18:00"), std::string::npos) << refusal;
  EXPECT_FALSE(picker->typeValue("2026-12-24 08:59", refusal));
  EXPECT_NE(refusal.find("before the earliest this picker offers, 2026-12-24 09:00"), std::string::npos) << refusal;
  EXPECT_EQ(picker->outlineNotes(), "from=2026-12-24T09:00 to=2026-12-26T18:00");
  picker->setMaximumDate(std::nullopt);
  picker->setMinuteInterval(10);
  EXPECT_EQ(picker->outlineNotes(), "every=10min from=2026-12-24T09:00");

  picker->setMode(DatePickerMode::CountDownTimer);
  picker->setMinuteInterval(5);
  picker->chooseCountDownDuration(30 * 3600);
  EXPECT_EQ(picker->displayText(), "23:55");
}

TEST_F(DatePickerTest, TheConsoleTypesIntoTheNumberedPickerAndShowsItsValue) {
  picker->setMode(DatePickerMode::CountDownTimer);
  picker->setCountDownDuration(3600);
  std::istringstream in("type 1 1:30\ntype 1 soon\n");
  std::ostringstream out;
  Console console(in, out);
  EXPECT_EQ(console.run(), 1) << out.str();
  EXPECT_DOUBLE_EQ(picker->countDownDuration(), 5400);
  EXPECT_EQ(changes, 1);
  const std::string text = out.str();
  EXPECT_NE(text.find("DatePicker \"1:00\""), std::string::npos) << text;
  EXPECT_NE(text.find("DatePicker \"1:30\""), std::string::npos) << text;
  EXPECT_NE(text.find("! this picker takes a length in hours and minutes, as 1:30, or in minutes, as 90\n"),
            std::string::npos)
      << text;

  // A picker a finger cannot reach takes nothing.
  picker->setEnabled(false);
  std::string why;
  EXPECT_FALSE(driver.replaceText(picker, "2:00", &why));
  EXPECT_EQ(why, "DatePicker cannot be reached: it is disabled");
  EXPECT_DOUBLE_EQ(picker->countDownDuration(), 5400);
}

// The console's drag turns a wheel by the rows dragged: the finger goes down in the band of
// the wheel named (1 the leftmost) and moves up for later rows, down for earlier ones.
TEST_F(DatePickerTest, TheConsoleDragsAWheelByRows) {
  picker->setDate(pickerTime("2026-12-24 15:30:00"));
  std::istringstream in(
      "drag 1 wheel 1 1\n"
      "drag 1 wheel 2 -3\n"
      "drag 1 wheel 3 25\n"
      "drag 1 wheel 4 1\n"
      "drag 1 wheel 3 0.5\n"
      "drag 1 wheel 0 1\n");
  std::ostringstream out;
  Console console(in, out);
  EXPECT_EQ(console.run(), 3) << out.str();
  EXPECT_EQ(picker->displayText(), "2026-12-25 12:55");
  EXPECT_EQ(changes, 3);
  const std::string text = out.str();
  for (const char* shown : {"DatePicker \"2026-12-25 15:30\"", "DatePicker \"2026-12-25 12:30\"",
                            "DatePicker \"2026-12-25 12:55\""}) {
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  }
  const std::string refused = "! a wheel from 1 to 3 of this date picker, and whole rows\n";
  std::size_t times = 0;
  for (auto at = text.find(refused); at != std::string::npos; at = text.find(refused, at + 1)) ++times;
  EXPECT_EQ(times, 3u) << text;

  // A count-down's wheels are hours and minutes.
  picker->setMode(DatePickerMode::CountDownTimer);
  picker->setCountDownDuration(3600);
  std::istringstream length("drag 1 wheel 1 2\ndrag 1 wheel 2 -15\n");
  Console again(length, out);
  EXPECT_EQ(again.run(), 0) << out.str();
  EXPECT_EQ(picker->displayText(), "3:45");  // the minute wheel loops in its hour
}

// The darkness of the darkest pixel of a rectangle of the picture (0 white, 765 black).
int darkest(const Image& picture, const Rect& r) {
  int most = 0;
  duvtest::countPixels(picture, r, 1, [&](Image::Rgba p) {
    most = std::max(most, 765 - p.r - p.g - p.b);
    return false;
  });
  return most;
}

TEST_F(DatePickerTest, EachWheelDrawsItsValueInTheBandAndItsNeighboursPaler) {
  picker->setDate(pickerTime("2026-12-28 15:30:00"));
  const double middle = kFrame.height() / 2, row = DatePicker::kRowHeight;
  const Rect wheels[] = {{0, 0, 160, 0}, {160, 0, 80, 0}, {240, 0, 80, 0}};
  auto band = [&](int wheel) { return Rect(wheels[wheel].minX(), middle - row / 2 + 2, wheels[wheel].width(), row - 4); };
  auto rowAt = [&](int wheel, int offset) { return band(wheel).offsetBy(0, offset * row); };

  const Image before = render(*picker);
  for (int w = 0; w < 3; ++w) {
    SCOPED_TRACE(w);
    EXPECT_GT(darkest(before, band(w)), 600) << "black text in the band";
    const int neighbour = darkest(before, rowAt(w, -1));
    EXPECT_GT(neighbour, 150) << "the row above shows its value";
    EXPECT_LT(neighbour, 450) << "in grey";
  }
  // The band itself is shaded where no text is.
  EXPECT_TRUE(duvtest::looksLike(before.pixel(10, static_cast<int>(middle)), Color::white(0.945), 6));

  // A new minute changes the minute wheel alone.
  picker->setDate(pickerTime("2026-12-28 15:41:00"));
  const Image minute = render(*picker);
  EXPECT_EQ(duvtest::countDiffering(before, minute, band(0), 1), 0);
  EXPECT_EQ(duvtest::countDiffering(before, minute, band(1), 1), 0);
  EXPECT_GT(duvtest::countDiffering(before, minute, band(2), 1), 20);
  // A new day changes the day wheel alone; today is named so.
  picker->setDate(pickerTime("2026-12-24 15:41:00"));
  EXPECT_EQ(picker->wheelTitle(0, 0), "今天");
  EXPECT_EQ(picker->wheelTitle(0, 1), "12月25日 周五");
  const Image today = render(*picker);
  EXPECT_GT(duvtest::countDiffering(minute, today, band(0), 1), 20);
  EXPECT_EQ(duvtest::countDiffering(minute, today, band(2), 1), 0);

  // Beyond the latest date the rows are paler still than a reachable neighbour.
  picker->setMaximumDate(pickerTime("2026-12-24 15:41:00"));
  const Image limited = render(*picker);
  EXPECT_LT(darkest(limited, rowAt(0, 1)) + 100, darkest(limited, rowAt(0, -1)));

  // Count-down: the hours and the minutes, each on its wheel.
  picker->setMode(DatePickerMode::CountDownTimer);
  picker->setCountDownDuration(5400);
  const Image ninety = render(*picker);
  const Rect halves[] = {{0, middle - row / 2 + 2, 160, row - 4}, {160, middle - row / 2 + 2, 160, row - 4}};
  for (const auto& half : halves) EXPECT_GT(darkest(ninety, half), 600);
  picker->setCountDownDuration(9000);  // 2:30
  const Image longer = render(*picker);
  EXPECT_GT(duvtest::countDiffering(ninety, longer, halves[0], 1), 20);
  EXPECT_EQ(duvtest::countDiffering(ninety, longer, halves[1], 1), 0);
}

}  // namespace
}  // namespace platform::testing
