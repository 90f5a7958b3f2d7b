/*
 * Checks the button helpers for badge text and size, enlarged touch areas, themed looks and fixed
 * inner layout. Buttons that need touches are added to the fixture's screen and tapped or pressed
 * through driver, with taps counted by their handlers; the others are laid out or sized and then
 * read directly. Expected colours are read from the shared theme helper instead of being written
 * out, so they follow the current theme. That helper is common to the tests, and a test that
 * switches its mode has to switch it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/uikit/LDButton.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/TextLeftAlignmentButton.h"
#include "app/uikit/UIButtonEnlargeEdge.h"
#include "app/uikit/UIButtonTCButton.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/text_layout.h"
#include "tests/app/uikit/uikit_fixture.h"

namespace {

using platform::ControlState::Disabled;
using platform::ControlState::Highlighted;
using platform::ControlState::Normal;
using platform::Rect;

class ButtonHelpersTest : public UikitTest {
 protected:
  TCThemeHelper& theme() { return TCThemeHelper::sharedGTThemeHelper(); }
  // Puts an enlarged-edge button on the screen at the given frame and counts completed taps in
  // taps. Nothing here removes the button again.
  std::shared_ptr<UIButtonEnlargeEdge> placed(const Rect& frame) {
    auto b = UIButtonEnlargeEdge::buttonWithType();
    b->setFrame(frame);
    b->addTargetActionForControlEvents([this](platform::Control&) { ++taps; }, platform::ControlEvent::TouchUpInside);
    screen->view()->addSubview(b);
    return b;
  }
  int taps = 0;
};

TEST_F(ButtonHelpersTest, BadgeHidesForNothingAndWidensWithItsTextUpTo99Plus) {
  const platform::Size nine = platform::measureText("9", platform::Font::systemFontOfSize(12), 64, 1);
  struct Case {
    std::optional<std::string> value;
    std::optional<std::string> shown;  // nothing: hidden
    double characters;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, 0}, {"", std::nullopt, 0},   {"0", std::nullopt, 0},
      {"7", "7", 1},                   {"42", "42", 2},          {"99", "99", 2},
      {"100", "99+", 3},               {"250", "99+", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("<none>"));
    auto badge = UIButtonTCButton::badgeValueBtn();
    badge->setFrame(Rect(30, 40, 20, 20));
    UIButtonTCButton::showBadgeValue(*badge, c.value);
    // A value that should hide the badge is checked by alpha alone; its title and frame are left
    // open.
    if (!c.shown) {
      EXPECT_EQ(badge->alpha(), 0);
      continue;
    }
    EXPECT_EQ(badge->alpha(), 1);
    EXPECT_EQ(badge->currentTitle(), *c.shown);
    // The badge is a disabled button, so the text must be present for the Disabled state as well
    // as being the current title.
    EXPECT_EQ(badge->titleForState(Disabled), c.shown);
    // The badge is as wide as its characters plus half a digit, and at least 20 in both
    // directions. "42" needs 2.5 digit widths, and "250", shown as "99+", needs 3.5.
    const double width = std::max((c.characters + 0.5) * nine.width, 20.0);
    EXPECT_EQ(badge->frame(), Rect(30, 40, width, std::max(nine.height, 20.0)));
  }
  // One digit is the plain 20 x 20 badge; three characters are wider than that.
  EXPECT_LT(1.5 * nine.width, 20.0);
  // The two bounds together keep a digit between about 5.7 and 13.3 points wide. Outside that
  // range the table would no longer cover both the minimum of 20 and the growing width.
  EXPECT_GT(3.5 * nine.width, 20.0);
}

TEST_F(ButtonHelpersTest, BadgeNeverTakesTouchesAndShowsItsDisabledLook) {
  auto badge = UIButtonTCButton::badgeValueBtn();
  screen->view()->addSubview(badge);
  UIButtonTCButton::showBadgeValue(*badge, "5");
  EXPECT_FALSE(badge->isEnabled());
  EXPECT_NE(badge->backgroundImageForState(Disabled), nullptr);
  EXPECT_EQ(badge->currentBackgroundImage(), badge->backgroundImageForState(Disabled));
  EXPECT_EQ(badge->frame(), Rect(0, 0, 20, 20));
  int hits = 0;
  // Listens for all touch events, so a touch that starts without becoming a full tap would be
  // counted too.
  badge->addTargetActionForControlEvents([&](platform::Control&) { ++hits; }, platform::ControlEvent::AllTouchEvents);
  driver.tap(badge);
  EXPECT_EQ(hits, 0);
}

TEST_F(ButtonHelpersTest, SmallButtonsTakeTouchesOver44PointsAndLargeOnesKeepTheirBounds) {
  struct Case {
    Rect frame;
    platform::Point tap;  // window coordinates
    bool taken;
  };
  // A side shorter than 44 grows equally both ways up to 44. A 20-point side at 100 gains 12 at
  // each end and covers 88 to 132, so 88.5 and 131.9 hit while 87 and 133 miss. A 4-point side
  // gains 20 and starts at 80, and the tap at exactly 80 counts.
  const std::vector<Case> cases = {
      {Rect(100, 100, 20, 20), {95, 110}, true},    // 5 points left of the edge
      {Rect(100, 100, 20, 20), {110, 131.9}, true},  // nearly 12 points below
      {Rect(100, 100, 20, 20), {88.5, 110}, true},   // 11.5 points left
      {Rect(100, 100, 20, 20), {87, 110}, false},    // 13 points left: outside 44
      {Rect(100, 100, 20, 20), {110, 133}, false},
      {Rect(100, 100, 4, 4), {80, 102}, true},       // a tiny button still gets 44 x 44
      {Rect(100, 100, 100, 50), {99, 120}, false},   // wide and tall enough: own bounds only
      {Rect(100, 100, 100, 50), {150, 151}, false},
      {Rect(100, 100, 100, 20), {150, 90}, true},    // wide but low: grown up and down only
      {Rect(100, 100, 100, 20), {95, 110}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toString(c.frame) + " tapped at " + toString(c.tap));
    // Runs the set-up again for each row, because a button placed for an earlier row could
    // otherwise take this row's tap.
    SetUp();
    placed(c.frame);
    driver.tapAt(c.tap);
    EXPECT_EQ(taps, c.taken ? 1 : 0);
    // One fixture object serves the whole table, so the counter must be cleared by hand between
    // rows.
    taps = 0;
  }
}

TEST_F(ButtonHelpersTest, EnableStatusSwitchesThemedLooksAndTouches) {
  auto button = UIButtonTCButton::tcButtonWithStr("Sign in");
  button->setFrame(Rect(20, 200, 300, 44));
  button->addTargetActionForControlEvents([this](platform::Control&) { ++taps; }, platform::ControlEvent::TouchUpInside);
  screen->view()->addSubview(button);

  UIButtonTCButton::setIBtnEnableStatus(*button, false);
  EXPECT_EQ(button->backgroundColor(), theme().getBtnDisabledColor());
  EXPECT_EQ(button->titleColorForState(Normal), theme().getBtnDisabledTextColor());
  driver.tap(button);
  EXPECT_EQ(taps, 0);

  UIButtonTCButton::setIBtnEnableStatus(*button, true);
  EXPECT_EQ(button->backgroundColor(), theme().getAppMainColor());
  EXPECT_EQ(button->titleColorForState(Normal), theme().getBtnEnabledTextColor());
  // Both taps go to the same button and counter, so the total of 1 confirms that the tap made
  // while disabled was not counted.
  driver.tap(button);
  EXPECT_EQ(taps, 1);
}

TEST_F(ButtonHelpersTest, MainButtonShowsTheHighlightImageOnlyWhilePressed) {
  auto button = UIButtonTCButton::tcButtonWithStr("Join");
  button->setFrame(Rect(20, 200, 300, 44));
  screen->view()->addSubview(button);
  EXPECT_EQ(button->titleLabel()->font(), platform::Font::systemFontOfSize(18));
  EXPECT_EQ(button->currentTitleColor(), platform::Color::whiteColor());
  EXPECT_TRUE(button->clipsToBounds());
  EXPECT_EQ(button->currentBackgroundImage(), nullptr);
  // press leaves the button held down until release below, which lets the highlighted look be read
  // in between.
  driver.press(button);
  auto pressed = button->currentBackgroundImage();
  ASSERT_NE(pressed, nullptr);
  const auto want = theme().getBtnHighLighted();
  const auto px = pressed->pixel(0, 0);
  // The pixel holds 8-bit channels and the theme colour fractions, hence the division by 255.
  // Rounding to 8 bits shifts a channel by about 0.002 at most, well inside the tolerance of 0.01.
  EXPECT_NEAR(px.r / 255.0, want.r, 0.01);
  EXPECT_NEAR(px.g / 255.0, want.g, 0.01);
  EXPECT_NEAR(px.b / 255.0, want.b, 0.01);
  EXPECT_EQ(button->currentTitleColor(), theme().getBtnHighLightedTextColor());
  driver.release(button);
  EXPECT_EQ(button->currentBackgroundImage(), nullptr);
}

TEST_F(ButtonHelpersTest, IconButtonIsRoundedAndSizedToItsContent) {
  auto icon = std::make_shared<platform::Image>(platform::image_ops::imageWithColor({0, 0, 0, 255}, 16, 16));
  auto button = UIButtonTCButton::tcButtonWithStrIcon("Invite", icon);
  EXPECT_EQ(button->layer().cornerRadius, 20);
  EXPECT_EQ(button->currentImage(), icon);
  EXPECT_EQ(button->imageEdgeInsets(), (platform::EdgeInsets{0, 0, 0, 10}));
  EXPECT_EQ(button->titleEdgeInsets(), (platform::EdgeInsets{0, 5, 0, 0}));
  // No frame is set in this test: the helper must already have given the button its fitting size,
  // and the next check shows that it is wider than the 16-point icon alone.
  EXPECT_EQ(button->frame().size, button->sizeThatFits({0, 0}));
  EXPECT_GT(button->frame().width(), 16);
}

TEST_F(ButtonHelpersTest, FixedImageBoxStaysA20PointSquareInTheMiddle) {
  for (const Rect frame : {Rect(0, 0, 44, 44), Rect(0, 0, 120, 30), Rect(0, 0, 20, 80)}) {
    SCOPED_TRACE(toString(frame));
    auto button = std::make_shared<LDButton>();
    button->setImageForState(std::make_shared<platform::Image>(platform::image_ops::imageWithColor({1, 2, 3, 255}, 64, 64)),
                             Normal);
    button->setFrame(frame);
    button->layoutIfNeeded();
    // The image is 64 x 64, so the 20-point box cannot come from its own size. For the 120 x 30
    // frame the box starts at (50, 5), and for 20 x 80 at (0, 30).
    EXPECT_EQ(button->imageView()->frame(),
              Rect((frame.width() - 20) / 2, (frame.height() - 20) / 2, 20, 20));
  }
}

TEST_F(ButtonHelpersTest, LeftAlignedButtonPutsImageAt10AndTitleAt40) {
  auto button = std::make_shared<TextLeftAlignmentButton>();
  button->setTitleForState("Reconnecting", Normal);
  button->setFrame(Rect(0, 0, 375, 36));
  // Forces the layout now, since the subview frames are read straight afterwards.
  button->layoutIfNeeded();
  // No image was set, yet the image view still gets its place: 8 points above and below the
  // 20-point box fill the height of 36. The title starts at 40 and is 315 wide, which leaves 20
  // points free on the right.
  EXPECT_EQ(button->imageView()->frame(), Rect(10, 8, 20, 20));
  EXPECT_EQ(button->titleLabel()->frame(), Rect(40, 0, 375 - 60, 36));
}

TEST_F(ButtonHelpersTest, ThemeChangeReachesButtonsMadeAfterIt) {
  // Keeps the colour instead of the button, so the later comparison uses the value from before the
  // switch.
  const auto day = UIButtonTCButton::tcButtonWithStr("a")->backgroundColor();
  theme().changeNightMode();
  const auto night = UIButtonTCButton::tcButtonWithStr("b")->backgroundColor();
  EXPECT_EQ(night, theme().getAppMainColor());
  EXPECT_NE(night, day);
  // Needed for the last check, which compares day with the current main colour, and to keep night
  // mode from reaching later tests through the shared helper.
  theme().changeDayMode();
  EXPECT_EQ(day, theme().getAppMainColor());
}

}  // namespace
