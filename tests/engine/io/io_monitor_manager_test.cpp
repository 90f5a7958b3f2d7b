/*
 * Feeds byte counts to the monitor and checks the figures it reports, with time moved by hand on
 * the fake wheel. Rates are in units of 2^20 bits per second, so kMegabit bytes over 1000 ms give
 * 1.0. Each query yields a rate since the previous query and an average over a longer span; as a
 * query also restarts the first of these, the order of queries in a test matters. Session queries
 * carry the engine's byte totals too.
 */
#include "engine/io/io_monitor_manager.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/io/io_test_fakes.h"

namespace duv {
namespace {

constexpr int kMegabit = 131072;  // bytes in 2^20 bits

class MonitorTest : public ::testing::Test {
 protected:
  // Without this call no time passes at all, so counts and queries fall in the same millisecond.
  void Advance(int64_t ms) { fake.wheel.now += ms; }
  testing::FakeShared fake;
  IoEMonitorManager monitor{&fake};
};

class StoppedShared : public testing::FakeShared {
 public:
  bool IsInitialized() override { return false; }
};

TEST_F(MonitorTest, StartsOncePerSessionAndOnlyOnAStartedEngine) {
  EXPECT_TRUE(monitor.StartMonitor(7));
  EXPECT_FALSE(monitor.StartMonitor(7));
  // Stopping frees the id, so the same session can be monitored again.
  monitor.StopMonitor(7);
  EXPECT_TRUE(monitor.StartMonitor(7));

  StoppedShared stopped;
  IoEMonitorManager idle(&stopped);
  EXPECT_FALSE(idle.StartMonitor(7));
}

TEST_F(MonitorTest, QueriesNeedARecordAndAMonitoredSession) {
  IoETrafficFigures f;
  // There is nothing to report until a first session is monitored; the same call succeeds at the
  // end.
  EXPECT_FALSE(monitor.QueryTotals(&f));
  EXPECT_FALSE(monitor.QuerySession(7, &f));
  ASSERT_TRUE(monitor.StartMonitor(7));
  EXPECT_FALSE(monitor.QueryTotals(nullptr));
  EXPECT_FALSE(monitor.QuerySession(7, nullptr));
  EXPECT_FALSE(monitor.QuerySession(8, &f));
  EXPECT_TRUE(monitor.QueryTotals(&f));
}

TEST_F(MonitorTest, RatesWithNoElapsedTimeOrNoBytesAreZero) {
  ASSERT_TRUE(monitor.StartMonitor(7));
  IoETrafficFigures f;
  // Preset to -1 so that a zero found below must have been written by the query.
  f.sendRate = f.avgSendRate = f.engineSendRate = -1;
  // Counted and queried in the same millisecond as the start.
  monitor.CountSent(7, kMegabit);
  // No time has passed since the start, so a plain division of bytes by time would give infinity
  // here; for the receive side, with no bytes either, it would give NaN.
  ASSERT_TRUE(monitor.QuerySession(7, &f));
  EXPECT_EQ(f.sendRate, 0);
  EXPECT_EQ(f.avgSendRate, 0);
  ASSERT_TRUE(monitor.QueryTotals(&f));
  EXPECT_EQ(f.engineSendRate, 0);
  EXPECT_EQ(f.engineAvgSendRate, 0);
  EXPECT_FALSE(std::isinf(f.engineRecvRate) || std::isnan(f.engineRecvRate));

  // An idle session over time.
  ASSERT_TRUE(monitor.StartMonitor(8));
  Advance(1000);
  // Here time has passed but no byte was counted, so the averages have no first byte to start
  // from.
  ASSERT_TRUE(monitor.QuerySession(8, &f));
  EXPECT_EQ(f.sendRate, 0);
  EXPECT_EQ(f.recvRate, 0);
  EXPECT_EQ(f.avgSendRate, 0);
  EXPECT_EQ(f.avgRecvRate, 0);
}

TEST_F(MonitorTest, ReceiveOnlySessionAveragesFromItsFirstReceivedByte) {
  ASSERT_TRUE(monitor.StartMonitor(7));
  const int64_t start = fake.wheel.now;
  // Separates the start of monitoring from the first byte, so the two rates get different spans:
  // 1500 ms since the start, 1000 ms since the byte.
  Advance(500);
  monitor.CountReceived(7, 2 * kMegabit);
  Advance(1000);
  IoETrafficFigures f;
  ASSERT_TRUE(monitor.QuerySession(7, &f));
  EXPECT_EQ(f.startTime, start);
  EXPECT_DOUBLE_EQ(f.sendRate, 0);
  EXPECT_DOUBLE_EQ(f.avgSendRate, 0);
  EXPECT_NEAR(f.recvRate, 2.0 / 1.5, 1e-5);  // since the start (no query before)
  EXPECT_NEAR(f.avgRecvRate, 2.0, 1e-5);     // since the first received byte
  EXPECT_EQ(f.totalReceived, 2 * kMegabit);
  EXPECT_EQ(f.totalSent, 0);
}

TEST_F(MonitorTest, SinceQueryRatesCountOnlyTheBytesAfterThePreviousQuery) {
  ASSERT_TRUE(monitor.StartMonitor(7));
  monitor.CountSent(7, 4 * kMegabit);
  Advance(1000);
  IoETrafficFigures f;
  ASSERT_TRUE(monitor.QuerySession(7, &f));
  EXPECT_NEAR(f.sendRate, 4.0, 1e-5);
  monitor.CountSent(7, kMegabit);
  Advance(2000);
  ASSERT_TRUE(monitor.QuerySession(7, &f));
  // Only the second count is in this rate: 1 megabit over 2 s. The average below takes everything,
  // 4 + 1 megabits over 3 s.
  EXPECT_NEAR(f.sendRate, 0.5, 1e-5);
  EXPECT_NEAR(f.avgSendRate, 5.0 / 3.0, 1e-5);
}

TEST_F(MonitorTest, EngineFiguresSumEverySessionAndSurviveStop) {
  ASSERT_TRUE(monitor.StartMonitor(1));
  ASSERT_TRUE(monitor.StartMonitor(2));
  monitor.CountSent(1, kMegabit);
  monitor.CountSent(2, kMegabit);
  monitor.CountReceived(2, 3 * kMegabit);
  monitor.CountSent(3, 99 * kMegabit);  // not monitored: not counted
  Advance(1000);
  IoETrafficFigures f;
  ASSERT_TRUE(monitor.QueryTotals(&f));
  EXPECT_EQ(f.totalSent, 2 * kMegabit);
  EXPECT_EQ(f.totalReceived, 3 * kMegabit);
  EXPECT_NEAR(f.engineSendRate, 2.0, 1e-5);
  EXPECT_NEAR(f.engineAvgRecvRate, 3.0, 1e-5);
  Advance(1000);
  ASSERT_TRUE(monitor.QueryTotals(&f));
  EXPECT_EQ(f.engineSendRate, 0);          // nothing since the previous query
  // The 2 megabits sent are now spread over 2 s, while the rate since the last query has dropped
  // to 0.
  EXPECT_NEAR(f.engineAvgSendRate, 1.0, 1e-5);

  // Stop ends all monitoring, so totals can't be queried until a session starts again, but the
  // counted bytes are kept.
  monitor.Stop();
  EXPECT_FALSE(monitor.QueryTotals(&f));
  ASSERT_TRUE(monitor.StartMonitor(1));
  ASSERT_TRUE(monitor.QuerySession(1, &f));
  // Session 1 sent only one kMegabit itself; the value of two shows that this field is the
  // engine's total, carried over the stop.
  EXPECT_EQ(f.totalSent, 2 * kMegabit);
}

}  // namespace
}  // namespace duv
