#include "platform/ui/date_picker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace platform {

DatePicker::DatePicker() { setFrame(Rect(0, 0, 320, 216)); }

std::string DatePicker::displayText() const {
  char buf[64];
  if (mode_ == DatePickerMode::CountDownTimer) {
    int minutes = static_cast<int>(countDown_ / 60);
    std::snprintf(buf, sizeof buf, "%d:%02d", minutes / 60, minutes % 60);
    return buf;
  }
  std::time_t t = std::chrono::system_clock::to_time_t(date_);
  std::tm tm{};
  localtime_r(&t, &tm);
  const char* fmt = mode_ == DatePickerMode::Time ? "%H:%M" : mode_ == DatePickerMode::Date ? "%Y-%m-%d" : "%Y-%m-%d %H:%M";
  std::strftime(buf, sizeof buf, fmt, &tm);
  return buf;
}

void DatePicker::setDate(TimePoint d) {
  if (min_ && d < *min_) d = *min_;
  if (max_ && d > *max_) d = *max_;
  date_ = d;
}

void DatePicker::setDateAnimated(TimePoint d, bool) { setDate(d); }

void DatePicker::setCountDownDuration(double seconds) {
  double step = 60.0 * minuteInterval_;
  double longest = std::floor((23 * 3600.0 + 59 * 60.0) / step) * step;
  countDown_ = std::clamp(std::floor(seconds / step) * step, 0.0, longest);
}

void DatePicker::chooseDate(TimePoint d) {
  setDate(d);
  sendActionsForControlEvents(ControlEvent::ValueChanged);
}

void DatePicker::chooseCountDownDuration(double seconds) {
  setCountDownDuration(seconds);
  sendActionsForControlEvents(ControlEvent::ValueChanged);
}

}  // namespace platform
