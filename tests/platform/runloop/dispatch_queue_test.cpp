/*
 * Checks that a DispatchQueue runs its tasks singly and in order, honours delays, survives a
 * throwing task, and that the main queue hands its work to MainLoop. Tasks on a named queue run
 * without the test pumping anything, so the tests wait with sync() or poll under a deadline;
 * main-queue tasks run only while the loop is pumped.
 */
#include "platform/runloop/dispatch_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "tests/support/hang_deadline.h"

using namespace std::chrono_literals;
using platform::DispatchQueue;
using platform::MainLoop;

namespace {

TEST(DispatchQueueTest, TasksRunOneAtATimeInOrderOnTheQueue) {
  std::vector<int> seen;
  // These are atomic so that they would still count correctly if tasks did overlap; seen has no
  // lock and relies on the queue running one task at a time.
  std::atomic<int> offQueue{0}, running{0}, overlap{0};
  {
    DispatchQueue q("tvbox");
    std::vector<std::thread> posters;
    for (int t = 0; t < 3; ++t) {
      posters.emplace_back([&, t] {
        for (int i = 0; i < 100; ++i) {
          q.async([&, t, i] {
            if (running.fetch_add(1) != 0) ++overlap;
            if (!q.isCurrent()) ++offQueue;
            // Packs poster and sequence number into one value: task 37 of poster 2 is 2037, split
            // again below by / 1000 and % 1000.
            seen.push_back(t * 1000 + i);
            running.fetch_sub(1);
          });
        }
      });
    }
    // Joined before sync(), so that all 300 tasks are already queued ahead of the empty one.
    for (auto& p : posters) p.join();
    EXPECT_FALSE(q.isCurrent());
    q.sync([] {});  // everything posted before has run
  }
  EXPECT_EQ(seen.size(), 300u);
  EXPECT_EQ(offQueue.load(), 0);
  EXPECT_EQ(overlap.load(), 0);
  for (int t = 0; t < 3; ++t) {  // each poster's tasks keep their order
    int last = -1;
    for (int v : seen) {
      if (v / 1000 == t) {
        EXPECT_GT(v % 1000, last);
        last = v % 1000;
      }
    }
  }
}

TEST(DispatchQueueTest, DelayedTasksRunByDueTimeAndSyncRunsInlineOnItsOwnQueue) {
  DispatchQueue q("q");
  std::vector<std::string> order;
  std::mutex m;
  auto note = [&](const std::string& s) {
    std::lock_guard<std::mutex> lock(m);
    order.push_back(s);
  };
  // The later task is posted first, so posting order alone would give the wrong result.
  q.asyncAfter(60ms, [&] { note("late"); });
  q.asyncAfter(20ms, [&] { note("early"); });
  q.async([&] {
    note("now");
    q.sync([&] { note("inline"); });  // would deadlock if not run inline
  });
  const auto until = std::chrono::steady_clock::now() + duvtest::kHangDeadline;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(m);
      if (order.size() == 4 || std::chrono::steady_clock::now() > until) break;
    }
    std::this_thread::sleep_for(5ms);
  }
  std::lock_guard<std::mutex> lock(m);
  EXPECT_EQ(order, (std::vector<std::string>{"now", "inline", "early", "late"}));
}

TEST(DispatchQueueTest, AThrowingTaskDoesNotStopTheQueue) {
  DispatchQueue q("q");
  bool after = false;
  q.async([] { throw std::runtime_error("boom"); });
  // sync() returns after its task has run, so the plain bool can be read without a lock.
  q.sync([&] { after = true; });
  EXPECT_TRUE(after);
}

TEST(DispatchQueueTest, MainQueuePostsToTheMainLoop) {
  MainLoop& loop = MainLoop::shared();
  // The shared loop is process-wide; resetting it here and at the end keeps work from leaking
  // between tests.
  loop.reset();
  bool ran = false, onMain = false;
  DispatchQueue::main().async([&] {
    ran = true;
    onMain = DispatchQueue::main().isCurrent();
  });
  EXPECT_FALSE(ran);
  EXPECT_TRUE(loop.runUntil([&] { return ran; }, duvtest::kHangDeadline));
  EXPECT_TRUE(onMain);
  loop.reset();
}

}  // namespace
