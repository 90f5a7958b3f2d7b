/*
 * Runs a real MMTimer against the wall clock, in periodic mode and in changeable mode. A counting
 * subclass records ticks from the timer's thread in atomics, which the test thread polls with
 * Eventually.
 */
#include "engine/base/duv_mmtimer.h"

#include <gtest/gtest.h>

#include <atomic>

#include "tests/engine/base/thread_test_support.h"

namespace duv {
namespace {

using testing::Eventually;

class CountingTimer : public MMTimer {
 public:
  explicit CountingTimer(bool changeable) : MMTimer(changeable) {}
  // Stops while ticks and onTick still exist, because OnTimer writes them from the timer's thread.
  ~CountingTimer() override { Stop(); }
  void OnTimer() override {
    ++ticks;
    onTick = Thread::Current();
  }
  std::atomic<int> ticks{0};
  std::atomic<Thread*> onTick{nullptr};
};

TEST(MMTimerTest, TicksOnItsOwnThreadUntilStoppedAndRefusesASecondStart) {
  CountingTimer timer(false);
  EXPECT_FALSE(timer.Stop()) << "not running";
  ASSERT_TRUE(timer.Start(5));
  EXPECT_TRUE(timer.IsRunning());
  EXPECT_FALSE(timer.Start(7));
  ASSERT_TRUE(Eventually([&] { return timer.ticks.load() >= 3; }));
  // OnTimer raises ticks before it stores onTick, so seeing one tick would not prove the pointer
  // is set; by the third, the first has stored it.
  ASSERT_NE(timer.onTick.load(), nullptr);
  EXPECT_EQ(timer.onTick.load()->name(), "DUV_MMTimer_thread");
  EXPECT_TRUE(timer.Stop());
  EXPECT_FALSE(timer.IsRunning());
  const int stopped = timer.ticks.load();
  Thread::SleepMs(30);
  EXPECT_EQ(timer.ticks.load(), stopped);
  ASSERT_TRUE(timer.Start(5)) << "may start again after a stop";
  ASSERT_TRUE(Eventually([&] { return timer.ticks.load() > stopped; }));
}

TEST(MMTimerTest, ChangeableTimerFiresOncePerStart) {
  CountingTimer timer(true);
  ASSERT_TRUE(timer.Start(5));
  ASSERT_TRUE(Eventually([&] { return timer.ticks.load() == 1; }));
  // Six periods of 5 ms, long enough for a repeating timer to show itself.
  Thread::SleepMs(30);
  EXPECT_EQ(timer.ticks.load(), 1);
  ASSERT_TRUE(timer.Start(5)) << "a running changeable timer takes a new period";
  ASSERT_TRUE(Eventually([&] { return timer.ticks.load() == 2; }));
}

}  // namespace
}  // namespace duv
