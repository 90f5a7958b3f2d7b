/*
 * Checks automatic and manual events: what a wait returns, what state it leaves behind, and how
 * many waiting threads one Set releases. Zero waits probe the state without blocking, and the
 * helper Waiters holds two threads in untimed waits and counts those that were signaled. Other
 * cases cover deadlines on the monotonic clock.
 */
#include "engine/base/duv_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/hang_deadline.h"
#include "tests/support/thread_time.h"

namespace duv {
namespace {

using namespace std::chrono_literals;

struct ZeroWaitCase {
  const char* name;
  bool manual;
  bool signaled;
  int firstResult;
  int secondResult;  // the state left behind by the first wait
};

TEST(EventTest, ZeroWaitReturnsAtOnceAndAutomaticEventIsConsumed) {
  const std::vector<ZeroWaitCase> cases = {
      {"auto unset", false, false, Event::kTimeout, Event::kTimeout},
      {"auto set", false, true, Event::kSignaled, Event::kTimeout},
      {"manual unset", true, false, Event::kTimeout, Event::kTimeout},
      {"manual set", true, true, Event::kSignaled, Event::kSignaled},
  };
  for (const auto& c : cases) {
    Event event(c.manual, c.signaled);
    // At once: the thread neither sleeps nor spins, however long a busy machine keeps it
    // waiting.
    duvtest::ThreadTime waits;
    EXPECT_EQ(waits.measure([&] { return event.Wait(0); }), c.firstResult) << c.name;
    // The second wait shows what the first one left: an automatic event is used up by it, a manual
    // one stays set.
    EXPECT_EQ(waits.measure([&] { return event.Wait(0); }), c.secondResult) << c.name;
    EXPECT_LT(waits.held(), 100ms) << c.name;
  }
}

TEST(EventTest, ResetClearsManualEvent) {
  Event event(true, true);
  EXPECT_TRUE(event.Reset());
  EXPECT_EQ(event.Wait(0), Event::kTimeout);
  EXPECT_TRUE(event.Set());
  EXPECT_EQ(event.Wait(0), Event::kSignaled);
}

// Counts waiters that returned kSignaled from an untimed wait.
struct Waiters {
  // The threads keep a pointer to this object and a reference to the event, so both must stay in
  // place until Join.
  explicit Waiters(Event& e) {
    for (int i = 0; i < 2; ++i) {
      threads.emplace_back([this, &e] {
        if (e.Wait(Event::kForever) == Event::kSignaled) ++woken;
      });
    }
  }
  // Polls the counter until it reaches n or the deadline passes, so a lost wakeup gives false and
  // not an endless wait.
  bool WaitForWoken(int n) {
    const auto until = std::chrono::steady_clock::now() + duvtest::kHangDeadline;
    while (woken.load() < n && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    return woken.load() >= n;
  }
  // Returns only when both untimed waits have ended, so the event must have released both threads
  // first.
  void Join() {
    for (auto& t : threads) t.join();
  }
  std::atomic<int> woken{0};
  std::vector<std::thread> threads;
};

TEST(EventTest, AutomaticEventReleasesExactlyOneOfTwoWaiters) {
  Event event(false, false);
  Waiters waiters(event);
  event.Set();
  ASSERT_TRUE(waiters.WaitForWoken(1));
  std::this_thread::sleep_for(30ms);  // room for a wrongly woken second waiter
  EXPECT_EQ(waiters.woken.load(), 1);
  EXPECT_EQ(event.Wait(0), Event::kTimeout) << "the one waiter consumed the event";
  // The second Set frees the remaining thread; without it Join would not return.
  event.Set();
  ASSERT_TRUE(waiters.WaitForWoken(2));
  waiters.Join();
}

TEST(EventTest, ManualEventReleasesBothWaitersAndStaysSignaled) {
  Event event(true, false);
  Waiters waiters(event);
  event.Set();
  ASSERT_TRUE(waiters.WaitForWoken(2));
  waiters.Join();
  EXPECT_EQ(event.Wait(0), Event::kSignaled);
}

TEST(EventTest, TimedWaitTimesOutOnTheMonotonicClock) {
  Event event(false, false);
  const auto start = Event::Clock::now();
  EXPECT_EQ(event.Wait(30), Event::kTimeout);
  EXPECT_GE(Event::Clock::now() - start, 30ms);

  // A deadline already passed on the monotonic clock does not wait.
  EXPECT_EQ(event.WaitUntil(Event::Clock::now() - 1s), Event::kTimeout);
  timespec past = MonotonicDeadlineAfter(0);
  EXPECT_EQ(event.WaitUntil(past), Event::kTimeout);
}

TEST(EventTest, SetFromAnotherThreadEndsTimedWait) {
  Event event(false, false);
  std::thread setter([&] { event.Set(); });
  // Set may run before or after the wait begins. Either way the result is the same, because the
  // event stays set until a wait consumes it.
  EXPECT_EQ(event.WaitUntil(Event::Clock::now() + 10s), Event::kSignaled);
  setter.join();
}

TEST(EventTest, DeadlineHelperNormalisesNanoseconds) {
  // The values lie around the carry into whole seconds: 1999 ms has to add one second and
  // 999000000 ns, not 1999000000 ns.
  for (uint32_t ms : {0u, 999u, 1000u, 1999u, 86400000u}) {
    const timespec ts = MonotonicDeadlineAfter(ms);
    EXPECT_GE(ts.tv_nsec, 0) << ms;
    EXPECT_LT(ts.tv_nsec, 1000000000L) << ms;
  }
}

}  // namespace
}  // namespace duv
