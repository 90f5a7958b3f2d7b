#pragma once

#include <chrono>
#include <optional>

namespace platform {

// The wall-clock date the application reads as "now" (calendars, default start times).
// Tests pin it; unpinned it is the system clock. Any thread; guarded internally.
std::chrono::system_clock::time_point currentDate();
// Pins "now" to `date`; nullopt returns to the system clock.
void setCurrentDate(std::optional<std::chrono::system_clock::time_point> date);

}  // namespace platform
