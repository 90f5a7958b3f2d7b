// The wall clock and the time zone a target's code reads, pinned at the first input: an
// input must take the same branches whenever and wherever it runs, or a crash found today
// will not come back tomorrow and the seeds' coverage drifts with the hour. "Now" is a
// morning in Shanghai on the day the seeds' meetings are dated; the process zone (TZ, read by
// localtime) and the formatters' default zone and locale are pinned too.
#pragma once

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "platform/foundation/current_date.h"
#include "platform/foundation/date_format.h"

namespace fuzzinput {

inline constexpr const char* kFixedZone = "Asia/Shanghai";
// 2026-12-15 09:30:00 in Shanghai (UTC+8).
inline constexpr std::chrono::sys_seconds kFixedNow{std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} +
                                                    std::chrono::hours{1} + std::chrono::minutes{30}};

// Call at the top of every input. Not at static initialisation: the settings it writes are
// globals of other files, which may not be constructed yet then.
inline bool fixedClock() {
  static const bool pinned = [] {
    ::setenv("TZ", kFixedZone, 1);
    ::tzset();
    platform::setDefaultTimeZone(kFixedZone);
    platform::setDefaultLocale("zh_CN");
    platform::setCurrentDate(kFixedNow);
    return true;
  }();
  return pinned;
}

}  // namespace fuzzinput
