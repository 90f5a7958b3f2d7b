/*
 * Checks how device facts are derived from text and from the running machine. The lookups go from
 * a hardware identifier and screen width to a type number, and from such a number to a name or CPU
 * figure. The memory and CPU parsers take their text as an argument, so fixed samples give exact
 * results, while live figures are checked just for plausibility. The last test changes environment
 * and device state that the whole process shares, and resets it at the end.
 */
#include "app/baselib/UIDeviceDeviceInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/device.h"

namespace {

TEST(UIDeviceDeviceInfoTest, FamiliesFromIdentifiers) {
  struct Case {
    const char* id;
    double width;
    int type;
  };
  const std::vector<Case> cases = {
      {"iFPGA", 320, 26},   {"iPhone1,1", 320, 5}, {"iPhone1,2", 320, 6}, {"iPhone1,3", 320, 22},
      {"iPhone10,3", 320, 22}, {"iPhone5,2", 320, 10}, {"iPad4,1", 768, 18}, {"iPad7,1", 768, 24},
      {"iPod4,1", 320, 14}, {"AppleTV3,1", 320, 20}, {"AppleTV5,3", 320, 25}, {"x86_64", 320, 2},
      {"x86_64", 768, 3},   {"i386", 320, 2},      {"armv7l", 320, 0},      {"aarch64", 320, 0}};
  // For x86_64 the screen width decides: 320 gives 2 and 768 gives 3.
  for (const auto& c : cases) {
    EXPECT_EQ(UIDeviceDeviceInfo::platformTypeFor(c.id, c.width), c.type) << c.id;
  }
  EXPECT_EQ(UIDeviceDeviceInfo::platformInfoFor(18), "iPad 4G");
  EXPECT_EQ(UIDeviceDeviceInfo::platformInfoFor(99), "Unknown iOS device");
  EXPECT_EQ(UIDeviceDeviceInfo::cpuTypeFor(UIDeviceDeviceInfo::platformTypeFor("x86_64", 320)), "Unknown CPU type");
  EXPECT_EQ(UIDeviceDeviceInfo::cpuFrequencyFor(9), "800MHz");
  EXPECT_FALSE(UIDeviceDeviceInfo::isHeadphone());
  EXPECT_TRUE(UIDeviceDeviceInfo::bluetoothCheck());
}

TEST(UIDeviceDeviceInfoTest, FiguresAreReadAsSixtyFourBitValues) {
  const std::string meminfo = "MemTotal:       67108864 kB\nMemFree:        5242880 kB\n";
  // The text counts in units of 1024 bytes: 67108864 * 1024 = 68719476736.
  EXPECT_EQ(UIDeviceDeviceInfo::meminfoBytes(meminfo, "MemTotal"), 68719476736ULL);  // 64 GiB, beyond 32 bits
  EXPECT_EQ(UIDeviceDeviceInfo::meminfoBytes(meminfo, "MemFree"), 5368709120ULL);
  EXPECT_EQ(UIDeviceDeviceInfo::meminfoBytes(meminfo, "Missing"), 0u);
  // Usage is the share of time not idle: cpu0 has 30 + 10 busy out of 100, so 40. The summary line
  // cpu is left out, and cpu1, with a total of 0, gives 0 instead of a division by zero.
  const std::string stat = "cpu  10 0 10 80\ncpu0 30 0 10 60\ncpu1 0 0 0 0\nintr 1\n";
  EXPECT_EQ(UIDeviceDeviceInfo::cpuUsageFromStat(stat), (std::vector<float>{40.0f, 0.0f}));
  EXPECT_GT(UIDeviceDeviceInfo::totalMemoryBytes(), 0u);
  EXPECT_GE(UIDeviceDeviceInfo::totalDiskSpaceBytes("/"), UIDeviceDeviceInfo::freeDiskSpaceBytes("/"));
  EXPECT_EQ(UIDeviceDeviceInfo::totalDiskSpaceBytes("/no/such/path"), 0u);
  EXPECT_FALSE(UIDeviceDeviceInfo::cpuUsage().empty());
}

// Screens compare the version as a number ("before 7.0 / 8.0 / 9"): it must be a phone
// system's version, not the machine's kernel release.
TEST(UIDeviceDeviceInfoTest, SystemVersionAndCameraComeFromTheDevice) {
  ::unsetenv("DUV_SYSTEM_VERSION");
  // A reset follows each change of the variable so that the device takes up the new value.
  platform::Device::current().reset();
  EXPECT_EQ(UIDeviceDeviceInfo::systemVersion(), "10.3");
  EXPECT_TRUE(UIDeviceDeviceInfo::hasCamera());
  ::setenv("DUV_SYSTEM_VERSION", "9.0", 1);
  platform::Device::current().reset();
  EXPECT_EQ(UIDeviceDeviceInfo::systemVersion(), "9.0");
  platform::Device::current().setHasBackCamera(false);
  EXPECT_FALSE(UIDeviceDeviceInfo::hasCamera());
  ::unsetenv("DUV_SYSTEM_VERSION");
  platform::Device::current().reset();
}

}  // namespace
