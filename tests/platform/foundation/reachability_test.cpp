/*
 * Checks how a set of network interfaces becomes one reachability status, and how changes of that
 * status reach observers. The first test feeds hand-made interfaces to a pure function; the others
 * drive a Reachability object tied to a local MainLoop. Changes come from a fake status or from a
 * monitoring thread, and reports wait until the test runs the loop, so assertions about them
 * follow a runUntil or runFor. The monitoring tests read the machine's real interfaces and expect
 * them to stay unchanged during the run.
 */
#include "platform/foundation/reachability.h"

#include <gtest/gtest.h>

#include "platform/foundation/notification_center.h"
#include "tests/support/hang_deadline.h"
#include "tools/thread-sample/thread_sample.h"

using namespace std::chrono_literals;
using platform::MainLoop;
using platform::NetworkInterface;
using platform::Reachability;
using platform::ReachabilityStatus;

namespace {

TEST(ReachabilityTest, StatusFromInterfaces) {
  struct Case {
    std::string name;
    std::vector<NetworkInterface> interfaces;
    ReachabilityStatus expected;
  };
  // The flags after the name are, in order: up, loopback, has an address, wireless.
  const NetworkInterface lo{"lo", true, true, true, false};
  const NetworkInterface wifi{"wlan0", true, false, true, true};
  const NetworkInterface eth{"eth0", true, false, true, false};
  // Its flags equal those of eth0 and docker0, so the three different verdicts below can come from
  // nothing but the name.
  const NetworkInterface cell{"wwan0", true, false, true, false};
  const NetworkInterface down{"wlan1", false, false, true, true};
  const NetworkInterface noAddr{"eth1", true, false, false, false};
  const NetworkInterface docker{"docker0", true, false, true, false};
  const std::vector<Case> cases = {
      {"nothing", {}, ReachabilityStatus::NotReachable},
      {"loopback only", {lo}, ReachabilityStatus::NotReachable},
      {"wifi", {lo, wifi}, ReachabilityStatus::ViaWiFi},
      {"wired counts as local network", {lo, eth}, ReachabilityStatus::ViaWiFi},
      {"cellular only", {lo, cell}, ReachabilityStatus::ViaWWAN},
      {"wifi beats cellular", {cell, wifi}, ReachabilityStatus::ViaWiFi},
      {"down or unaddressed or virtual", {down, noAddr, docker}, ReachabilityStatus::NotReachable},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::statusFromInterfaces(c.interfaces), c.expected) << c.name;
}

TEST(ReachabilityTest, FakeChangeReachesItsObserverOnTheMainLoop) {
  MainLoop loop;
  Reachability r(loop);
  std::vector<ReachabilityStatus> seen;
  bool onMain = true;
  r.addObserver([&](ReachabilityStatus s) {
    onMain = onMain && loop.isMainThread();
    seen.push_back(s);
  });
  int notes = 0;
  auto token = platform::NotificationCenter::defaultCenter().observe(
      Reachability::kChangedNotification, [&](const platform::Notification&) { ++notes; });

  EXPECT_EQ(r.status(), ReachabilityStatus::Unknown);
  // The join guarantees the status is already set, so an empty list afterwards shows that the
  // report was queued and not run on the calling thread.
  std::thread other([&] { r.setFakeStatus(ReachabilityStatus::ViaWiFi); });
  other.join();
  EXPECT_TRUE(seen.empty());  // nothing runs until the main loop does
  ASSERT_TRUE(loop.runUntil([&] { return seen.size() == 1; }, duvtest::kHangDeadline));
  r.setFakeStatus(ReachabilityStatus::ViaWiFi);  // no change, no report
  r.setFakeStatus(ReachabilityStatus::NotReachable);
  loop.runFor(20ms);
  EXPECT_EQ(seen, (std::vector<ReachabilityStatus>{ReachabilityStatus::ViaWiFi, ReachabilityStatus::NotReachable}));
  EXPECT_TRUE(onMain);
  // Three fake calls were made but the repeated ViaWiFi changed nothing, which leaves two
  // notifications, matching the two entries in seen.
  EXPECT_EQ(notes, 2);
  EXPECT_FALSE(r.isReachable());
}

TEST(ReachabilityTest, MonitoringReportsOnceAfterStartingAndAFakeOverridesInterfacesUntilCleared) {
  MainLoop loop;
  Reachability r(loop);
  std::vector<ReachabilityStatus> seen;
  auto id = r.addObserver([&](ReachabilityStatus s) { seen.push_back(s); });
  r.startMonitoring(10ms);
  ASSERT_TRUE(loop.runUntil([&] { return !seen.empty(); }, duvtest::kHangDeadline));
  EXPECT_NE(seen.front(), ReachabilityStatus::Unknown);
  // The expected value is computed from the same machine, so the test also holds on a host without
  // a network, where both sides are NotReachable.
  EXPECT_EQ(seen.front(), platform::statusFromInterfaces(platform::readLocalInterfaces()));
  loop.runFor(100ms);  // interfaces do not change here: no further reports
  EXPECT_EQ(seen.size(), 1u);

  // The fake must differ from the real status, or setting it would be no change and give no
  // report. A host on ViaWiFi or NotReachable gets ViaWWAN; one on ViaWWAN gets ViaWiFi.
  const auto fake = seen.front() == ReachabilityStatus::ViaWWAN ? ReachabilityStatus::ViaWiFi : ReachabilityStatus::ViaWWAN;
  r.setFakeStatus(fake);
  loop.runFor(100ms);  // the watcher keeps running but must not undo the fake
  EXPECT_EQ(seen.back(), fake);
  EXPECT_EQ(r.status(), fake);
  r.clearFakeStatus();  // the interfaces count again, without waiting for them to change
  // With seen at {ViaWiFi, ViaWWAN} this stays false until the real status is reported again as a
  // third entry.
  ASSERT_TRUE(loop.runUntil([&] { return seen.back() == seen.front(); }, duvtest::kHangDeadline));
  EXPECT_EQ(seen.size(), 3u);
  r.setFakeStatus(fake);
  // Lets the fourth report arrive before the observer is removed; otherwise the last check could
  // not tell a late report from a missing one.
  loop.runFor(20ms);
  r.removeObserver(id);
  r.setFakeStatus(ReachabilityStatus::NotReachable);
  loop.runFor(20ms);
  EXPECT_EQ(seen.back(), fake);
  r.stopMonitoring();
}

TEST(ReachabilityTest, MonitoringSleepsWhileTheInterfacesStayAsTheyAre) {
  MainLoop loop;
  Reachability r(loop);
  int reports = 0;
  r.addObserver([&](ReachabilityStatus) { ++reports; });
  // Taken before monitoring starts, so that the watcher can be picked out as the new thread.
  const auto before = threadsample::SampleThreads();
  r.startMonitoring(10ms);  // the turn it would read them in, were the kernel silent
  ASSERT_TRUE(loop.runUntil([&] { return reports > 0; }, duvtest::kHangDeadline));
  const int watcher = threadsample::NewThreadNamed("Reachability", before);
  ASSERT_NE(watcher, 0);
  // The baseline count is read once the watcher has settled, so its start-up work is not mistaken
  // for a wake-up.
  ASSERT_TRUE(threadsample::WaitUntilAsleep(watcher, duvtest::kHangDeadline));
  const long long asleep = threadsample::SampleThreads().at(watcher).voluntary;
  // A watcher polling every 10ms would wake about 30 times in this span and raise its count.
  loop.runFor(300ms);
  EXPECT_EQ(threadsample::SampleThreads().at(watcher).voluntary, asleep) << "woken while nothing changed";
  EXPECT_EQ(reports, 1);
  r.stopMonitoring();
}

}  // namespace
