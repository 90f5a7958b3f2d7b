#pragma once

#include <gtest/gtest.h>

#include "platform/foundation/date_format.h"

// Dates in tests read as in the application's home zone and locale (UTC+8, no daylight
// saving), whatever the machine's own settings.
class PinnedZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::setDefaultTimeZone("Asia/Shanghai");
    platform::setDefaultLocale("zh_CN");
  }
  void TearDown() override {
    platform::setDefaultTimeZone("");
    platform::setDefaultLocale("");
  }
};
