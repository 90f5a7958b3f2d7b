/*
 * Checks that the lock can be re-entered by its owner, that scopes release it, and that a signal
 * reaches a waiting thread.
 */
#include "engine/base/duv_criticalsection.h"

#include <gtest/gtest.h>

#include <thread>

namespace duv {
namespace {

// The try needs a second thread, since the owner would simply enter again. A successful entry is
// left on that same thread.
bool TryEnterFromOtherThread(CriticalSection& cs) {
  bool entered = false;
  std::thread([&] {
    entered = cs.TryEnter();
    if (entered) cs.Leave();
  }).join();
  return entered;
}

TEST(CriticalSectionTest, SameThreadReentersAndOtherThreadWaitsForEveryLeave) {
  CriticalSection cs;
  cs.Enter();
  ASSERT_TRUE(cs.TryEnter());  // second entry on the same thread does not block
  EXPECT_FALSE(TryEnterFromOtherThread(cs));
  cs.Leave();
  EXPECT_FALSE(TryEnterFromOtherThread(cs)) << "one entry is still held";
  cs.Leave();
  EXPECT_TRUE(TryEnterFromOtherThread(cs));
}

TEST(CriticalSectionTest, CritScopeLeavesAtEndOfBlockAndIgnoresNull) {
  CriticalSection cs;
  {
    CritScope outer(&cs);
    CritScope inner(&cs);
    CritScope none(nullptr);
    EXPECT_FALSE(TryEnterFromOtherThread(cs));
  }
  EXPECT_TRUE(TryEnterFromOtherThread(cs));
}

TEST(ConditionVariableTest, SignalWakesWaiterThatHoldsTheOutsideLock) {
  CriticalSection cs;
  ConditionVariable cv(&cs);
  bool ready = false;
  bool seen = false;
  std::thread waiter([&] {
    // The flag is changed and tested under the lock, so a signal sent before the wait begins is
    // not missed.
    CritScope lock(&cs);
    while (!ready) cv.Wait();
    seen = true;
  });
  {
    CritScope lock(&cs);
    ready = true;
    cv.Signal();
  }
  waiter.join();
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace duv
