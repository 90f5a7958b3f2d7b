/*
 * Checks that recorded sounds are counted by id and passed to the observer in order, and that
 * play() reaches the shared instance from several threads without losing a count.
 */
#include "platform/media/system_sound.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using platform::SystemSound;

TEST(SystemSoundTest, PlaysAreRecordedCountedAndObserved) {
  SystemSound sound;
  std::vector<SystemSound::SoundId> heard;
  sound.setObserver([&](SystemSound::SoundId id) { heard.push_back(id); });
  sound.record(SystemSound::kVibrate);
  sound.record(1007);
  sound.record(SystemSound::kVibrate);
  EXPECT_EQ(sound.vibrationCount(), 2u);
  EXPECT_EQ(sound.count(1007), 1u);
  EXPECT_EQ(heard, (std::vector<SystemSound::SoundId>{4095, 1007, 4095}));
  sound.clear();
  EXPECT_EQ(sound.vibrationCount(), 0u);
}

TEST(SystemSoundTest, SharedInstanceCountsPlaysFromAnyThread) {
  // The shared instance outlives a single test, so earlier plays would otherwise add to the
  // expected 4 x 100.
  SystemSound::shared().clear();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([] {
      for (int j = 0; j < 100; ++j) SystemSound::play(SystemSound::kVibrate);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(SystemSound::shared().vibrationCount(), 400u);
}

}  // namespace
