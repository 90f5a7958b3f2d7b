// The dial pad's waiting overlay against the simulated box.
#include <gtest/gtest.h>

#include "tests/app/box/control/BoxScreenFixture.h"
#include "tests/app/box/control/DialPadFixture.h"

namespace {

using dialpad::DialPadFixture;
using platform::localized;

// Against the simulated box.
using DialPadEndToEndTest = DialPadFixture<boxscreens::BoxScreenTest>;

// The callback runs while the delegate is being told and notes whether the overlay is still up,
// which pins the order: delegate first, removal after. The simulated box must have got the close
// command, and no failure tip may show.
TEST_F(DialPadEndToEndTest, HangUpClosesTheOwnAudioTellsTheDelegateThenLeaves) {
  enterBox();
  present(navigation);
  press("13800138000");
  dialNow();
  ASSERT_TRUE(overlayShown());
  bool shownWhenTold = false;
  listener->whenHungUp = [&] { shownWhenTold = overlayShown(); };
  ASSERT_TRUE(driver.tap(dial->loginVoiceWaiting()->hangUpButton()));
  EXPECT_EQ(listener->heard, (std::vector<std::string>{"dial 13800138000", "hang up"}));
  EXPECT_TRUE(shownWhenTold);
  EXPECT_FALSE(overlayShown());
  EXPECT_EQ(boxReceives(11), nlohmann::json::parse(R"({"CommandID":"11","CommandData":"1003"})"));
  EXPECT_EQ(driver.findByText(localized("closeAudioFailed")), nullptr);
}

// Dropping the test's reference leaves the overlay without a delegate. The close is still sent to
// the box and the overlay still goes, so neither step may depend on the delegate.
TEST_F(DialPadEndToEndTest, HangUpWithTheDelegateGoneStillLeaves) {
  enterBox();
  present(navigation);
  press("0");
  dialNow();
  listener.reset();
  ASSERT_TRUE(driver.tap(dial->loginVoiceWaiting()->hangUpButton()));
  EXPECT_FALSE(overlayShown());
  EXPECT_FALSE(boxReceives(11).is_null());
}

}  // namespace
