/*
 * Keeps one optional pinned time behind a mutex, both as function-local statics so they exist at
 * first use, even from another static's initialiser; without a pin the system clock answers.
 */
#include "platform/foundation/current_date.h"

#include <mutex>

namespace platform {
namespace {
std::mutex& pinMutex() {
  static std::mutex m;
  return m;
}
std::optional<std::chrono::system_clock::time_point>& pinned() {
  static std::optional<std::chrono::system_clock::time_point> date;
  return date;
}
}  // namespace

std::chrono::system_clock::time_point currentDate() {
  std::lock_guard<std::mutex> lock(pinMutex());
  return pinned().value_or(std::chrono::system_clock::now());
}

void setCurrentDate(std::optional<std::chrono::system_clock::time_point> date) {
  std::lock_guard<std::mutex> lock(pinMutex());
  pinned() = date;
}

}  // namespace platform
