#pragma once

#include <chrono>
#include <optional>

#include "platform/ui/control.h"

namespace platform {

enum class DatePickerMode { Time, Date, DateAndTime, CountDownTimer };

// Picks a date and time, or a count-down duration. A person's choice sends "value changed";
// setting the date in code does not.
class DatePicker : public Control {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  DatePicker();
  std::string kind() const override { return "DatePicker"; }
  std::string displayText() const override;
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
  void setMinuteInterval(int m) { minuteInterval_ = (m >= 1 && m <= 30 && 60 % m == 0) ? m : 1; }
  // Seconds, rounded down to whole minutes of the interval; at most 23:59.
  double countDownDuration() const { return countDown_; }
  void setCountDownDuration(double seconds);
  // What a person does with the wheels.
  void chooseDate(TimePoint d);
  void chooseCountDownDuration(double seconds);
  Size sizeThatFits(Size s) const override { return {s.width > 0 ? s.width : 320, 216}; }

 private:
  DatePickerMode mode_ = DatePickerMode::DateAndTime;
  TimePoint date_ = std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::system_clock::now());
  std::optional<TimePoint> min_, max_;
  int minuteInterval_ = 1;
  double countDown_ = 0;
};

}  // namespace platform
