/*
 * Checks a broadcaster that splits a session list into jobs and sends them in small portions from
 * OnTimer. Broadcast only queues the work, so a test must then call OnTimer, directly or through
 * Run, which also moves the fake clock. FlakyManager sits at the sending end: what goes through
 * lands in sent and what it refuses lands in failedAt with its time, and the tests compare the two
 * for order and delay.
 */
#include "engine/io/io_broadcast_manager.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/engine/io/io_fake_manager.h"

namespace duv {
namespace {

using testing::FakeManager;
using testing::FakeShared;

// A manager whose sends fail for chosen sessions, a given number of times each
// (-1: always).
class FlakyManager : public FakeManager {
 public:
  using FakeManager::FakeManager;
  // A count of 1 refuses one send, drops to 0 and lets the next through, while -1 is not counted
  // down and refuses for good. fakeNow must be set before a refusal, since calling an empty
  // std::function throws.
  bool SafeSend(uint32_t id, OutBuffer* b) override {
    auto it = failures.find(id);
    if (it != failures.end() && it->second != 0) {
      if (it->second > 0) --it->second;
      failedAt.push_back({id, fakeNow()});
      return false;
    }
    return FakeManager::SafeSend(id, b);
  }
  std::map<uint32_t, int> failures;
  std::vector<std::pair<uint32_t, int64_t>> failedAt;
  std::function<int64_t()> fakeNow;
};

class BroadcastTest : public ::testing::Test {
 protected:
  BroadcastTest() { mgr.fakeNow = [this] { return fake.wheel.now; }; }
  ~BroadcastTest() override {
    // Closes what Sessions created, so a test that closes a session itself must first take it out
    // of this list.
    for (IoSession* s : sessions) fake.CloseSession(s);
  }
  std::vector<IoSession*> Sessions(int n) {
    std::vector<IoSession*> out;
    for (int i = 0; i < n; ++i) out.push_back(mgr.Create(kIoST_TCP));
    sessions.insert(sessions.end(), out.begin(), out.end());
    return out;
  }
  // Ticks on the manual clock, 1 ms each, until nothing is left or `ms` pass.
  void Run(int ms) {
    for (int i = 0; i < ms; ++i) {
      broadcast.OnTimer();
      if (broadcast.PendingJobs() == 0 && broadcast.ActiveJobs() == 0) return;
      fake.wheel.now += 1;
    }
  }
  std::vector<uint32_t> SentIds() {
    std::vector<uint32_t> ids;
    for (const auto& s : mgr.sent) ids.push_back(s.id);
    return ids;
  }

  // Declared first, and so destroyed last, because the manager and the broadcaster are both given
  // its address.
  FakeShared fake;
  FlakyManager mgr{&fake, 1, 1024};
  IoEBroadcastManager broadcast{&fake, false};
  std::vector<IoSession*> sessions;
};

TEST_F(BroadcastTest, FourHundredFiftySessionsMakeJobsOf200200And50InArrayOrder) {
  auto list = Sessions(450);
  const std::string text = "to everyone";
  OutBufferRef buffer(OutBuffer::CreateFromData(text.data(), static_cast<int>(text.size())));
  ASSERT_EQ(broadcast.Broadcast(list.data(), 450, buffer.get()), 0);
  // 450 sessions at up to 200 a job make 200 + 200 + 50, and all three jobs still wait because no
  // tick has run.
  EXPECT_EQ(broadcast.PendingJobs(), 3u);
  // At two sessions every second tick, even one job at a time needs only about 450 of these ticks.
  Run(2000);
  std::vector<uint32_t> want;
  for (IoSession* s : list) want.push_back(s->GetId());
  EXPECT_EQ(SentIds(), want);
  for (const auto& s : mgr.sent) EXPECT_EQ(s.bytes, text);
}

TEST_F(BroadcastTest, TwoSessionsAreServedEverySecondTick) {
  auto list = Sessions(5);
  OutBufferRef buffer(OutBuffer::Create(4));
  ASSERT_EQ(broadcast.Broadcast(list.data(), 5, buffer.get()), 0);
  // Totals after each tick. The first tick sends nothing, then the second, fourth and sixth send
  // 2, 2 and the 1 left over, which makes 5.
  const size_t expected[] = {0, 2, 2, 4, 4, 5};
  for (size_t tick = 0; tick < 6; ++tick) {
    broadcast.OnTimer();
    EXPECT_EQ(mgr.sent.size(), expected[tick]) << "tick " << tick;
  }
}

TEST_F(BroadcastTest, FailedSendWaits50msAndRetriesTheSameSessionFirst) {
  auto list = Sessions(3);
  mgr.failures[list[1]->GetId()] = 1;
  OutBufferRef buffer(OutBuffer::Create(4));
  ASSERT_EQ(broadcast.Broadcast(list.data(), 3, buffer.get()), 0);
  Run(1000);
  ASSERT_EQ(mgr.failedAt.size(), 1u);
  // The refused middle session still comes before the third, so a failure holds up the rest of the
  // job instead of moving that session to the end.
  EXPECT_EQ(SentIds(), (std::vector<uint32_t>{list[0]->GetId(), list[1]->GetId(),
                                               list[2]->GetId()}));
  const int64_t failedAt = mgr.failedAt[0].second;
  // sent[1] is the retry. It may come up to 2 ms after the 50 because sending happens on every
  // second tick of 1 ms.
  EXPECT_GE(mgr.sent[1].at - failedAt, 50);
  EXPECT_LE(mgr.sent[1].at - failedAt, 52);
}

TEST_F(BroadcastTest, AlwaysFailingSessionIsGivenUpAfterItsRetries) {
  auto list = Sessions(3);
  mgr.failures[list[0]->GetId()] = -1;
  broadcast.set_maxRetries(3);
  OutBufferRef buffer(OutBuffer::Create(4));
  ASSERT_EQ(broadcast.Broadcast(list.data(), 3, buffer.get()), 0);
  Run(10000);
  EXPECT_EQ(mgr.failedAt.size(), 4u);  // the first try and three retries
  // Giving up costs only the failing session; the two behind it in the same job are still served.
  EXPECT_EQ(SentIds(), (std::vector<uint32_t>{list[1]->GetId(), list[2]->GetId()}));
  EXPECT_EQ(broadcast.ActiveJobs(), 0u);
}

TEST_F(BroadcastTest, ClosedSessionIsSkippedAndTheCallersBytesAreCopied) {
  auto list = Sessions(3);
  std::string text = "original";
  OutBufferRef buffer(OutBuffer::CreateFromData(text.data(), static_cast<int>(text.size())));
  ASSERT_EQ(broadcast.Broadcast(list.data(), 3, buffer.get()), 0);
  // Overwritten before the first tick, so the sends that follow can only show the old text if the
  // bytes were copied earlier.
  text.assign("changed!");
  fake.CloseSession(list[1]);
  // Already closed above, so it must not be left for the destructor to close a second time.
  sessions.erase(sessions.begin() + 1);
  Run(100);
  EXPECT_EQ(SentIds(), (std::vector<uint32_t>{list[0]->GetId(), list[2]->GetId()}));
  for (const auto& s : mgr.sent) EXPECT_EQ(s.bytes, "original");
}

TEST_F(BroadcastTest, RefusesAnEmptyListAndAStoppedEngine) {
  auto list = Sessions(1);
  OutBufferRef buffer(OutBuffer::Create(4));
  EXPECT_EQ(broadcast.Broadcast(nullptr, 1, buffer.get()), -1);
  EXPECT_EQ(broadcast.Broadcast(list.data(), 0, buffer.get()), -1);

  // Only IsInitialized differs from the normal fake, so the same list and buffer are refused for
  // that reason alone.
  class StoppedShared : public FakeShared {
   public:
    bool IsInitialized() override { return false; }
  } stopped;
  IoEBroadcastManager idle(&stopped, false);
  EXPECT_EQ(idle.Broadcast(list.data(), 1, buffer.get()), -1);
}

TEST_F(BroadcastTest, StopDropsQueuedJobs) {
  auto list = Sessions(10);
  OutBufferRef buffer(OutBuffer::Create(4));
  ASSERT_EQ(broadcast.Broadcast(list.data(), 10, buffer.get()), 0);
  broadcast.OnTimer();
  // The second tick is the first that sends, so Stop arrives with the job under way and eight of
  // its ten sessions unserved.
  broadcast.OnTimer();
  broadcast.Stop();
  EXPECT_EQ(broadcast.PendingJobs(), 0u);
  EXPECT_EQ(broadcast.ActiveJobs(), 0u);
  // The one remaining reference is the test's own.
  EXPECT_EQ(buffer->RefCount(), 1);  // the jobs' references are given back
}

}  // namespace
}  // namespace duv
