#include "engine/base/duv_multipletimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "tests/engine/base/thread_test_support.h"

namespace duv {
namespace {

using testing::Eventually;

constexpr int64_t kMs = 1000000;
constexpr int64_t kTick = 10 * kMs;

struct Fire {
  uint64_t id;
  uint64_t userData;
  int64_t at;  // the injected clock when the sink ran
};

class RecordingSink : public MultipleTimerSink {
 public:
  explicit RecordingSink(std::function<int64_t()> clock) : clock_(std::move(clock)) {}
  void OnTimer(uint64_t id, uint64_t userData) override {
    std::lock_guard<std::mutex> lock(mutex_);
    fires_.push_back({id, userData, clock_()});
    worker_name_ = Thread::Current() ? Thread::Current()->name() : "";
    if (action) action(id);
    ++count;
  }
  std::vector<Fire> Fires() {
    std::lock_guard<std::mutex> lock(mutex_);
    return fires_;
  }
  std::string WorkerName() {
    std::lock_guard<std::mutex> lock(mutex_);
    return worker_name_;
  }
  std::function<void(uint64_t)> action;
  std::atomic<uint64_t> count{0};

 private:
  std::function<int64_t()> clock_;
  std::mutex mutex_;
  std::vector<Fire> fires_;
  std::string worker_name_;
};

// The wheel on an injected clock: the test ticks it by hand, 10 ms at a time,
// and waits for the worker after each tick, so every fire is stamped with the
// tick that produced it. The real tick source runs with a one-hour period.
class WheelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wheel.SetClockForTesting([this] { return now.load(); });
    wheel.SetSink(&sink);
    ASSERT_TRUE(wheel.BeginMTimer(3600 * 1000, 1));
    begin = now.load();
  }
  void TearDown() override { wheel.EndMTimer(); }

  void TickFor(int64_t span, int64_t step = kTick) {
    const int64_t until = now.load() + span;
    while (now.load() < until) ASSERT_NO_FATAL_FAILURE(TickAt(now.load() + step));
  }
  // One tick at clock reading `t`, which stamps the expiries it queues. With
  // `waitForWorker` it returns once the worker has delivered them.
  void TickAt(int64_t t, bool waitForWorker = true) {
    now = t;
    wheel.OnTimer();
    queuedAt.resize(wheel.ExpiryCount(), t);
    if (waitForWorker && sink.count.load() != wheel.ExpiryCount()) {
      ASSERT_TRUE(Eventually([&] { return sink.count.load() == wheel.ExpiryCount(); }));
    }
  }
  // Every expiry delivered so far, stamped with the reading of the tick that queued it
  // (one worker delivers them in that order).
  std::vector<Fire> Queued() {
    EXPECT_TRUE(Eventually([&] { return sink.count.load() == wheel.ExpiryCount(); }));
    std::vector<Fire> fires = sink.Fires();
    for (size_t i = 0; i < fires.size(); ++i) fires[i].at = queuedAt.at(i);
    return fires;
  }

  std::atomic<int64_t> now{5000 * 1000 * kMs + 180000};  // not on a millisecond edge
  std::vector<int64_t> queuedAt;  // by expiry, the reading of the tick that queued it
  int64_t begin = 0;
  RecordingSink sink{[this] { return now.load(); }};
  MultipleTimer wheel;
};

TEST_F(WheelTest, OneShotTimersOfEveryLevelFireOnceWithinOneTickOfTheirDeadline) {
  // 25 ms: level 0; 300 ms: level 1; 20 s: level 2; 1,100 s: level 3.
  const std::vector<uint32_t> delays = {25, 300, 20000, 1100000};
  for (size_t i = 0; i < delays.size(); ++i) ASSERT_TRUE(wheel.SetTimer(i + 1, delays[i], 100 + i, true));
  TickFor(1101000 * kMs);
  const auto fires = sink.Fires();
  ASSERT_EQ(fires.size(), delays.size());
  for (size_t i = 0; i < delays.size(); ++i) {
    EXPECT_EQ(fires[i].id, i + 1);
    EXPECT_EQ(fires[i].userData, 100 + i);
    const int64_t lateness = fires[i].at - (begin + static_cast<int64_t>(delays[i]) * kMs);
    EXPECT_GE(lateness, -kMs) << delays[i];
    EXPECT_LT(lateness, kTick) << delays[i];
  }
  EXPECT_EQ(wheel.TimerCount(), 0u);
  EXPECT_TRUE(wheel.SetTimer(1, 25, 0, true)) << "a fired one-shot id is free again";
}

TEST_F(WheelTest, PeriodicTimerFiresTenTimesPerSecondUntilKilled) {
  ASSERT_TRUE(wheel.SetTimer(7, 100, 0, false));
  TickFor(1000 * kMs);
  EXPECT_GE(sink.count.load(), 9u);
  EXPECT_LE(sink.count.load(), 11u);
  ASSERT_TRUE(wheel.KillTimer(7));
  const uint64_t before = sink.count.load();
  TickFor(500 * kMs);
  EXPECT_EQ(sink.count.load(), before);
}

TEST_F(WheelTest, PeriodicIntervalsHoldWhenTicksFallBetweenMilliseconds) {
  // Ticks of 10.245 ms land at every fraction of a millisecond; a 256 ms timer
  // is then re-inserted from a slot served a fraction of a millisecond after
  // the tick's clock reading, one whole level-0 turn ahead.
  constexpr int64_t kOddTick = 10 * kMs + 245000;
  const std::vector<uint32_t> periods = {100, 255, 256, 257, 300};
  for (size_t i = 0; i < periods.size(); ++i) ASSERT_TRUE(wheel.SetTimer(i, periods[i], 0, false));
  TickFor(20000 * kMs, kOddTick);
  std::vector<int64_t> last(periods.size(), begin);
  std::vector<int> fires(periods.size(), 0);
  for (const Fire& f : sink.Fires()) {
    const int64_t interval = f.at - last[f.id];
    const int64_t period = static_cast<int64_t>(periods[f.id]) * kMs;
    EXPECT_GT(interval, period - kOddTick - kMs) << periods[f.id];
    EXPECT_LT(interval, period + 2 * kOddTick) << periods[f.id];
    last[f.id] = f.at;
    ++fires[f.id];
  }
  for (size_t i = 0; i < periods.size(); ++i) {
    EXPECT_GE(fires[i], static_cast<int>(20000 * kMs / (periods[i] * kMs + 2 * kOddTick))) << periods[i];
  }
}

// Ticks whose clock readings fall at other sub-millisecond parts than the wheel
// time's (0.180 ms past its millisecond when a test begins): tick k of a pattern
// reads the pattern's first millisecond + k * step + fraction[k % 2]. The first
// millisecond is even, so with a step of 1 ms the odd milliseconds, among them the
// last of every level-0 turn, take fraction[1].
struct TickPattern {
  const char* what;
  int64_t step;
  int64_t fraction[2];

  static int64_t FirstMsAfter(int64_t t) { return (t / kMs + 2) & ~int64_t{1}; }
  int64_t At(int64_t firstMs, int64_t k) const { return firstMs * kMs + k * step + fraction[k % 2]; }
  // The longest time between two ticks: a timer fires within it after its expiry.
  int64_t MaxGap() const { return step + std::abs(fraction[1] - fraction[0]); }
};

const std::vector<TickPattern>& TickPatterns() {
  static const std::vector<TickPattern> patterns = {
      {"every millisecond, alternately 0.05 and 0.6 ms past it", kMs, {50000, 600000}},
      {"every other millisecond 0.9 ms past it, then a reading 0.2 ms behind that", kMs, {900000, -300000}},
      {"every 10.245 ms, through every fraction", 10 * kMs + 245000, {0, 0}},
      {"every 10 ms 0.7 ms past it, each reading followed by one 3 ms behind it", 5 * kMs, {700000, -7300000}},
  };
  return patterns;
}

TEST_F(WheelTest, OneShotTimersAtLevelBoundariesFireNeitherEarlyNorLate) {
  // The last and first distances of each level, and distances that end in the last
  // millisecond of a level-0 turn. Set once per tick for 256 ms, so their expiries
  // fall in every millisecond of a turn.
  const std::vector<uint32_t> delays = {1, 255, 256, 447, 511, 16383, 16384, 65535, 1048575, 1048576};
  for (const TickPattern& pattern : TickPatterns()) {
    SCOPED_TRACE(pattern.what);
    struct Armed {
      uint32_t delay;
      int64_t expiry;
      int fires = 0;
      int64_t firedAt = 0;
    };
    std::map<uint64_t, Armed> armed;
    const size_t firstFire = Queued().size();
    const int64_t firstMs = TickPattern::FirstMsAfter(now.load());
    int64_t wheelTime = now.load();  // the latest clock reading the wheel has seen
    int64_t k = 0;
    for (; pattern.At(firstMs, k) - pattern.At(firstMs, 0) < 256 * kMs; ++k) {
      TickAt(pattern.At(firstMs, k), false);
      wheelTime = std::max(wheelTime, now.load());
      for (uint32_t delay : delays) {
        const uint64_t id = static_cast<uint64_t>(delay) << 32 | static_cast<uint64_t>(k);
        ASSERT_TRUE(wheel.SetTimer(id, delay, 0, true));
        armed[id] = {delay, wheelTime + static_cast<int64_t>(delay) * kMs};
      }
    }
    const int64_t longest = *std::max_element(delays.begin(), delays.end());
    const int64_t until = wheelTime + longest * kMs + 2 * pattern.MaxGap();
    for (; now.load() < until; ++k) TickAt(pattern.At(firstMs, k), false);

    const auto fires = Queued();
    for (size_t i = firstFire; i < fires.size(); ++i) {
      Armed& a = armed.at(fires[i].id);
      ++a.fires;
      a.firedAt = fires[i].at;
    }
    // The earliest and latest fire of each distance against its expiry.
    struct Spread {
      int64_t earliest = INT64_MAX;
      int64_t latest = INT64_MIN;
      int notOnce = 0;
    };
    std::map<uint32_t, Spread> spread;
    for (const auto& [id, a] : armed) {
      Spread& s = spread[a.delay];
      if (a.fires != 1) {
        ++s.notOnce;
        continue;
      }
      s.earliest = std::min(s.earliest, a.firedAt - a.expiry);
      s.latest = std::max(s.latest, a.firedAt - a.expiry);
    }
    for (const auto& [delay, s] : spread) {
      EXPECT_EQ(s.notOnce, 0) << delay << " ms: timers that did not fire exactly once";
      EXPECT_GE(s.earliest, -kMs) << delay << " ms: fired more than 1 ms early";
      EXPECT_LT(s.latest, pattern.MaxGap()) << delay << " ms: not on the first tick past its expiry";
    }
    EXPECT_EQ(wheel.TimerCount(), 0u);
  }
}

TEST_F(WheelTest, PeriodicTimersOfAboutOneTurnFireOncePerPeriod) {
  // A period of 256 ms re-inserted from a slot served before its millisecond began
  // lands in the slot being left and fires twice in one millisecond.
  const std::vector<uint32_t> periods = {1, 255, 256, 257, 512};
  for (const TickPattern& pattern : TickPatterns()) {
    SCOPED_TRACE(pattern.what);
    const size_t firstFire = Queued().size();
    const int64_t firstMs = TickPattern::FirstMsAfter(now.load());
    TickAt(pattern.At(firstMs, 0), false);
    const int64_t setAt = now.load();  // the wheel time, which expiries count from
    for (uint32_t period : periods) ASSERT_TRUE(wheel.SetTimer(period, period, 0, false));
    const int64_t span = 8 * 256 * kMs;
    for (int64_t k = 1; now.load() < setAt + span; ++k) TickAt(pattern.At(firstMs, k), false);
    for (uint32_t period : periods) ASSERT_TRUE(wheel.KillTimer(period));

    const auto fires = Queued();
    for (uint32_t period : periods) {
      const int64_t p = static_cast<int64_t>(period) * kMs;
      // Each expiry is counted from the clock reading of the tick that served the last.
      int64_t last = setAt;
      int64_t shortest = INT64_MAX;
      int64_t longest = 0;
      int count = 0;
      for (size_t i = firstFire; i < fires.size(); ++i) {
        if (fires[i].id != period) continue;
        shortest = std::min(shortest, fires[i].at - last);
        longest = std::max(longest, fires[i].at - last);
        last = fires[i].at;
        ++count;
      }
      EXPECT_GE(shortest, p - kMs) << period << " ms";
      EXPECT_LT(longest, p + pattern.MaxGap()) << period << " ms";
      EXPECT_GE(count, span / (p + pattern.MaxGap())) << period << " ms";
    }
  }
}

TEST_F(WheelTest, DuplicateSetAndKillAreRefusedAndPeriodicZeroIsRefused) {
  ASSERT_TRUE(wheel.SetTimer(1, 100, 0, true));
  EXPECT_FALSE(wheel.SetTimer(1, 30, 0, true)) << "not re-armed";
  EXPECT_FALSE(wheel.SetTimer(2, 0, 0, false));
  EXPECT_TRUE(wheel.SetTimer(3, 0, 0, true)) << "a one-shot of 0 fires on the next tick";
  TickFor(50 * kMs);
  ASSERT_EQ(sink.Fires().size(), 1u);
  EXPECT_EQ(sink.Fires()[0].id, 3u);
  TickFor(60 * kMs);
  ASSERT_EQ(sink.Fires().size(), 2u);
  EXPECT_EQ(sink.Fires()[1].id, 1u) << "the first period still holds";
  EXPECT_FALSE(wheel.KillTimer(1));
  ASSERT_TRUE(wheel.SetTimer(4, 100, 0, false));
  EXPECT_TRUE(wheel.KillTimer(4));
  EXPECT_FALSE(wheel.KillTimer(4));
}

TEST_F(WheelTest, SinkMayKillItsOwnPeriodicTimer) {
  sink.action = [this](uint64_t id) { wheel.KillTimer(id); };
  ASSERT_TRUE(wheel.SetTimer(9, 20, 0, false));
  TickFor(200 * kMs);
  EXPECT_EQ(sink.count.load(), 1u);
  EXPECT_EQ(wheel.TimerCount(), 0u);
}

TEST_F(WheelTest, EndedWheelRefusesTimersAndBeginsAgainEmpty) {
  ASSERT_TRUE(wheel.SetTimer(1, 50, 0, true));
  ASSERT_TRUE(wheel.EndMTimer());
  EXPECT_FALSE(wheel.EndMTimer());
  EXPECT_FALSE(wheel.SetTimer(2, 50, 0, true));
  EXPECT_FALSE(wheel.KillTimer(1));
  ASSERT_TRUE(wheel.BeginMTimer(3600 * 1000, 1));
  EXPECT_FALSE(wheel.BeginMTimer(10, 1)) << "already running";
  EXPECT_EQ(wheel.TimerCount(), 0u);
  TickFor(100 * kMs);
  EXPECT_EQ(sink.count.load(), 0u);
  EXPECT_TRUE(wheel.SetTimer(1, 50, 0, true));
}

using testing::EngineId;

struct EngineTimerCase {
  uint64_t id;
  uint32_t ms;
  bool killed;
};

TEST_F(WheelTest, TimersOfNeighbouringSessionsFireOrDieByTheirOwnIds) {
  // Ids on both sides of each 32-bit session boundary, armed out of order; killing
  // one must take that timer and no neighbour's.
  const std::vector<EngineTimerCase> cases = {
      {EngineId(1, 0), 30, false},           {EngineId(0, 0xFFFFFFFF), 40, true},
      {EngineId(0xFFFFFFFF, 7), 50, false},  {EngineId(1, 0xFFFFFFFF), 60, true},
      {EngineId(2, 0), 70, false},           {EngineId(0xFFFFFFFF, 0xFFFFFFFF), 80, true},
      {0, 90, false},                        {EngineId(1, 1), 100, false},
  };
  for (size_t i = 0; i < cases.size(); ++i) ASSERT_TRUE(wheel.SetTimer(cases[i].id, cases[i].ms, i, true)) << i;
  EXPECT_FALSE(wheel.KillTimer(EngineId(2, 1))) << "absent, between armed ids";
  EXPECT_FALSE(wheel.KillTimer(EngineId(0xFFFFFFFF, 6))) << "absent, just below an armed one";
  for (size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].killed) {
      ASSERT_TRUE(wheel.KillTimer(cases[i].id)) << i;
    }
  }
  TickFor(200 * kMs);
  std::vector<std::pair<uint64_t, uint64_t>> expected, fired;
  for (size_t i = 0; i < cases.size(); ++i) {
    if (!cases[i].killed) expected.emplace_back(cases[i].id, i);
  }
  for (const Fire& f : sink.Fires()) fired.emplace_back(f.id, f.userData);
  EXPECT_EQ(fired, expected) << "in order of delay, each with its own user data";
  EXPECT_EQ(wheel.TimerCount(), 0u);
}

TEST_F(WheelTest, ManySessionsTimersEachFireOnceUnlessKilled) {
  // Enough timers for a deep index; expiries and kills take ids out of it in an
  // order unrelated to the ids.
  constexpr uint64_t kSessions = 3000;
  const std::vector<uint32_t> events = {0x10000, 0x10021, 0x10028};
  std::set<uint64_t> alive;
  for (uint64_t s = 0; s < kSessions; ++s) {
    const uint64_t session = (s * 2654435761u) & 0xFFFFFFFF;
    for (uint32_t event : events) {
      const uint64_t id = EngineId(session, event);
      ASSERT_TRUE(wheel.SetTimer(id, 20 + static_cast<uint32_t>((session ^ event) % 500), id, true));
      alive.insert(id);
    }
  }
  ASSERT_EQ(wheel.TimerCount(), alive.size());
  for (auto it = alive.begin(); it != alive.end();) {
    if ((*it >> 32) % 3 == 0) {
      ASSERT_TRUE(wheel.KillTimer(*it));
      it = alive.erase(it);
    } else {
      ++it;
    }
  }
  TickFor(600 * kMs);
  std::multiset<uint64_t> fired;
  for (const Fire& f : sink.Fires()) {
    EXPECT_EQ(f.userData, f.id);
    fired.insert(f.id);
  }
  EXPECT_EQ(fired, std::multiset<uint64_t>(alive.begin(), alive.end()));
  EXPECT_EQ(wheel.TimerCount(), 0u);
}

TEST(MultipleTimerByHandTest, ExpiriesReachTheSinkOnTheCallerWhenDeliveredOrAtTheEnd) {
  int64_t now = 1000 * kMs;
  RecordingSink sink{[&] { return now; }};
  MultipleTimer wheel;
  wheel.SetClockForTesting([&] { return now; });
  wheel.SetSink(&sink);
  ASSERT_TRUE(wheel.BeginByHandForTesting(10));
  EXPECT_FALSE(wheel.BeginByHandForTesting(10)) << "already running";
  ASSERT_TRUE(wheel.SetTimer(1, 5, 11, true));
  ASSERT_TRUE(wheel.SetTimer(2, 20, 22, true));
  now += 10 * kMs;
  wheel.OnTimer();
  EXPECT_EQ(sink.count.load(), 0u) << "queued, not delivered";
  EXPECT_EQ(wheel.DeliverQueuedForTesting(), 1u);
  ASSERT_EQ(sink.Fires().size(), 1u);
  EXPECT_EQ(sink.Fires()[0].userData, 11u);
  EXPECT_EQ(sink.WorkerName(), Thread::Current() ? Thread::Current()->name() : "");
  EXPECT_EQ(wheel.DeliverQueuedForTesting(), 0u);
  now += 10 * kMs;
  wheel.OnTimer();
  ASSERT_TRUE(wheel.EndMTimer());
  ASSERT_EQ(sink.Fires().size(), 2u) << "the end delivers what was queued";
  EXPECT_EQ(sink.Fires()[1].userData, 22u);
}

// A loaded machine: the 10 ms tick comes late, up to ten periods. Timers set between
// two ticks count from one period before the call at the earliest, not from the last
// tick, so none fires more than a period (and the 1 ms of its slot) before its length
// after the call, and none later than the first tick past that length. A periodic
// timer counts each next expiry from the tick that served it.
TEST(MultipleTimerByHandTest, TimersSetBetweenLateTicksFireNoMoreThanATickEarly) {
  constexpr int64_t kPeriod = 10 * kMs;
  // Gaps between ticks, in 0.01 ms, repeated: on time, a little late, very late.
  const std::vector<int64_t> gaps = {1000, 1000, 3717, 10230, 1000, 999, 5512, 8004, 1013, 2000};
  // Lengths in ms, of every level the span reaches.
  const std::vector<uint32_t> lengths = {1, 5, 9, 10, 11, 25, 99, 250, 256, 265, 300, 1000, 5000};
  // Where in a gap the timers are set, in thousandths of it.
  const std::vector<int64_t> setPoints = {0, 333, 900};

  int64_t now = 1000 * 1000 * kMs + 180000;
  RecordingSink sink{[&] { return now; }};
  MultipleTimer wheel;
  wheel.SetClockForTesting([&] { return now; });
  wheel.SetSink(&sink);
  ASSERT_TRUE(wheel.BeginByHandForTesting(10));

  struct Armed {
    uint32_t length;
    bool oneShot;
    int64_t call;
  };
  std::map<uint64_t, Armed> armed;
  std::vector<int64_t> ticks;
  uint64_t nextId = 1;
  const int64_t setUntil = now + 2000 * kMs;
  const int64_t runUntil = setUntil + 5000 * kMs + 200 * kMs;
  for (size_t k = 0; now < runUntil; ++k) {
    const int64_t gap = gaps[k % gaps.size()] * 10000;
    const int64_t tickAt = now + gap;
    if (now < setUntil) {
      const int64_t from = now;
      for (int64_t point : setPoints) {
        now = from + gap * point / 1000;
        for (uint32_t length : lengths) {
          // Periodic timers only of about a quarter second, as the engine's keep-alives.
          const bool oneShot = length < 250 || length > 265;
          ASSERT_TRUE(wheel.SetTimer(nextId, length, nextId, oneShot));
          armed[nextId++] = {length, oneShot, now};
        }
      }
    }
    now = tickAt;
    wheel.OnTimer();
    wheel.DeliverQueuedForTesting();
    ticks.push_back(now);
  }
  for (const auto& [id, a] : armed) {
    if (!a.oneShot) {
      ASSERT_TRUE(wheel.KillTimer(id));
    }
  }

  std::map<uint64_t, std::vector<int64_t>> fired;
  for (const Fire& f : sink.Fires()) fired[f.id].push_back(f.at);
  int64_t earliest = INT64_MAX;  // the most any first fire came before call + length
  for (const auto& [id, a] : armed) {
    const std::vector<int64_t>& at = fired[id];
    const int64_t due = a.call + static_cast<int64_t>(a.length) * kMs;
    ASSERT_FALSE(at.empty()) << a.length << " ms set at " << a.call;
    if (a.oneShot) {
      EXPECT_EQ(at.size(), 1u) << a.length << " ms";
    }
    earliest = std::min(earliest, at.front() - due);
    EXPECT_GT(at.front(), due - kPeriod - kMs) << a.length << " ms set at " << a.call << ": too early";
    // Not late either: at the latest on the first tick that reads the due time.
    const int64_t firstTickPastDue = *std::lower_bound(ticks.begin(), ticks.end(), due);
    EXPECT_LE(at.front(), firstTickPastDue) << a.length << " ms set at " << a.call << ": too late";
    for (size_t i = 1; i < at.size(); ++i) {
      EXPECT_GT(at[i] - at[i - 1], static_cast<int64_t>(a.length) * kMs - kMs) << a.length << " ms, fire " << i;
    }
  }
  EXPECT_LT(earliest, -5 * kMs) << "the late ticks should have brought timers close to the bound";
  EXPECT_TRUE(wheel.EndMTimer());
}

TEST(MultipleTimerRealClockTest, OneShotOf25MsFiresOnceOnAWorker) {
  RecordingSink sink{[] { return int64_t{0}; }};
  MultipleTimer wheel;
  wheel.SetSink(&sink);
  ASSERT_TRUE(wheel.BeginMTimer(10, 1));
  ASSERT_TRUE(wheel.SetTimer(1, 25, 5, true));
  ASSERT_TRUE(Eventually([&] { return sink.count.load() >= 1; }));
  Thread::SleepMs(100);  // a wrongly periodic timer would fire again meanwhile
  EXPECT_EQ(sink.count.load(), 1u);
  EXPECT_EQ(sink.WorkerName(), "MultipleTimer");
  EXPECT_TRUE(wheel.EndMTimer());
}

}  // namespace
}  // namespace duv
