/*
 * Gives screen tests a fixed time, zone and locale, set after the base fixture is up and cleared
 * before it goes down, so that no pinned value leaks into the next test.
 */
#pragma once

#include <chrono>

#include "platform/foundation/current_date.h"
#include "platform/foundation/date_format.h"
#include "tests/support/headless_screen_test.h"

// A headless screen on the manual clock, in the pinned zone, with "now" pinned.
class MeetingScreenFixture : public HeadlessScreenTest {
 protected:
  void SetUp() override {
    HeadlessScreenTest::SetUp();
    platform::setDefaultTimeZone("Asia/Shanghai");
    platform::setDefaultLocale("zh_CN");
    // kNow carries no offset, so the zone is pinned before it is parsed.
    platform::setCurrentDate(at(kNow));
  }
  void TearDown() override {
    platform::setCurrentDate(std::nullopt);
    platform::setDefaultTimeZone("");
    platform::setDefaultLocale("");
    HeadlessScreenTest::TearDown();
  }
  static platform::Date at(const std::string& text) { return *platform::parseDate(text, "yyyy-MM-dd HH:mm:ss"); }

  static constexpr const char* kNow = "2017-03-01 08:00:00";
};
