#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace platform {

// System sounds by number. There is no speaker or vibration motor here: each play is
// recorded, counted and handed to the observer (the console prints vibrations).
// Any thread: guarded by mutex_; the observer runs outside it, on the caller's thread.
class SystemSound {
 public:
  using SoundId = std::uint32_t;
  static constexpr SoundId kVibrate = 4095;

  static SystemSound& shared();
  // Plays a sound of the shared instance, as the phone's system-sound call does.
  static void play(SoundId id) { shared().record(id); }

  void record(SoundId id);
  std::vector<SoundId> played() const;
  std::size_t count(SoundId id) const;
  std::size_t vibrationCount() const { return count(kVibrate); }
  void setObserver(std::function<void(SoundId)> observer);
  // Forgets what was played (tests); the observer stays.
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<SoundId> played_;
  std::function<void(SoundId)> observer_;
};

}  // namespace platform
