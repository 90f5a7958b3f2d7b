/*
 * Drives a MessageQueue from a single thread on a clock the tests advance by hand, so delays and
 * delivery order come out exact. A test posts messages, moves the clock, takes what is due with
 * Get or Drain, and compares the ids. Whoever takes a message owns its data, while the queue frees
 * the data of messages it drops. CountedData makes this visible by counting deletions in the
 * counter it is given. Several tests destroy or clear a handler at awkward moments, since a queue
 * must not call a handler that is gone.
 */
#include "engine/base/duv_messagequeue.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "tests/engine/base/thread_test_support.h"

namespace duv {
namespace {

using testing::CountedData;
using testing::LogCapture;
using testing::ManualMillis;

class Recorder : public MessageHandler {
 public:
  void OnMessage(Message* msg) override {
    ids.push_back(msg->id);
    // The handler owns the data once it is called. Messages posted without data are fine here, as
    // deleting null does nothing.
    delete msg->data;
  }
  std::vector<uint32_t> ids;
};

class MessageQueueTest : public ::testing::Test {
 protected:
  // Must come before the first post, because due times are worked out from this clock.
  void SetUp() override { queue.SetClockForTesting(clock.AsClock()); }
  // Every message available now, in delivery order.
  std::vector<uint32_t> Drain() {
    std::vector<uint32_t> ids;
    Message msg;
    // A wait of 0 makes Get return false as soon as nothing is due, so delayed messages stay
    // queued and the loop ends.
    while (queue.Get(&msg, 0)) {
      ids.push_back(msg.id);
      delete msg.data;
    }
    return ids;
  }
  // Declared before the queue, so it is destroyed after it and the queue's clock source stays
  // valid throughout.
  ManualMillis clock;
  MessageQueue queue;
  // Declared last and so destroyed first, while the queue still exists to be purged of this
  // handler's messages.
  Recorder handler;
};

TEST_F(MessageQueueTest, EqualDelaysKeepPostingOrderAndOverdueComeAfterQueuedImmediates) {
  queue.PostDelayed(100, &handler, 1);
  queue.PostDelayed(100, &handler, 2);
  queue.PostDelayed(50, &handler, 3);
  queue.Post(&handler, 4);
  EXPECT_EQ(Drain(), (std::vector<uint32_t>{4}));
  queue.Post(&handler, 5);
  clock.now += 100;
  queue.Post(&handler, 6);
  // 6 was posted after 3, 1 and 2 had fallen due, yet it precedes them: overdue messages line up
  // behind the immediates already queued. Among themselves they go by due time, 3 at 50 ms, then 1
  // and 2 at 100 ms in posting order.
  EXPECT_EQ(Drain(), (std::vector<uint32_t>{5, 6, 3, 1, 2}));
}

TEST_F(MessageQueueTest, DelayedOrderHoldsAcrossTheWrapOf32BitMilliseconds) {
  // Starts 10 ms before the 32-bit counter wraps, so message 1 is due at stamp 10 and message 2
  // still before the wrap.
  clock.now = (uint64_t{1} << 32) - 10;
  queue.PostDelayed(20, &handler, 1);  // due after the 32-bit counter wraps
  queue.PostDelayed(5, &handler, 2);   // due before it wraps
  // The cast drops the high bits: 15 ms from now is 5 ms past the wrap, so the stamp is 5.
  const uint32_t stampAfterWrap = static_cast<uint32_t>(clock.now.load() + 15);
  queue.PostAt(stampAfterWrap, &handler, 3);
  clock.now += 7;
  EXPECT_EQ(Drain(), (std::vector<uint32_t>{2}));
  clock.now += 30;
  // Due times are 5 ms and 10 ms past the wrap, so 3 precedes 1 although it was posted later.
  EXPECT_EQ(Drain(), (std::vector<uint32_t>{3, 1}));
}

TEST_F(MessageQueueTest, GetDelayAndZeroWaitReportTheQueueState) {
  Message msg;
  EXPECT_FALSE(queue.Get(&msg, 0));
  // -1 means that nothing is queued, as opposed to 0 for a message that is ready now.
  EXPECT_EQ(queue.GetDelay(), -1);
  queue.PostDelayed(40, &handler, 1);
  EXPECT_EQ(queue.GetDelay(), 40);
  clock.now += 15;
  EXPECT_EQ(queue.GetDelay(), 25);
  EXPECT_FALSE(queue.Get(&msg, 0));
  queue.Post(&handler, 2);
  EXPECT_EQ(queue.GetDelay(), 0);
  clock.now += 25;
  EXPECT_EQ(Drain(), (std::vector<uint32_t>{2, 1}));
  // A stamp in the past is delivered at once.
  queue.PostAt(static_cast<uint32_t>(clock.now.load() - 500), &handler, 3);
  // A stamp 500 ms back must count as overdue, not as nearly 2^32 ms ahead.
  EXPECT_EQ(queue.GetDelay(), 0);
  EXPECT_EQ(Drain(), (std::vector<uint32_t>{3}));
}

TEST_F(MessageQueueTest, LateTimeSensitiveMessageLogsItsIdAndDelay) {
  struct Case {
    uint64_t deliveredAfter;
    int warnings;
  };
  for (const Case c : {Case{200, 1}, Case{150, 0}, Case{20, 0}}) {
    // A new capture for each case, so lines from an earlier case are not counted again.
    LogCapture log;
    // The last argument marks the message as time-sensitive, which is what makes a late delivery
    // worth a log line.
    queue.Post(&handler, 7, nullptr, true);
    clock.now += c.deliveredAfter;
    EXPECT_EQ(Drain(), (std::vector<uint32_t>{7}));
    EXPECT_EQ(log.Count("Get: id: 7  delay: " + std::to_string(c.deliveredAfter) + "ms"), c.warnings)
        << c.deliveredAfter;
    // The shorter text also matches a line with a different id or delay, so this rules out a stray
    // second warning.
    EXPECT_EQ(log.Count("Get: "), c.warnings) << c.deliveredAfter;
  }
}

TEST_F(MessageQueueTest, ClearRemovesMatchingMessagesFromPeekImmediateAndDelayed) {
  Recorder other;
  struct Case {
    const char* name;
    // A null handler and kMessageIdAny each match anything; a message is removed when both handler
    // and id match.
    MessageHandler* handler;
    uint32_t id;
    std::vector<uint32_t> left;
  };
  // ids: 10 peeked (handler), 1 immediate (handler), 2 immediate (other),
  //      1 delayed (handler) as 11, 2 delayed (other) as 12 -- see Fill.
  const std::vector<Case> cases = {
      {"everything", nullptr, kMessageIdAny, {}},
      {"one handler", &handler, kMessageIdAny, {2, 12}},
      {"one id", nullptr, 10, {1, 2, 11, 12}},
      {"handler and id", &other, 12, {10, 1, 2, 11}},
  };
  for (const auto& c : cases) {
    std::atomic<int> deletes{0};
    queue.Post(&handler, 10, new CountedData(&deletes));
    Message peeked;
    // Peek runs while 10 is the sole message, so that one is held as the peeked message and Clear
    // has a third place to search.
    ASSERT_TRUE(queue.Peek(&peeked, 0));
    queue.Post(&handler, 1, new CountedData(&deletes));
    queue.Post(&other, 2, new CountedData(&deletes));
    queue.PostDelayed(10, &handler, 11, new CountedData(&deletes));
    queue.PostDelayed(10, &other, 12, new CountedData(&deletes));

    MessageList removed;
    queue.Clear(c.handler, c.id, &removed);
    EXPECT_EQ(removed.size(), 5 - c.left.size()) << c.name;
    // With a list given, Clear hands the data over to the caller instead of freeing it.
    for (auto& m : removed) delete m.data;
    const int removedDeletes = deletes.load();
    EXPECT_EQ(removedDeletes, static_cast<int>(removed.size())) << c.name;

    clock.now += 10;
    EXPECT_EQ(Drain(), c.left) << c.name;
    // Whatever was not removed is freed by Drain, so the sum is 5 in each case. For "one handler",
    // that is 3 removed and 2 drained.
    EXPECT_EQ(deletes.load(), 5) << c.name;
  }
}

TEST_F(MessageQueueTest, ClearWithoutListDeletesTheData) {
  std::atomic<int> deletes{0};
  queue.Post(&handler, 1, new CountedData(&deletes));
  queue.PostDelayed(5, &handler, 2, new CountedData(&deletes));
  queue.Clear(nullptr);
  EXPECT_EQ(deletes.load(), 2);
  EXPECT_TRUE(queue.empty());
}

TEST_F(MessageQueueTest, DestroyedHandlerIsPurgedFromEveryQueue) {
  MessageQueue second;
  second.SetClockForTesting(clock.AsClock());
  std::atomic<int> deletes{0};
  auto doomed = std::make_unique<Recorder>();
  queue.Post(doomed.get(), 1, new CountedData(&deletes));
  queue.PostDelayed(5, doomed.get(), 2, new CountedData(&deletes));
  second.Post(doomed.get(), 3, new CountedData(&deletes));
  queue.Post(&handler, 4);
  second.PostDelayed(5, &handler, 5);
  doomed.reset();
  // The data is freed during the handler's destruction, before any Get, and in both queues.
  EXPECT_EQ(deletes.load(), 3);
  clock.now += 5;
  EXPECT_EQ(Drain(), (std::vector<uint32_t>{4}));
  Message msg;
  ASSERT_TRUE(second.Get(&msg, 0));
  EXPECT_EQ(msg.id, 5u);
  EXPECT_EQ(msg.handler, &handler);
}

// A handler whose only message came in one way is still purged when it goes; a
// handler that never had a message goes without touching the queues.
TEST_F(MessageQueueTest, EachWayIntoAQueueMarksTheHandlerForPurging) {
  // Each entry posts a single message, so a posting path that failed to mark the handler would
  // leave that message behind and show up by name.
  const std::vector<std::pair<const char*, std::function<void(MessageHandler*, MessageData*)>>> ways = {
      {"post", [&](MessageHandler* h, MessageData* d) { queue.Post(h, 1, d); }},
      {"post delayed", [&](MessageHandler* h, MessageData* d) { queue.PostDelayed(5, h, 1, d); }},
      {"post at", [&](MessageHandler* h, MessageData* d) { queue.PostAt(static_cast<uint32_t>(clock.now + 5), h, 1, d); }},
  };
  for (const auto& [name, post] : ways) {
    SCOPED_TRACE(name);
    std::atomic<int> deletes{0};
    auto doomed = std::make_unique<Recorder>();
    post(doomed.get(), new CountedData(&deletes));
    doomed.reset();
    EXPECT_EQ(deletes.load(), 1);
    EXPECT_TRUE(queue.empty());
  }
  queue.Post(&handler, 7);
  { Recorder never_posted; }
  clock.now += 5;
  EXPECT_EQ(Drain(), (std::vector<uint32_t>{7}));
}

TEST_F(MessageQueueTest, DisposeMarkedMessagesAreSkippedAndFreed) {
  std::atomic<int> deletes{0};
  queue.Post(&handler, kMessageIdDispose, new CountedData(&deletes));
  queue.Post(&handler, 1);
  // Get frees the marked message and goes on to the next one, so the caller sees no trace of it.
  EXPECT_EQ(Drain(), (std::vector<uint32_t>{1}));
  EXPECT_EQ(deletes.load(), 1);
}

TEST_F(MessageQueueTest, QuittingQueueRefusesPostsAndDrainsWhatIsQueued) {
  std::atomic<int> deletes{0};
  queue.Post(&handler, 1);
  queue.Quit();
  EXPECT_TRUE(queue.IsQuitting());
  queue.Post(&handler, 2, new CountedData(&deletes));
  queue.PostDelayed(0, &handler, 3, new CountedData(&deletes));
  EXPECT_EQ(deletes.load(), 2) << "refused posts free their data";
  Message msg;
  // A wait of kForever returns at once here because a message is still queued; quitting does not
  // discard it.
  EXPECT_TRUE(queue.Get(&msg, MessageQueue::kForever));
  EXPECT_EQ(msg.id, 1u);
  EXPECT_FALSE(queue.Get(&msg, MessageQueue::kForever)) << "quitting: no wait";
  queue.Restart();
  queue.Post(&handler, 4);
  EXPECT_EQ(Drain(), (std::vector<uint32_t>{4}));
}

TEST_F(MessageQueueTest, PeekKeepsTheMessageForTheNextGet) {
  queue.Post(&handler, 1);
  queue.Post(&handler, 2);
  Message a, b, c;
  ASSERT_TRUE(queue.Peek(&a, 0));
  ASSERT_TRUE(queue.Peek(&b, 0));
  // Hands out the message that Peek kept, so 1 leaves the queue here and Drain finds just 2.
  ASSERT_TRUE(queue.Get(&c, 0));
  EXPECT_EQ(a.id, 1u);
  EXPECT_EQ(b.id, 1u);
  EXPECT_EQ(c.id, 1u);
  EXPECT_EQ(Drain(), (std::vector<uint32_t>{2}));
}

// Get hands a message out before Dispatch runs it: a clear in between takes it back,
// and Dispatch then frees its data instead of calling a handler that may be gone.
TEST_F(MessageQueueTest, AMessageClearedBetweenGetAndDispatchIsDroppedThere) {
  Recorder other;
  struct Case {
    const char* name;
    MessageHandler* handler;  // of the clear
    uint32_t id;
    bool delivered;
  };
  const std::vector<Case> cases = {
      {"its handler", &handler, kMessageIdAny, false},
      {"its handler and id", &handler, 3, false},
      {"everything", nullptr, kMessageIdAny, false},
      {"its id", nullptr, 3, false},
      {"another handler", &other, kMessageIdAny, true},
      {"another id", &handler, 4, true},
  };
  for (const auto& c : cases) {
    handler.ids.clear();
    std::atomic<int> deletes{0};
    queue.Post(&handler, 3, new CountedData(&deletes));
    Message msg;
    ASSERT_TRUE(queue.Get(&msg, 0)) << c.name;
    MessageList removed;
    queue.Clear(c.handler, c.id, &removed);
    EXPECT_TRUE(removed.empty()) << c.name << ": the data stays with the taken message";
    queue.Dispatch(&msg);
    EXPECT_EQ(handler.ids, c.delivered ? std::vector<uint32_t>{3} : std::vector<uint32_t>{}) << c.name;
    // One deletion in either outcome: Recorder frees the data when the message is delivered,
    // Dispatch when it was cleared.
    EXPECT_EQ(deletes.load(), 1) << c.name;
  }
}

TEST_F(MessageQueueTest, AHandlerDestroyedBetweenGetAndDispatchIsNotCalled) {
  std::atomic<int> deletes{0};
  auto doomed = std::make_unique<Recorder>();
  queue.Post(doomed.get(), 1, new CountedData(&deletes));
  Message msg;
  ASSERT_TRUE(queue.Get(&msg, 0));
  doomed.reset();
  queue.Dispatch(&msg);  // the fault: a call into the freed handler
  EXPECT_EQ(deletes.load(), 1);
}

// Peek takes its message with Get and then keeps it: a clear in between (here from
// within Get) takes it back, and Peek goes on to the next message.
TEST_F(MessageQueueTest, AMessageClearedWhilePeekTakesItIsNotKept) {
  // Relies on Peek fetching its message through the virtual Get, which gives the test a point to
  // clear between the two steps.
  class ClearingQueue : public MessageQueue {
   public:
    bool Get(Message* msg, int cmsWait = kForever, bool processIo = true) override {
      const bool got = MessageQueue::Get(msg, cmsWait, processIo);
      if (got && msg->id == clearId) Clear(nullptr, clearId);
      return got;
    }
    // 0 switches the clearing off, as no message in this test has that id.
    uint32_t clearId = 0;
  } clearing;
  std::atomic<int> deletes{0};
  clearing.clearId = 1;
  clearing.Post(&handler, 1, new CountedData(&deletes));
  clearing.Post(&handler, 2);
  Message msg;
  ASSERT_TRUE(clearing.Peek(&msg, 0));
  EXPECT_EQ(msg.id, 2u);
  EXPECT_EQ(deletes.load(), 1);
  clearing.clearId = 0;
  ASSERT_TRUE(clearing.Get(&msg, 0));
  // The message Peek kept is delivered once, and the false result after it shows that the cleared
  // one did not come back.
  EXPECT_EQ(msg.id, 2u);
  EXPECT_FALSE(clearing.Get(&msg, 0));
}

TEST_F(MessageQueueTest, DispatchHandsTheMessageToItsHandler) {
  queue.Post(&handler, 9);
  Message msg;
  ASSERT_TRUE(queue.Get(&msg, 0));
  queue.Dispatch(&msg);
  EXPECT_EQ(handler.ids, (std::vector<uint32_t>{9}));
}

}  // namespace
}  // namespace duv
