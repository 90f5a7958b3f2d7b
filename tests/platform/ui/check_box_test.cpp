/*
 * Tests a check box through taps, direct setting and drawn pixels, then an icon view and the
 * device idiom. The delegate records the box's state at the time of each call, which shows the
 * order of flip and notification. Drawing is judged by rendering a view at scale 1 and reading
 * single pixels.
 */
#include "platform/ui/check_box.h"

#include <gtest/gtest.h>

#include "platform/ui/device.h"
#include "platform/ui/icon_font_view.h"
#include "platform/ui/renderer.h"
#include "tests/support/headless_screen_test.h"

namespace platform {
namespace {

class Flips : public CheckBoxDelegate {
 public:
  void didTapCheckBox(CheckBox& box) override { seen.push_back(box.on()); }
  std::vector<bool> seen;
};

class CheckBoxTest : public HeadlessScreenTest {};

TEST_F(CheckBoxTest, TapFlipsFirstThenTellsTheDelegateAndTouchesCanBeSwitchedOff) {
  auto box = std::make_shared<CheckBox>(Rect(20, 100, 17, 17));
  auto flips = std::make_shared<Flips>();
  box->setDelegate(flips);
  screen->view()->addSubview(box);
  ASSERT_TRUE(driver.tap(box));
  ASSERT_TRUE(driver.tap(box));
  // The first entry is true, so the box had already flipped when its delegate was told.
  EXPECT_EQ(flips->seen, (std::vector<bool>{true, false}));

  box->setOnAnimated(true, true);
  EXPECT_TRUE(box->on());
  ASSERT_FALSE(AnimationLog::shared().records().empty());
  EXPECT_EQ(AnimationLog::shared().records().back().kind, "checkbox");
  // Cleared so that the next check sees only what the unanimated change adds, which must be
  // nothing.
  AnimationLog::shared().clear();
  box->setOn(false);
  EXPECT_TRUE(AnimationLog::shared().records().empty());

  box->setUserInteractionEnabled(false);
  driver.tap(box);
  EXPECT_FALSE(box->on());
  // Still the two from the taps: neither setting the state in code nor a tap with interaction off
  // tells the delegate.
  EXPECT_EQ(flips->seen.size(), 2u);
}

TEST_F(CheckBoxTest, DrawsTheOutlineOffAndTheRingOn) {
  auto box = std::make_shared<CheckBox>(Rect(0, 0, 40, 40));
  box->setLineWidth(2);
  box->setTintColor(Color::rgb(255, 0, 0));
  box->setOnTintColor(Color::rgb(0, 0, 255));
  box->setOnCheckColor(Color::rgb(0, 255, 0));
  auto ringAt = [&] { return render(*box, 1).pixel(20, 1); };  // top of the circle
  EXPECT_EQ(ringAt().r, 255);
  EXPECT_EQ(ringAt().b, 0);
  box->setOn(true);
  EXPECT_EQ(ringAt().b, 255);
  EXPECT_EQ(ringAt().r, 0);
}

TEST_F(CheckBoxTest, IconGlyphsByNameAndTheDeviceIdiom) {
  EXPECT_TRUE(IconFontView::glyphNamed("telephone"));
  EXPECT_FALSE(IconFontView::glyphNamed("no such glyph"));
  IconFontView icon(Rect(0, 0, 65, 65));
  icon.setIconName("telephone");
  icon.setIconColor(Color::whiteColor());
  icon.setInsets({15, 15, 15, 15});
  const auto image = render(icon, 1);
  int lit = 0, outside = 0;
  for (int y = 0; y < 65; ++y) {
    for (int x = 0; x < 65; ++x) {
      if (image.pixel(x, y).a == 0) continue;
      ++lit;
      // Insets of 15 leave the area from 15 to 50 in each direction; the test allows a pixel or so
      // beyond it for soft edges.
      if (x < 14 || x > 51 || y < 14 || y > 51) ++outside;
    }
  }
  // Without this an empty picture would pass the check for stray pixels.
  EXPECT_GT(lit, 50);
  EXPECT_EQ(outside, 0);

  EXPECT_EQ(Device::current().userInterfaceIdiom(), UserInterfaceIdiom::Phone);
  Device::current().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
  EXPECT_EQ(Device::current().userInterfaceIdiom(), UserInterfaceIdiom::Pad);
  // The device is shared, and the first check above expects Phone, so the idiom is put back.
  Device::current().setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
}

}  // namespace
}  // namespace platform
