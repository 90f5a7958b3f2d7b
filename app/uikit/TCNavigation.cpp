/*
 * Keeps the process-wide navigation pointer in function-local statics behind a mutex; while that
 * pointer is empty, every caller gets the same idle object, created on the first call.
 */
#include "app/uikit/TCNavigation.h"

#include <mutex>

namespace {
std::mutex& slotMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<TCNavigation>& slot() {
  static std::shared_ptr<TCNavigation> installed;
  return installed;
}
}  // namespace

std::shared_ptr<TCNavigation> TCNavigation::shared() {
  static const auto idle = std::make_shared<TCNavigation>();
  std::lock_guard lock(slotMutex());
  return slot() ? slot() : idle;
}

void TCNavigation::install(std::shared_ptr<TCNavigation> navigation) {
  std::lock_guard lock(slotMutex());
  slot() = std::move(navigation);
}
