#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/control.h"

namespace platform {

enum class DatePickerMode { Time, Date, DateAndTime, CountDownTimer };

// Picks a date and time, or a count-down duration, on wheels side by side: day, hour and
// minute in date-and-time mode; year, month and day in date mode; hour and minute in time
// mode; hours and minutes in count-down mode. Each wheel shows its chosen row in the middle
// band with its neighbours above and below. A tap on a row above or below the band turns
// that wheel until the row comes to the band; a drag turns it by the rows dragged. Dates are
// in the default time zone (see date_format.h).
//
// A person's choice (touch, typed text, chooseDate, chooseCountDownDuration) lands on whole
// minutes of the minute interval with no seconds, is held within the minimum and maximum
// dates as the wheels spring back to them, gives a count-down of at least one interval, and
// sends "value changed" when the value changed. Setting the value in code sends nothing.
// Main thread only.
class DatePicker : public Control {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  static constexpr double kRowHeight = 32;
  static constexpr int kLongestCountDownMinutes = 23 * 60 + 59;

  DatePicker();
  std::string kind() const override { return "DatePicker"; }
  // The value on the wheels: "2026-12-24 15:30", "2026-12-24", "15:30", or "1:30" (hours
  // and minutes) in count-down mode.
  std::string displayText() const override;
  // The minute interval and the limits, when set.
  std::string outlineNotes() const override;

  DatePickerMode mode() const { return mode_; }
  void setMode(DatePickerMode m) { mode_ = m; }
  TimePoint date() const { return date_; }
  // Clamped to the minimum and maximum dates when they are set.
  void setDate(TimePoint d);
  void setDateAnimated(TimePoint d, bool animated);
  std::optional<TimePoint> minimumDate() const { return min_; }
  void setMinimumDate(std::optional<TimePoint> d) { min_ = d; setDate(date_); }
  std::optional<TimePoint> maximumDate() const { return max_; }
  void setMaximumDate(std::optional<TimePoint> d) { max_ = d; setDate(date_); }
  int minuteInterval() const { return minuteInterval_; }
  // 1 to 30 and a divisor of 60; any other value gives 1.
  void setMinuteInterval(int m) { minuteInterval_ = (m >= 1 && m <= 30 && 60 % m == 0) ? m : 1; }
  // Seconds, rounded down to whole minutes of the interval; at most 23:59.
  double countDownDuration() const { return countDown_; }
  void setCountDownDuration(double seconds);

  // What a person does with the wheels.
  void chooseDate(TimePoint d);
  void chooseCountDownDuration(double seconds);
  // Turns wheel `column` (0 is the leftmost) by `rows`: positive to later or greater values.
  // False when there is no such wheel.
  bool turnWheel(int column, int rows);
  int numberOfWheels() const { return static_cast<int>(wheelShares().size()); }
  // The title of the row `offset` rows below the band of wheel `column` (negative: above).
  std::string wheelTitle(int column, int offset) const;
  // The strip wheel `column` takes up (own coordinates); empty when there is no such wheel.
  Rect wheelRect(int column) const;
  // The wheel under a point (own coordinates), and how many rows below the band the point
  // lies (negative: above).
  int wheelAt(double x) const;
  int rowOffsetAt(double y) const;

  // The console's `type`: the text names the value to turn the wheels to. A date that does
  // not exist, and one beyond the times a Date holds (four digits reach past them), are
  // refused, each with its own reason.
  bool takesTypedValue() const override { return true; }
  bool typeValue(const std::string& text, std::string& refusal) override;

  Size sizeThatFits(Size s) const override { return {s.width > 0 ? s.width : 320, 216}; }
  void touchesBegan(const Touch& t) override;
  void touchesEnded(const Touch& t) override;
  void drawRect(cairo_t* cr, const Rect& rect) const override;

 private:
  // The value a person chose, before the limits: a date, or minutes of count-down.
  struct Choice {
    TimePoint date{};
    int minutes = 0;
  };
  std::vector<double> wheelShares() const;
  // The value the wheels show (minutes rounded down to the interval, no seconds).
  Choice shown() const;
  // The value wheel `column` shows when turned by `rows`, before the limits.
  Choice turned(int column, int rows) const;
  bool withinLimits(const Choice& c) const;
  // Takes a person's choice: onto the interval, within the limits; "value changed" when it
  // differs from the value before.
  void commit(Choice c);
  std::string titleOf(int column, const Choice& c) const;
  // What the typed text names; why not when it names nothing this picker offers.
  std::optional<Choice> parseTyped(const std::string& text, std::string& refusal) const;
  std::string expectedForm() const;

  DatePickerMode mode_ = DatePickerMode::DateAndTime;
  TimePoint date_;  // now, when made
  std::optional<TimePoint> min_, max_;
  int minuteInterval_ = 1;
  double countDown_ = 0;
  Point touchStart_;
};

}  // namespace platform
