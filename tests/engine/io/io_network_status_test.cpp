/*
 * Checks how a list of network interfaces becomes a reachability status and a list of local
 * addresses, and how a watcher carries changes into the shared data. The fixture lays out a
 * directory tree for the interface source to read, while the interfaces come from a vector that
 * the test bodies replace between reads. The watcher is started once and then refreshed by hand,
 * so each change lands at a known point. Results are read back from the shared data and from the
 * statuses the fake core recorded.
 */
#include "engine/io/io_network_status.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/io/io_shared_data.h"
#include "tests/engine/io/io_test_fakes.h"

namespace duv {
namespace {

namespace fs = std::filesystem;
using testing::FakeCore;
using testing::RecordingSink;

IoEInterfaceInfo If(const std::string& name, bool up, std::vector<std::string> v4,
                    bool loopback = false) {
  IoEInterfaceInfo i;
  i.name = name;
  i.up = up;
  i.loopback = loopback;
  i.ipv4 = std::move(v4);
  return i;
}

// A sysfs-like tree: wlan0 is wireless, wwan0 a cellular modem, eth0 neither.
class NetworkStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep the trees of tests that run at the same time apart.
    root = fs::temp_directory_path() / ("duv_net_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root / "wlan0" / "wireless");
    fs::create_directories(root / "wwan0");
    fs::create_directories(root / "eth0");
    fs::create_directories(root / "lo");
    // Of the two uevent files, just this one has a DEVTYPE line; wlan0 and lo have no uevent, so
    // the source must also cope with a missing file.
    std::ofstream(root / "wwan0" / "uevent") << "INTERFACE=wwan0\nDEVTYPE=wwan\n";
    std::ofstream(root / "eth0" / "uevent") << "INTERFACE=eth0\n";
    shared.Start(&core, &sink);
  }
  void TearDown() override {
    shared.Stop();
    fs::remove_all(root);
  }
  std::unique_ptr<IoENetWorkStatusImpl> Watch() {
    // The lambda reads the fixture's vector at the time of the call, so assigning to interfaces is
    // enough to change what the next read finds.
    auto source = std::make_unique<IoESystemInterfaceSource>(
        root.string(), [this] { return interfaces; });
    return std::make_unique<IoENetWorkStatusImpl>(&shared, std::move(source));
  }
  std::vector<std::string> Ips() {
    std::vector<std::string> ips;
    shared.GetLocalIPs(&ips);
    return ips;
  }

  fs::path root;
  std::vector<IoEInterfaceInfo> interfaces;
  RecordingSink sink;
  FakeCore core;
  // Declared last and so destroyed first, while the core and sink it was given pointers to still
  // exist.
  IoESharedData shared;
};

TEST_F(NetworkStatusTest, StatusFollowsTheKindsOfInterfacesThatAreUp) {
  struct Case {
    const char* name;
    std::vector<IoEInterfaceInfo> interfaces;
    int status;
    std::vector<std::string> ips;
  };
  const IoEInterfaceInfo lo = If("lo", true, {"127.0.0.1"}, true);
  // In BothWiFiFirst the cellular interface is listed first, yet the WiFi address must lead the
  // result. In WiFiDown the interface still has an address, which must not count while it is down.
  const Case cases[] = {
      {"OnlyLoopback", {lo}, kIoNetNotReachable, {}},
      {"WiFi", {lo, If("wlan0", true, {"192.168.1.5"})}, kIoNetWiFi, {"192.168.1.5"}},
      {"Cellular", {lo, If("wwan0", true, {"10.1.2.3"})}, kIoNetCellular, {"10.1.2.3"}},
      {"BothWiFiFirst",
       {lo, If("wwan0", true, {"10.1.2.3"}), If("wlan0", true, {"192.168.1.5"})},
       kIoNetBoth,
       {"192.168.1.5", "10.1.2.3"}},
      {"WiredOnly", {lo, If("eth0", true, {"172.16.0.2"})}, kIoNetOther, {"172.16.0.2"}},
      {"WiFiDown", {lo, If("wlan0", false, {"192.168.1.5"})}, kIoNetNotReachable, {}},
  };
  for (const Case& c : cases) {
    interfaces = c.interfaces;
    IoESystemInterfaceSource source(root.string(), [this] { return interfaces; });
    const auto read = source.Read();
    EXPECT_EQ(IoEStatusFromInterfaces(read), c.status) << c.name;
    EXPECT_EQ(IoELocalIPsFromInterfaces(read), c.ips) << c.name;
  }
}

TEST_F(NetworkStatusTest, ChangeRebuildsTheIpListAndNotifiesOnce) {
  interfaces = {If("wlan0", true, {"192.168.1.5"})};
  auto watch = Watch();
  watch->Start(false);
  EXPECT_EQ(shared.GetNetworkStatus(), kIoNetWiFi);
  EXPECT_EQ(Ips(), std::vector<std::string>{"192.168.1.5"});

  interfaces = {If("wlan0", false, {}), If("wwan0", true, {"10.1.2.3"})};
  EXPECT_TRUE(watch->Refresh());
  EXPECT_FALSE(watch->Refresh());  // the same status again does nothing
  EXPECT_EQ(shared.GetNetworkStatus(), kIoNetCellular);
  EXPECT_EQ(Ips(), std::vector<std::string>{"10.1.2.3"});
  // The WiFi status from Start is missing here: starting stores the status without telling the
  // core.
  EXPECT_EQ(core.statuses, std::vector<int>{kIoNetCellular});

  interfaces = {};
  EXPECT_TRUE(watch->Refresh());
  EXPECT_EQ(shared.GetNetworkStatus(), kIoNetNotReachable);
  EXPECT_TRUE(Ips().empty());
  EXPECT_EQ(core.statuses, (std::vector<int>{kIoNetCellular, kIoNetNotReachable}));
}

TEST_F(NetworkStatusTest, StartWhileUnreachableLeavesTheIpListAlone) {
  // A seeded address shows whether Start touches the list; a Refresh that finds the network gone
  // does empty it.
  shared.SetLocalIPs({"198.51.100.9"});
  interfaces = {If("lo", true, {"127.0.0.1"}, true)};
  auto watch = Watch();
  watch->Start(false);
  EXPECT_EQ(shared.GetNetworkStatus(), kIoNetNotReachable);
  EXPECT_EQ(Ips(), std::vector<std::string>{"198.51.100.9"});
  EXPECT_TRUE(core.statuses.empty());
}

TEST(SystemInterfacesTest, LoopbackIsListedAndNeverCountsAsReachable) {
  // Reads the interfaces of the machine running the test, so only loopback, which it must have, is
  // checked.
  const auto read = IoESystemInterfaceSource().Read();
  bool sawLoopback = false;
  for (const auto& i : read) sawLoopback = sawLoopback || i.loopback;
  EXPECT_TRUE(sawLoopback);
  std::vector<IoEInterfaceInfo> onlyLoopback;
  for (const auto& i : read)
    if (i.loopback) onlyLoopback.push_back(i);
  EXPECT_EQ(IoEStatusFromInterfaces(onlyLoopback), kIoNetNotReachable);
}

}  // namespace
}  // namespace duv
