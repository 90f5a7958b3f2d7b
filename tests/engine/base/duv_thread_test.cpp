#include "engine/base/duv_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/duv_asyncinvoker.h"
#include "tests/engine/base/thread_test_support.h"
#include "tests/support/hang_deadline.h"
#include "tests/support/joined_threads.h"

namespace duv {
namespace {

using testing::Blocker;
using testing::CountedData;
using testing::Eventually;
using testing::LogCapture;

// Records which thread ran each message.
class ThreadRecorder : public MessageHandler {
 public:
  void OnMessage(Message* msg) override {
    std::lock_guard<std::mutex> lock(mutex);
    ids.push_back(msg->id);
    threads.push_back(Thread::Current());
    delete msg->data;
  }
  std::vector<uint32_t> Ids() {
    std::lock_guard<std::mutex> lock(mutex);
    return ids;
  }
  std::mutex mutex;
  std::vector<uint32_t> ids;
  std::vector<Thread*> threads;
};

TEST(ThreadTest, RunsPostedMessagesInOrderOnItsOwnThreadAndLogsBeginAndEnd) {
  LogCapture log;
  ThreadRecorder handler;
  {
    Thread thread;
    thread.SetName("worker-a");
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.Start()) << "already running";
    for (uint32_t id = 1; id <= 3; ++id) thread.Post(&handler, id);
    ASSERT_TRUE(Eventually([&] { return handler.Ids().size() == 3; }));
    thread.Stop();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(handler.ids, (std::vector<uint32_t>{1, 2, 3}));
    for (Thread* t : handler.threads) EXPECT_EQ(t, &thread);
  }
  EXPECT_EQ(log.Count("Thread worker-a Id = "), 2);
  EXPECT_EQ(log.Count(" begin."), 1);
  EXPECT_EQ(log.Count(" end."), 1);
}

TEST(ThreadTest, NamesAreKeptWholeButCutForTheOs) {
  Thread thread;
  EXPECT_EQ(thread.name().rfind("Thread 0x", 0), 0u) << thread.name();
  const std::string longName = "ConnectWorkerWithAVeryLongName";
  ASSERT_TRUE(thread.SetName(longName));
  class OsName : public Runnable {
   public:
    void Run(Thread*) override {
      char buf[64] = {};
      pthread_getname_np(pthread_self(), buf, sizeof(buf));
      name = buf;
    }
    std::string name;
  } runnable;
  ASSERT_TRUE(thread.Start(&runnable));
  EXPECT_FALSE(thread.SetName("other")) << "refused while running";
  thread.Join();
  EXPECT_EQ(thread.name(), longName);
  EXPECT_EQ(runnable.name, longName.substr(0, Thread::kOsNameMax));

  Thread suffixed;
  int object = 0;
  ASSERT_TRUE(suffixed.SetName("Obj", &object));
  EXPECT_LE(suffixed.name().size(), 3u + 15u);
  EXPECT_EQ(suffixed.name().rfind("Obj 0x", 0), 0u);
}

TEST(ThreadTest, RaisedPriorityStartsEvenWhenThePlatformRefusesIt) {
  for (int priority : {PRIORITY_IDLE, PRIORITY_ABOVE_NORMAL, PRIORITY_HIGH}) {
    Thread thread;
    ASSERT_TRUE(thread.SetPriority(priority));
    ThreadRecorder handler;
    ASSERT_TRUE(thread.Start()) << priority;
    EXPECT_FALSE(thread.SetPriority(PRIORITY_NORMAL));
    thread.Send(&handler, 1);
    EXPECT_EQ(handler.Ids().size(), 1u) << priority;
    thread.Stop();
  }
}

// Sends `id` to `target` from its OnMessage when asked, to build send cycles.
class Bouncer : public MessageHandler {
 public:
  void OnMessage(Message* msg) override {
    ++received;
    if (msg->id == 1 && target) target->Send(peer, 2);
  }
  Thread* target = nullptr;
  MessageHandler* peer = nullptr;
  std::atomic<int> received{0};
};

TEST(ThreadTest, TwoThreadsSendingToEachOtherBothComplete) {
  Thread a, b;
  ASSERT_TRUE(a.Start());
  ASSERT_TRUE(b.Start());
  Bouncer onA, onB;
  onA.target = &b;  // a handler on a, sending to b
  onA.peer = &onB;
  onB.target = &a;
  onB.peer = &onA;
  std::thread x([&] { a.Send(&onA, 1); });
  std::thread y([&] { b.Send(&onB, 1); });
  x.join();
  y.join();
  EXPECT_EQ(onA.received.load(), 2);
  EXPECT_EQ(onB.received.load(), 2);
}

TEST(ThreadTest, ClearWakesBlockedSendersAndFreesTheirData) {
  Thread target;
  ASSERT_TRUE(target.Start());
  Blocker blocker;
  target.Post(&blocker, 0);
  ASSERT_EQ(blocker.entered.Wait(duvtest::kHangDeadlineMs), Event::kSignaled);

  ThreadRecorder never;
  std::atomic<int> deletes{0};
  std::atomic<int> returned{0};
  // The target's stop wakes a sender still blocked.
  duvtest::JoinedThreads senders([&] {
    blocker.release.Set();
    target.Stop();
  });
  for (int i = 0; i < 2; ++i) {
    senders.start([&] {
      target.Send(&never, 5, new CountedData(&deletes));
      ++returned;
    });
  }
  // The senders queue at their own pace; each Clear wakes those that did.
  ASSERT_TRUE(Eventually([&] {
    target.Clear(nullptr);
    return returned.load() == 2;
  }));
  senders.join();
  EXPECT_EQ(deletes.load(), 2);
  blocker.release.Set();
  target.Stop();
  EXPECT_TRUE(never.Ids().empty());
}

TEST(ThreadTest, SendToAThreadThatIsNotRunningReturnsAtOnce) {
  ThreadRecorder handler;
  std::atomic<int> deletes{0};
  Thread never;
  never.Send(&handler, 1, new CountedData(&deletes));
  Thread stopped;
  ASSERT_TRUE(stopped.Start());
  stopped.Stop();
  stopped.Send(&handler, 2, new CountedData(&deletes));
  EXPECT_EQ(deletes.load(), 2);
  EXPECT_TRUE(handler.Ids().empty());
}

TEST(ThreadTest, SendToTheCallingThreadRunsDirectly) {
  AutoThread self;
  ThreadRecorder handler;
  Thread::Current()->Send(&handler, 3);
  EXPECT_EQ(handler.Ids(), (std::vector<uint32_t>{3}));
}

TEST(ThreadTest, DestroyedHandlerIsNeverCalledAgain) {
  Thread thread;
  ASSERT_TRUE(thread.Start());
  Blocker blocker;
  thread.Post(&blocker, 0);
  ASSERT_EQ(blocker.entered.Wait(duvtest::kHangDeadlineMs), Event::kSignaled);
  auto doomed = std::make_unique<ThreadRecorder>();
  ThreadRecorder kept;
  thread.Post(doomed.get(), 1);
  thread.PostDelayed(1, doomed.get(), 2);
  thread.Post(&kept, 3);
  doomed.reset();
  blocker.release.Set();
  thread.Post(&kept, 4);
  thread.Stop();  // a quitting thread still drains what was queued
  EXPECT_EQ(kept.Ids(), (std::vector<uint32_t>{3, 4}));
}

// The writer-thread fault: the thread has taken a handler's message and not yet
// dispatched it when another thread destroys the handler. The hook holds the thread
// in that window until the destruction has returned.
TEST(ThreadTest, AHandlerDestroyedAfterItsMessageWasTakenIsNotCalled) {
  testing::TakenHold hold;
  Thread thread;
  thread.SetTakenHookForTesting(hold.Hook());
  ASSERT_TRUE(thread.Start());
  std::atomic<int> deletes{0};
  auto doomed = std::make_unique<ThreadRecorder>();
  ThreadRecorder kept;
  hold.watched = doomed.get();
  thread.Post(doomed.get(), 1, new CountedData(&deletes));
  ASSERT_EQ(hold.taken.Wait(duvtest::kHangDeadlineMs), Event::kSignaled);
  doomed.reset();  // does not wait for the thread: the message is not running yet
  hold.resume.Set();
  thread.Post(&kept, 2);
  thread.Stop();
  EXPECT_EQ(deletes.load(), 1);
  EXPECT_EQ(kept.Ids(), (std::vector<uint32_t>{2}));
}

// Holds the dispatch of its message until released, and records whether the handler's
// end (or the clear of its messages) had returned by then. After the release it reads
// only the gate, never the handler, which a broken end would have freed.
struct Gate {
  Event entered{true, false};
  Event release{true, false};
  std::atomic<bool> ended{false};
  std::atomic<bool> endedWhileRunning{false};
};

class GatedHandler : public MessageHandler {
 public:
  explicit GatedHandler(Gate* gate) : gate_(gate) {}
  void OnMessage(Message*) override {
    Gate* gate = gate_;
    gate->entered.Set();
    gate->release.Wait(Event::kForever);
    gate->endedWhileRunning = gate->ended.load();
  }

 private:
  Gate* gate_;
};

// Destroying a handler, or clearing its messages, from another thread returns only
// once its message being dispatched (posted or sent) has returned.
TEST(ThreadTest, EndingAHandlerElsewhereWaitsForItsRunningMessage) {
  struct Case {
    const char* name;
    bool sent;
    bool destroy;  // else a clear of the handler's messages
  };
  for (const Case c : {Case{"posted, destroyed", false, true}, Case{"sent, destroyed", true, true},
                       Case{"posted, cleared", false, false}, Case{"sent, cleared", true, false}}) {
    SCOPED_TRACE(c.name);
    Thread thread;
    ASSERT_TRUE(thread.Start());
    Gate gate;
    auto handler = std::make_unique<GatedHandler>(&gate);
    duvtest::JoinedThreads sender([&] { gate.release.Set(); });
    if (c.sent) {
      sender.start([&, h = handler.get()] { thread.Send(h, 1); });
    } else {
      thread.Post(handler.get(), 1);
    }
    ASSERT_EQ(gate.entered.Wait(duvtest::kHangDeadlineMs), Event::kSignaled);
    std::thread ender([&] {
      if (c.destroy) {
        handler.reset();
      } else {
        thread.Clear(handler.get());
      }
      gate.ended = true;
    });
    // Room for a broken end to return first; a sound one waits whatever the timing.
    for (int i = 0; i < 50 && !gate.ended.load(); ++i) Thread::SleepMs(2);
    gate.release.Set();
    ender.join();
    sender.join();
    thread.Stop();  // the message has returned
    EXPECT_FALSE(gate.endedWhileRunning.load());
    EXPECT_TRUE(gate.ended.load());
  }
}

// Holds its thread until the thread's destruction has begun (the queue quits).
class UntilQuitting : public MessageHandler {
 public:
  void OnMessage(Message*) override {
    Thread* self = Thread::Current();
    EXPECT_TRUE(testing::Eventually([self] { return self->IsQuitting(); }));
  }
};

// A thread being destroyed still runs what was queued before its join returns. A handler
// cleared (ended) on a third thread in that window is not run after its clear returns: its
// message taken and not yet dispatched is dropped, and one being dispatched is waited for.
// The same for an invoker's thread, whose destruction stops it the same way.
TEST(ThreadTest, AHandlerClearedWhileItsThreadIsBeingDestroyedIsNotRunAfterTheClear) {
  struct Case {
    const char* name;
    bool invoker;
    bool taken;  // held between taking and dispatching; else held while dispatched
  };
  for (const Case c : {Case{"thread, taken", false, true}, Case{"thread, running", false, false},
                       Case{"invoker, taken", true, true}, Case{"invoker, running", true, false}}) {
    SCOPED_TRACE(c.name);
    testing::TakenHold hold;
    Gate gate;
    UntilQuitting until;
    GatedHandler handler(&gate);
    std::unique_ptr<Thread> thread;
    if (c.invoker) {
      thread = std::make_unique<AutoAsyncInvoker>();
    } else {
      thread = std::make_unique<Thread>();
    }
    thread->SetTakenHookForTesting(hold.Hook());
    if (c.taken) hold.watched = &handler;
    ASSERT_TRUE(thread->Start());
    thread->Post(&until);
    thread->Post(&handler, 1);
    duvtest::JoinedThreads destroyer([&] {
      gate.release.Set();
      hold.resume.Set();
    });
    destroyer.start([&] { thread.reset(); });
    ASSERT_EQ((c.taken ? hold.taken : gate.entered).Wait(duvtest::kHangDeadlineMs), Event::kSignaled);
    // What a handler's end does; the handler itself stays, so a broken clear fails the
    // checks below rather than calling into freed memory.
    std::thread ender([&] {
      ClearFromAllQueues(&handler);
      gate.ended = true;
    });
    // Room for a broken end to return first; a sound one waits whatever the timing.
    for (int i = 0; i < 50 && !gate.ended.load(); ++i) Thread::SleepMs(2);
    gate.release.Set();
    hold.resume.Set();
    ender.join();
    destroyer.join();
    EXPECT_FALSE(gate.endedWhileRunning.load());
    EXPECT_TRUE(gate.ended.load());
  }
}

// On its own thread a handler may clear its messages and end itself from its
// OnMessage: nothing there waits for the dispatch that is running it.
class SelfEnding : public MessageHandler {
 public:
  SelfEnding(MessageQueue* queue, std::atomic<int>* calls) : queue_(queue), calls_(calls) {}
  void OnMessage(Message* msg) override {
    ++*calls_;
    delete msg->data;
    queue_->Clear(this);
    delete this;
  }

 private:
  MessageQueue* queue_;
  std::atomic<int>* calls_;
};

TEST(ThreadTest, AHandlerEndsItselfInItsOwnMessage) {
  Thread thread;
  std::atomic<int> calls{0};
  std::atomic<int> deletes{0};
  // Both queued before the thread runs: the first one ends the handler.
  auto* handler = new SelfEnding(&thread, &calls);
  thread.Post(handler, 1);
  thread.Post(handler, 2, new CountedData(&deletes));
  ASSERT_TRUE(thread.Start());
  // A sent message too; it returns once its handler has ended itself.
  thread.Send(new SelfEnding(&thread, &calls), 3);
  thread.Stop();  // a quitting thread still runs what was queued
  EXPECT_EQ(calls.load(), 2);
  EXPECT_EQ(deletes.load(), 1) << "the second message was cleared";
}

TEST(ThreadTest, ProcessMessagesReturnsAfterItsTime) {
  AutoThread self;
  Thread* current = Thread::Current();
  ThreadRecorder handler;
  current->Post(&handler, 1);
  EXPECT_TRUE(current->ProcessMessages(0));
  EXPECT_EQ(handler.Ids(), (std::vector<uint32_t>{1}));
  current->Quit();
  EXPECT_FALSE(current->ProcessMessages(MessageQueue::kForever));
  current->Restart();
}

TEST(ThreadTest, SleepMsSleepsOnTheMonotonicClock) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(Thread::SleepMs(5));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5));
}

TEST(BlockingQueueTest, PopsInFifoOrderAndReportsTheQuitItem) {
  struct Case {
    std::vector<uint32_t> ids;
    std::vector<bool> results;
  };
  const std::vector<Case> cases = {
      {{1, 2, 3}, {true, true, true}},
      {{4, kMessageIdQuit, 5}, {true, false, true}},
      {{kMessageIdQuit}, {false}},
  };
  for (const auto& c : cases) {
    BlockingQueue queue;
    for (uint32_t id : c.ids) queue.Push(id, nullptr);
    for (size_t i = 0; i < c.ids.size(); ++i) {
      Message msg;
      EXPECT_EQ(queue.Pop(&msg), c.results[i]) << i;
      EXPECT_EQ(msg.id, c.ids[i]);
    }
  }
}

TEST(BlockingQueueTest, PushManyWakesEveryWaitingPopper) {
  BlockingQueue queue;
  std::atomic<int> popped{0};
  std::vector<std::thread> poppers;
  for (int i = 0; i < 3; ++i) {
    poppers.emplace_back([&] {
      Message msg;
      if (queue.Pop(&msg)) ++popped;
    });
  }
  MessageData* data[3] = {nullptr, nullptr, nullptr};
  queue.PushMany(8, data, 3);
  for (auto& p : poppers) p.join();
  EXPECT_EQ(popped.load(), 3);
}

// Runs until its stop event, recording what the group handed it.
class Worker : public RunnableEx {
 public:
  void Run(ThreadRecord* record) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      seen.emplace_back(record->tag, record->user_data, Thread::Current() == record->thread.get());
    }
    record->stop_event.Wait(Event::kForever);
  }
  std::mutex mutex;
  std::vector<std::tuple<int, uint64_t, bool>> seen;
};

TEST(ThreadGroupTest, StartsWorkersWithTheirRecordsAndStopsThemAll) {
  Worker worker;
  ThreadGroup group;
  Thread* first = group.AddThread(&worker, 0, 11, "MultipleTimer");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->name(), "MultipleTimer");
  ASSERT_NE(group.AddThread(&worker, 0, 12, "MultipleTimer"), nullptr);
  ASSERT_NE(group.AddThread(&worker, 1, 13, "Other"), nullptr);
  EXPECT_EQ(group.Count(0), 2);
  EXPECT_EQ(group.Count(1), 1);
  EXPECT_EQ(group.Count(2), 0);
  group.StopAll();
  EXPECT_EQ(group.Count(0), 0);
  std::sort(worker.seen.begin(), worker.seen.end());
  EXPECT_EQ(worker.seen, (std::vector<std::tuple<int, uint64_t, bool>>{
                             {0, 11, true}, {0, 12, true}, {1, 13, true}}));
}

}  // namespace
}  // namespace duv
