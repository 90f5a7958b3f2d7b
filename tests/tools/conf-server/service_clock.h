#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/date_format.h"

namespace confservertest {

// The wall clock a test sets for the service's meeting rules (RestAccount::now), and the times
// of its days as the service reads them: on the calendar of the platform's default zone.
// Read from the service's threads, set from the test's.
class ServiceClock {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  // Today's date by the system clock, at 08:00: every day's meetings from 09:00 on lie ahead.
  ServiceClock() { setToday(8, 0); }

  std::function<TimePoint()> function() const {
    return [time = time_] { return time->load(); };
  }
  TimePoint now() const { return time_->load(); }
  void set(TimePoint t) { time_->store(t); }
  void advance(std::chrono::seconds by) { set(now() + by); }
  // Today's date by the system clock, at `hour`:`minute`.
  void setToday(int hour, int minute) {
    auto c = calendar().components(std::chrono::system_clock::now());
    setOn(c.year, c.month, c.day, hour, minute);
  }
  // The clock's day, at `hour`:`minute`.
  void setTime(int hour, int minute) {
    const auto c = calendar().components(now());
    setOn(c.year, c.month, c.day, hour, minute);
  }
  void setOn(int year, int month, int day, int hour, int minute) {
    set(calendar().date({year, month, day, hour, minute, 0}));
  }
  // The clock's year.
  int year() const { return calendar().components(now()).year; }

  // `hhmm` on the day `days` after the clock's, as the form sends a start
  // ("yyyy-MM-ddTHH:mm:00"), or with `separator` ' ' as the service lists it.
  std::string on(int days, const std::string& hhmm, char separator = 'T') const {
    const auto c = calendar().components(calendar().addDays(now(), days));
    char date[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", c.year, c.month, c.day);
    return std::string(date) + separator + hhmm + ":00";
  }
  // The clock's time `by` from now, as the form sends a start.
  std::string after(std::chrono::minutes by) const {
    return platform::formatDate(now() + by, "yyyy-MM-dd'T'HH:mm:ss");
  }

 private:
  static platform::Calendar calendar() { return platform::Calendar(); }

  std::shared_ptr<std::atomic<TimePoint>> time_ = std::make_shared<std::atomic<TimePoint>>();
};

}  // namespace confservertest
