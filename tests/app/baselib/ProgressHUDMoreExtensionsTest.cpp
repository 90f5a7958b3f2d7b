/*
 * Checks the overlay helpers: where an overlay is attached, how long it stays, how large it is and
 * who hears of taps on it. Time is moved by hand with advance, so the hiding times are tested
 * without real waiting.
 */
#include "app/baselib/ProgressHUDMoreExtensions.h"

#include <gtest/gtest.h>

#include "tests/app/baselib/baselib_fixture.h"

namespace {

class HudTest : public BaselibTest {};

class TapCounter : public ProgressHUDExtensionsDelegate {
 public:
  void hudViewWasTapped() override { ++taps; }
  int taps = 0;
};

// Overrides nothing, so a tap falls through to the interface's own default.
class Silent : public ProgressHUDExtensionsDelegate {};

TEST_F(HudTest, TipsHideThemselvesOnTheirOwnSchedules) {
  auto root = screen->view();
  auto first = ProgressHUDMoreExtensions::showTipHUDAddedToTipAfterDelay(*root, "Timed out", 2.5);
  advance(1);
  auto second = ProgressHUDMoreExtensions::showTipHUDAddedToTipAfterDelay(*root, "Again", 2.5);
  ASSERT_NE(first, second);
  EXPECT_EQ(first->mode(), platform::ProgressHUDMode::Text);
  // The first tip is now 2.4 s old, just short of its 2.5 s; the second, started 1 s later, runs
  // until 3.5 s.
  advance(1.4);
  EXPECT_TRUE(first->isShowing());
  advance(0.2);  // 2.6 s after the first
  EXPECT_FALSE(first->isShowing());
  EXPECT_TRUE(second->isShowing());
  advance(1.5);
  EXPECT_FALSE(second->isShowing());
  advance(1);
  EXPECT_EQ(platform::ProgressHUD::HUDForView(*root), nullptr) << "both leave the view";
}

TEST_F(HudTest, HelpersChooseWhereHowLongAndHowBig) {
  struct Case {
    std::shared_ptr<ProgressHUDMoreExtensions> hud;
    platform::View* parent;
    double hidesAfter;  // 0: stays
  };
  auto root = screen->view();
  const double start = platform::ui_clock::nowSeconds();
  const std::vector<Case> cases = {
      {ProgressHUDMoreExtensions::showTipHUDAddedToWindowWithLabel("tip"), window.get(), 2.5},
      {ProgressHUDMoreExtensions::showBigRectangleView("big"), window.get(), 1},
      {ProgressHUDMoreExtensions::showBigRectangleAddedToTip(*root, "big here"), root.get(), 2},
      {ProgressHUDMoreExtensions::showHUDAddedToWithLabelAnimated(*root, "Waiting", false), root.get(), 0},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.hud);
    EXPECT_EQ(c.hud->superview(), c.parent) << c.hud->labelText();
  }
  EXPECT_EQ(cases[3].hud->mode(), platform::ProgressHUDMode::Indeterminate);
  EXPECT_EQ(cases[3].hud->animationType(), ProgressHUDMoreExtensions::Animation::Zoom);
  platform::Rect big = cases[1].hud->frame();
  // A box 300 wide with 37.5 on either side fills a width of 375, so it is centred horizontally.
  EXPECT_NEAR(big.origin.x, 37.5, 0.01);
  EXPECT_NEAR(big.origin.y, 200, 0.01);
  EXPECT_NEAR(big.size.width, 300, 0.01);
  EXPECT_NEAR(big.size.height, 190, 0.01);

  // The times fall around the limits: 0.95 and 1.1 enclose 1 s, 2.05 follows 2 s and 2.55 follows
  // 2.5 s. At 10 s the overlay with limit 0 must still be there.
  for (double t : {0.95, 1.1, 2.05, 2.55, 10.0}) {
    // Advances by the difference to the clock's present reading, so t stays measured from the
    // start instead of adding up.
    advance(start + t - platform::ui_clock::nowSeconds());
    for (const auto& c : cases) {
      bool shouldShow = c.hidesAfter == 0 || t < c.hidesAfter;
      EXPECT_EQ(c.hud->isShowing(), shouldShow) << c.hud->labelText() << " at " << t;
    }
  }
}

TEST_F(HudTest, TapsReachOnlyAnAttachedDelegateThatListens) {
  auto root = screen->view();
  auto hud = ProgressHUDMoreExtensions::showHUDAddedToWithLabelAnimated(*root, "Waiting", true);
  // The tap counts as delivered even without a delegate, because the overlay itself takes the
  // touch.
  EXPECT_TRUE(driver.tap(hud));  // no delegate: nothing happens
  hud->setDelegateExtension(std::make_shared<Silent>());
  EXPECT_TRUE(driver.tap(hud));
  auto counter = std::make_shared<TapCounter>();
  hud->setDelegateExtension(counter);
  EXPECT_EQ(hud->delegateExtension(), counter);
  driver.tap(hud);
  driver.tap(hud);
  EXPECT_EQ(counter->taps, 2) << "once per touch sequence";
}

}  // namespace
