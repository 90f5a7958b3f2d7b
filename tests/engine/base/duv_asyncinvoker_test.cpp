/*
 * Checks in what order and on which thread posted closures run, and when they are freed, both for
 * an invoker with its own thread and for the main-loop invoker shared through a reference-counted
 * factory. MakeStep builds closures that report to a Journal when they run, and a DeathMark inside
 * each one reports when its callable is gone. Comparing the two tells a closure that ran from one
 * that was dropped but still released. The closures hold a bare pointer to the Journal, so it has
 * to outlive them.
 */
#include "engine/base/duv_asyncinvoker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/runloop/main_loop.h"
#include "tests/engine/base/thread_test_support.h"
#include "tests/support/hang_deadline.h"

namespace duv {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;
using testing::LogCapture;

// Records the order and thread of the closures that ran, and their deaths.
struct Journal {
  // Steps may run on another thread than the one reading the results, hence the lock. Both vectors
  // grow together, so entry i of each belongs to the same run.
  void Ran(int n) {
    std::lock_guard<std::mutex> lock(mutex);
    order.push_back(n);
    threads.push_back(std::this_thread::get_id());
  }
  // Returns a copy, so the caller can compare it after the lock is released while steps go on
  // running.
  std::vector<int> Order() {
    std::lock_guard<std::mutex> lock(mutex);
    return order;
  }
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  // Atomic because the last reference to a closure may be dropped on the invoker's thread while
  // the test polls the count.
  std::atomic<int> deaths{0};
};

// Counts a closure's destruction: every copy of the closure's callable shares one.
struct DeathMark {
  explicit DeathMark(Journal* j) : journal(j) {}
  ~DeathMark() { ++journal->deaths; }
  Journal* journal;
};

// A mark captured by value would count the death of each copy of the lambda. Sharing it makes one
// closure add exactly one to deaths.
AsyncClosure* MakeStep(Journal* journal, int n) {
  auto mark = std::make_shared<DeathMark>(journal);
  return MakeAsyncClosure([journal, n, mark] { journal->Ran(n); });
}

TEST(AutoAsyncInvokerTest, RunsClosuresInOrderOnItsThreadWithoutBlockingTheCaller) {
  Journal journal;
  AutoAsyncInvoker invoker;
  ASSERT_TRUE(invoker.Start());
  Event gate(true, false);
  // Parks the invoker's thread so the three steps queue up behind it. If DoInvoke waited for its
  // closure, this call would never return, since the gate opens only further down.
  invoker.DoInvoke(MakeAsyncClosure([&] { gate.Wait(Event::kForever); }));
  for (int n = 1; n <= 3; ++n) invoker.DoInvoke(MakeStep(&journal, n));
  EXPECT_TRUE(journal.Order().empty()) << "the caller did not wait";
  gate.Set();
  ASSERT_TRUE(Eventually([&] { return journal.Order().size() == 3; }));
  EXPECT_EQ(journal.Order(), (std::vector<int>{1, 2, 3}));
  // Reading threads without the lock is fine here: all three steps have been seen to finish
  // recording, and no other closure writes to the journal.
  for (auto id : journal.threads) EXPECT_NE(id, std::this_thread::get_id());
  // A closure is released some time after its body has recorded the run, so the count is polled
  // rather than read at once.
  ASSERT_TRUE(Eventually([&] { return journal.deaths.load() == 3; })) << "run closures are freed";
}

TEST(AutoAsyncInvokerTest, ClosureHeldElsewhereOutlivesItsRun) {
  Journal journal;
  RefPtr<AsyncClosure> held(MakeStep(&journal, 1));
  {
    AutoAsyncInvoker invoker;
    ASSERT_TRUE(invoker.Start());
    invoker.DoInvoke(held.get());
    ASSERT_TRUE(Eventually([&] { return journal.Order().size() == 1; }));
  }
  // The invoker is gone and has given up its reference, so held owns the only one left.
  EXPECT_EQ(journal.deaths.load(), 0);
  EXPECT_EQ(held->RefCount(), 1);
}

// Invokes on the invoker that is being destroyed.
class LateInvoker : public sigslot::has_slots<> {
 public:
  explicit LateInvoker(Journal* journal) : journal_(journal) {}
  void OnDestroyed() { invoker->DoInvoke(MakeStep(journal_, 99)); }
  // Must be set before the signal can fire, as OnDestroyed uses it without a null check.
  AutoAsyncInvoker* invoker = nullptr;

 private:
  Journal* journal_;
};

TEST(AutoAsyncInvokerTest, InvokingDuringDestructionWarnsOnceAndFreesTheClosure) {
  LogCapture log;
  Journal journal;
  LateInvoker late(&journal);  // outlives the invoker
  {
    AutoAsyncInvoker invoker;
    ASSERT_TRUE(invoker.Start());
    late.invoker = &invoker;
    invoker.SignalInvokerDestroyed.connect(&late, &LateInvoker::OnDestroyed);
  }
  // Leaving the block destroyed the invoker, whose signal called back into DoInvoke with step 99.
  // The step must not run, yet its mark must die.
  EXPECT_EQ(log.Count("Tried to invoke while destroying the invoker."), 1);
  EXPECT_TRUE(journal.Order().empty());
  EXPECT_EQ(journal.deaths.load(), 1);
}

class MainThreadInvokerTest : public ::testing::Test {
 protected:
  // The loop is shared by the whole process, so it is reset before and after each test to keep
  // queued messages from reaching the next one. The factory is shared as well, and its reference
  // count is expected to be back at 0 when a test ends.
  void SetUp() override { loop.reset(); }
  void TearDown() override { loop.reset(); }
  platform::MainLoop& loop = platform::MainLoop::shared();
  MTAIReferenceCountedSingletonFactory* factory = MTAIReferenceCountedSingletonFactory::Instance();
};

TEST_F(MainThreadInvokerTest, ClosuresRunOnTheMainLoopInOrderOnlyWhileItRuns) {
  Journal journal;
  SingletonRef<MainThreadAsyncInvoker> invoker(factory);
  ASSERT_TRUE(invoker);
  loop.runPending();  // this thread pumps: it is the main thread
  std::thread worker([&] {
    for (int n = 1; n <= 3; ++n) invoker->DoInvoke(MakeStep(&journal, n));
  });
  worker.join();
  // The worker has been joined, so all three posts are complete and an empty journal cannot just
  // mean that they are late.
  EXPECT_TRUE(journal.Order().empty()) << "nothing runs until the loop runs";
  ASSERT_TRUE(loop.runUntil([&] { return journal.Order().size() == 3; }, duvtest::kHangDeadline));
  EXPECT_EQ(journal.Order(), (std::vector<int>{1, 2, 3}));
  for (auto id : journal.threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_TRUE(loop.isMainThread());
  EXPECT_EQ(journal.deaths.load(), 3);
}

TEST_F(MainThreadInvokerTest, OldInvokersMessagesNeverReachANewInvokerAndAreFreed) {
  Journal journal;
  {
    SingletonRef<MainThreadAsyncInvoker> old(factory);
    old->DoInvoke(MakeStep(&journal, 1));
  }  // the last reference: the invoker is destroyed with its message queued
  SingletonRef<MainThreadAsyncInvoker> fresh(factory);
  fresh->DoInvoke(MakeStep(&journal, 2));
  loop.runPending();
  // Step 1 was posted first, so its absence shows that a message depends on its own invoker being
  // alive and not on its place in the queue.
  EXPECT_EQ(journal.Order(), (std::vector<int>{2}));
  EXPECT_EQ(journal.deaths.load(), 2) << "the dropped closure is released too";
}

TEST_F(MainThreadInvokerTest, ClosuresTheLoopDiscardsAreReleased) {
  Journal journal;
  SingletonRef<MainThreadAsyncInvoker> invoker(factory);
  invoker->DoInvoke(MakeStep(&journal, 1));
  // The invoker is still referenced here, so it is the reset alone that discards the message.
  loop.reset();
  EXPECT_TRUE(journal.Order().empty());
  EXPECT_EQ(journal.deaths.load(), 1);
}

TEST_F(MainThreadInvokerTest, FactoryKeepsOneInstanceWhileReferencesAreHeld) {
  // References taken by hand must be given back with ReleaseRef, which SingletonRef otherwise
  // takes care of.
  MainThreadAsyncInvoker* first = factory->AddRef();
  MainThreadAsyncInvoker* second = factory->AddRef();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(factory->RefCountForTesting(), 2);
  factory->ReleaseRef();
  EXPECT_EQ(factory->RefCountForTesting(), 1);
  Journal journal;
  // Posted while one reference remains and pumped after it is gone: a queued closure does not keep
  // the invoker alive.
  first->DoInvoke(MakeStep(&journal, 1));
  factory->ReleaseRef();
  EXPECT_EQ(factory->RefCountForTesting(), 0);
  loop.runPending();
  EXPECT_TRUE(journal.Order().empty()) << "the instance went with the last reference";
  factory->ReleaseRef();  // one too many: ignored
  EXPECT_EQ(factory->RefCountForTesting(), 0);
  SingletonRef<MainThreadAsyncInvoker> again(factory);
  EXPECT_TRUE(again);
  EXPECT_EQ(factory->RefCountForTesting(), 1);
  again.Release();
  // The count is already 0, and a repeated release must not push it below that.
  again.Release();
  EXPECT_EQ(factory->RefCountForTesting(), 0);
}

// Adds to a running sum, so the number of calls can be read from the result.
struct Adder {
  void Add(int a, int b) { sum += a + b; }
  int sum = 0;
};
void AddTo(int* out, int a, int b, int c) { *out += a + b + c; }

TEST(AsyncClosureTest, FunctorsCallWithCopiesOfTheirArguments) {
  Adder adder;
  int total = 0;
  RefPtr<AsyncClosure> method(
      new RefCountImpl<FireAndForgetAsyncClosure<MethodFunctor<Adder, void (Adder::*)(int, int), int, int>>>(
          MethodFunctor<Adder, void (Adder::*)(int, int), int, int>(&adder, &Adder::Add, 2, 3)));
  RefPtr<AsyncClosure> plain(new RefCountImpl<FireAndForgetAsyncClosure<Functor<void (*)(int*, int, int, int), int*, int, int, int>>>(
      Functor<void (*)(int*, int, int, int), int*, int, int, int>(&AddTo, &total, 1, 2, 3)));
  // Run directly, without an invoker. The stored arguments survive a run: two calls of Add(2, 3)
  // make 10, while one call of AddTo adds 1 + 2 + 3 through the copied pointer and makes 6.
  method->Execute();
  method->Execute();
  plain->Execute();
  EXPECT_EQ(adder.sum, 10);
  EXPECT_EQ(total, 6);
}

}  // namespace
}  // namespace duv
