/*
 * Keeps a mutex-guarded log of sound numbers in order of play, repeats included, which `played`
 * hands out as a copy and `count` scans; each `record` also calls the current observer.
 */
#include "platform/media/system_sound.h"

#include <algorithm>

namespace platform {

SystemSound& SystemSound::shared() {
  static SystemSound* sound = new SystemSound;
  return *sound;
}

void SystemSound::record(SoundId id) {
  std::function<void(SoundId)> observer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    played_.push_back(id);
    // Copied so that the call below runs unlocked: an observer may itself record, count or replace
    // the observer without deadlocking.
    observer = observer_;
  }
  if (observer) observer(id);
}

std::vector<SystemSound::SoundId> SystemSound::played() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return played_;
}

std::size_t SystemSound::count(SoundId id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<std::size_t>(std::count(played_.begin(), played_.end(), id));
}

void SystemSound::setObserver(std::function<void(SoundId)> observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  observer_ = std::move(observer);
}

void SystemSound::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  played_.clear();
}

}  // namespace platform
