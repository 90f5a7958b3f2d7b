#include "platform/runloop/main_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/hang_deadline.h"

using namespace std::chrono_literals;
using platform::MainLoop;

namespace {

TEST(MainLoopTest, PostedWorkRunsInOrderOnlyWhenPumped) {
  MainLoop loop;
  std::vector<int> seen;
  for (int i = 0; i < 5; ++i) loop.post([&seen, i] { seen.push_back(i); });
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(loop.runPending(), 5u);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(MainLoopTest, PostsFromManyThreadsAllArriveInPerThreadOrderOnTheMainThread) {
  MainLoop loop;
  constexpr int kThreads = 4, kPerThread = 500;
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> offMain{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        loop.post([&, t, i] {
          if (!loop.isMainThread()) ++offMain;
          seen[t].push_back(i);
        });
      }
    });
  }
  auto all = [&] {
    std::size_t n = 0;
    for (auto& s : seen) n += s.size();
    return n == kThreads * kPerThread;
  };
  EXPECT_TRUE(loop.runUntil(all, duvtest::kHangDeadline));
  for (auto& p : posters) p.join();
  loop.runPending();
  EXPECT_EQ(offMain.load(), 0);
  for (auto& s : seen) {
    ASSERT_EQ(s.size(), std::size_t{kPerThread});
    for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(s[i], i);
  }
}

TEST(MainLoopTest, ManualClockRunsEachTimerAtItsDeadlineInOrder) {
  struct Case {
    const char* name;
    MainLoop::Duration delay;
  };
  const std::vector<Case> cases = {
      {"late", 20s}, {"now", 0ms}, {"short", 300ms}, {"tie-a", 1s}, {"tie-b", 1s}, {"past", -5ms},
  };
  MainLoop loop;
  loop.useManualClock();
  const auto start = loop.now();
  std::vector<std::pair<std::string, MainLoop::Duration>> fired;
  for (const auto& c : cases) {
    loop.postDelayed(c.delay, [&, name = std::string(c.name)] {
      fired.emplace_back(name, loop.now() - start);
    });
  }
  loop.advance(299ms);
  ASSERT_EQ(fired.size(), 2u);  // "past" and "now", in posting order
  EXPECT_EQ(fired[0].first, "now");
  EXPECT_EQ(fired[1].first, "past");
  loop.advance(30s);
  const std::vector<std::pair<std::string, MainLoop::Duration>> expected = {
      {"now", 0ms}, {"past", 0ms}, {"short", 300ms}, {"tie-a", 1s}, {"tie-b", 1s}, {"late", 20s}};
  EXPECT_EQ(fired, expected);
  EXPECT_EQ(loop.now() - start, 299ms + 30s);
}

TEST(MainLoopTest, SixtySecondCountdownOfOneSecondTicksRunsOnTheManualClock) {
  MainLoop loop;
  loop.useManualClock();
  const auto start = loop.now();
  int remaining = 60;
  std::vector<MainLoop::Duration> ticks;
  MainLoop::TimerId id = 0;
  id = loop.postRepeating(1s, [&] {
    ticks.push_back(loop.now() - start);
    if (--remaining == 0) loop.cancel(id);
  });
  ASSERT_NE(id, 0u);
  loop.advance(61s);
  ASSERT_EQ(ticks.size(), 60u);
  for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_EQ(ticks[i], std::chrono::seconds(i + 1));
  EXPECT_EQ(remaining, 0);
  EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST(MainLoopTest, CancelStopsPendingWorkOnceAndRefusesUnknownIds) {
  MainLoop loop;
  loop.useManualClock();
  int ran = 0;
  auto a = loop.postDelayed(1s, [&] { ran += 1; });
  auto b = loop.postDelayed(2s, [&] { ran += 10; });
  auto r = loop.postRepeating(500ms, [&] { ran += 100; });
  EXPECT_TRUE(loop.cancel(a));
  EXPECT_FALSE(loop.cancel(a));
  EXPECT_FALSE(loop.cancel(0));
  EXPECT_FALSE(loop.cancel(9999));
  loop.advance(1s);  // repeating fires at 0.5 s and 1 s
  EXPECT_TRUE(loop.cancel(r));
  loop.advance(5s);
  EXPECT_EQ(ran, 210);
  EXPECT_FALSE(loop.cancel(b));  // already ran
}

TEST(MainLoopTest, RepeatingIntervalMustBePositive) {
  MainLoop loop;
  EXPECT_EQ(loop.postRepeating(0ms, [] {}), 0u);
  EXPECT_EQ(loop.postRepeating(-1s, [] {}), 0u);
  EXPECT_EQ(loop.postDelayed(1s, nullptr), 0u);
  EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST(MainLoopTest, WorkPostedByATaskAtADeadlineRunsBeforeLaterDeadlines) {
  MainLoop loop;
  loop.useManualClock();
  std::vector<std::string> order;
  loop.postDelayed(1s, [&] {
    order.push_back("first");
    loop.post([&] { order.push_back("posted"); });
  });
  loop.postDelayed(2s, [&] { order.push_back("second"); });
  loop.runFor(3s);  // manual clock: runFor means advance
  EXPECT_EQ(order, (std::vector<std::string>{"first", "posted", "second"}));
}

TEST(MainLoopTest, RunReturnsOnQuitFromAnotherThreadAndMakesItsThreadMain) {
  MainLoop loop;
  std::atomic<bool> ranOnMain{false};
  std::thread runner([&] {
    loop.post([&] { ranOnMain = loop.isMainThread(); });
    loop.run();
  });
  while (!ranOnMain) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(loop.isMainThread());
  loop.quit();
  runner.join();
  EXPECT_TRUE(ranOnMain);
}

TEST(MainLoopTest, QuitFromATaskStopsRunAfterThatTask) {
  MainLoop loop;
  std::vector<int> seen;
  loop.post([&] { seen.push_back(1); });
  loop.post([&] {
    seen.push_back(2);
    loop.quit();
  });
  loop.post([&] { seen.push_back(3); });
  loop.run();
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  EXPECT_EQ(loop.pendingCount(), 1u);
}

TEST(MainLoopTest, RunUntilTimesOutWhenNothingHappens) {
  MainLoop loop;
  EXPECT_FALSE(loop.runUntil([] { return false; }, 20ms));
}

TEST(MainLoopTest, RunUntilWakesForRealTimersAndCrossThreadPosts) {
  MainLoop loop;
  bool timerFired = false;
  loop.postDelayed(10ms, [&] { timerFired = true; });
  EXPECT_TRUE(loop.runUntil([&] { return timerFired; }, duvtest::kHangDeadline));

  bool posted = false;
  std::thread poster([&] {
    std::this_thread::sleep_for(10ms);
    loop.post([&] { posted = true; });
  });
  EXPECT_TRUE(loop.runUntil([&] { return posted; }, duvtest::kHangDeadline));
  poster.join();
}

// A condition another thread makes true, posting nothing, ends the wait long before its
// time-out (a test waits so for what a box or an engine's thread does).
TEST(MainLoopTest, RunUntilSeesAConditionAnotherThreadMakesTrueWithoutAPost) {
  MainLoop loop;
  std::atomic<bool> looked{false}, holds{false};
  std::thread other([&] {
    while (!looked) std::this_thread::sleep_for(1ms);
    holds = true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(loop.runUntil(
      [&] {
        looked = true;
        return holds.load();
      },
      duvtest::kHangDeadline));
  other.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, duvtest::kHangDeadline / 2) << "waited for the time-out";
}

TEST(MainLoopTest, AThrowingTaskDoesNotStopTheLoop) {
  MainLoop loop;
  bool after = false;
  loop.post([] { throw std::runtime_error("boom"); });
  loop.post([&] { after = true; });
  EXPECT_EQ(loop.runPending(), 2u);
  EXPECT_TRUE(after);
}

TEST(MainLoopTest, TasksMayPumpTheLoopAgain) {
  MainLoop loop;
  std::vector<int> seen;
  loop.post([&] {
    loop.post([&] { seen.push_back(2); });
    EXPECT_TRUE(loop.runUntil([&] { return seen.size() == 2; }, duvtest::kHangDeadline));
    seen.push_back(3);
  });
  seen.push_back(1);
  loop.runPending();
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

// In real time also on a manual clock: a watcher on another thread must see a thread that is
// really held, which the frozen manual clock would hide.
TEST(MainLoopTest, BusySinceIsWhenTheLoopBeganToOweItsQueueATurnInRealTime) {
  using Real = std::chrono::steady_clock;
  MainLoop loop;
  loop.useManualClock();
  std::vector<MainLoop::TimePoint> seen;
  auto look = [&] {
    const auto since = loop.busySince();
    ASSERT_TRUE(since.has_value());
    seen.push_back(*since);
  };
  Real::time_point slept, pumped;
  const auto posted = Real::now();
  loop.post([&] {
    look();            // when it was posted
    loop.advance(1s);  // nothing else to run: the manual clock moves, the thread is hardly held
    look();            // still since then
    std::this_thread::sleep_for(20ms);
    slept = Real::now();
    loop.post(look);  // a task it pumps through: when that one was posted
    loop.runPending();
    look();  // back in the outer task: since it got the loop back
    pumped = Real::now();
  });
  std::this_thread::sleep_for(20ms);  // a thread that does not pump holds the posted work up
  const auto pumping = Real::now();
  EXPECT_FALSE(loop.busySince());
  loop.runPending();
  EXPECT_FALSE(loop.busySince()) << "a loop that runs no task owes nothing";
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_LE(posted, seen[0]);
  EXPECT_LE(seen[0] + 20ms, pumping) << "the time spent waiting for the thread counts";
  EXPECT_EQ(seen[1], seen[0]);
  EXPECT_LE(slept, seen[2]);
  EXPECT_LE(seen[2], seen[3]);
  EXPECT_LE(seen[3], pumped);

  // Deadlines ahead on the manual clock fall due when advance() reaches them, not when they
  // were set.
  seen.clear();
  loop.postDelayed(5s, look);
  loop.postRepeating(2s, look);
  std::this_thread::sleep_for(20ms);
  const auto advanced = Real::now();
  loop.advance(5s);
  ASSERT_EQ(seen.size(), 3u);  // the repeating one at 2 s and 4 s, the delayed one at 5 s
  for (const auto& since : seen) {
    EXPECT_LE(advanced, since);
    EXPECT_LE(since, Real::now());
  }
}

TEST(MainLoopTest, BusyListenersHearEachTurnFromRestToBusy) {
  MainLoop loop;
  int turns = 0;
  std::vector<std::optional<MainLoop::TimePoint>> busyAtTurn;
  const auto id = loop.addBusyListener([&] {
    ++turns;
    busyAtTurn.push_back(loop.busySince());
  });
  loop.post([&] {
    loop.post([] {});
    loop.runPending();  // a task run inside another is no turn
    EXPECT_EQ(turns, 1);
    // A wait inside a task rests the loop, and the end of the wait is a turn.
    EXPECT_FALSE(loop.runUntil([] { return false; }, 20ms));
    EXPECT_EQ(turns, 2);
  });
  loop.runPending();
  loop.post([] {});
  loop.runPending();
  EXPECT_EQ(turns, 3);
  for (const auto& since : busyAtTurn) EXPECT_TRUE(since.has_value());
  loop.removeBusyListener(id);
  loop.post([] {});
  loop.runPending();
  EXPECT_EQ(turns, 3);
}

TEST(MainLoopTest, ResetDropsPendingWorkAndReturnsToTheRealClock) {
  MainLoop loop;
  loop.useManualClock();
  bool ran = false;
  loop.postDelayed(1s, [&] { ran = true; });
  loop.quit();
  loop.reset();
  EXPECT_FALSE(loop.usesManualClock());
  EXPECT_EQ(loop.pendingCount(), 0u);
  loop.post([&] { loop.quit(); });
  loop.run();  // the earlier quit was cleared, so this returns only through the posted one
  EXPECT_FALSE(ran);
}

TEST(MainLoopTest, SharedLoopIsOneInstance) {
  EXPECT_EQ(&MainLoop::shared(), &MainLoop::shared());
}

}  // namespace
