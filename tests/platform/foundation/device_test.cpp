/*
 * Checks the settings a Device reports, how reset restores them, and how orientation notifications
 * are counted. The default system version depends on the process-wide variable DUV_SYSTEM_VERSION,
 * so tests that expect the default clear it before building a Device.
 */
#include "platform/foundation/device.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using platform::Device;

TEST(DeviceTest, SystemVersionDefaultsAndFollowsTheEnvironment) {
  ::unsetenv("DUV_SYSTEM_VERSION");
  Device plain;
  EXPECT_EQ(plain.systemVersion(), "10.3");
  ::setenv("DUV_SYSTEM_VERSION", "8.4", 1);
  Device fromEnv;
  EXPECT_EQ(fromEnv.systemVersion(), "8.4");
  // An empty variable is no version: the default stands.
  ::setenv("DUV_SYSTEM_VERSION", "", 1);
  plain.reset();
  EXPECT_EQ(plain.systemVersion(), "10.3");
  ::unsetenv("DUV_SYSTEM_VERSION");
}

TEST(DeviceTest, SettingsHoldUntilReset) {
  ::unsetenv("DUV_SYSTEM_VERSION");
  Device d;
  EXPECT_TRUE(d.hasBackCamera());
  EXPECT_TRUE(d.isMultitaskingSupported());
  EXPECT_EQ(d.orientation(), Device::kOrientationPortrait);
  // Each setting is moved off its default first, so that reset has something to undo.
  d.setSystemVersion("6.1");
  d.setHasBackCamera(false);
  d.setMultitaskingSupported(false);
  d.setOrientation(Device::kOrientationLandscapeLeft);
  EXPECT_EQ(d.systemVersion(), "6.1");
  EXPECT_FALSE(d.hasBackCamera());
  EXPECT_FALSE(d.isMultitaskingSupported());
  EXPECT_EQ(d.orientation(), Device::kOrientationLandscapeLeft);
  d.reset();
  EXPECT_EQ(d.systemVersion(), "10.3");
  EXPECT_TRUE(d.hasBackCamera());
  EXPECT_EQ(d.orientation(), Device::kOrientationPortrait);
}

TEST(DeviceTest, OrientationNotificationsNestAndNeverGoNegative) {
  Device d;
  EXPECT_FALSE(d.isGeneratingDeviceOrientationNotifications());
  // The surplus end must leave the count at zero. At -1, the next begin would only bring it back
  // to 0 and the check after it would fail.
  d.endGeneratingDeviceOrientationNotifications();  // unbalanced end
  d.beginGeneratingDeviceOrientationNotifications();
  EXPECT_TRUE(d.isGeneratingDeviceOrientationNotifications());
  d.beginGeneratingDeviceOrientationNotifications();
  // Two begins and one end leave one user, so notifications stay on until the second end.
  d.endGeneratingDeviceOrientationNotifications();
  EXPECT_TRUE(d.isGeneratingDeviceOrientationNotifications());
  d.endGeneratingDeviceOrientationNotifications();
  EXPECT_FALSE(d.isGeneratingDeviceOrientationNotifications());
}

}  // namespace
