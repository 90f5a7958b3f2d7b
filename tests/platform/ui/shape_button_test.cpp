#include "platform/ui/shape_button.h"

#include <gtest/gtest.h>

#include "platform/ui/image_view.h"
#include "platform/ui/renderer.h"
#include "tests/support/headless_screen_test.h"

namespace platform {
namespace {

// A picture whose upper-left triangle is opaque and the rest transparent.
std::shared_ptr<const Image> triangle(int side, double scale) {
  Image image(side, side, PixelFormat::RGBA8, scale);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) image.setPixel(x, y, x + y < side ? Image::Rgba{0, 128, 255, 255} : Image::Rgba{});
  }
  return std::make_shared<const Image>(std::move(image));
}

class ShapeButtonTest : public HeadlessScreenTest {
 protected:
  std::shared_ptr<ShapeButton> addButton(const Rect& frame, int* ups) {
    auto button = ShapeButton::buttonWithType();
    button->setFrame(frame);
    button->addTargetActionForControlEvents([ups](Control&) { ++*ups; }, ControlEvent::TouchUpInside);
    screen->view()->addSubview(button);
    return button;
  }
};

TEST_F(ShapeButtonTest, TakesTouchesOnlyWhereItsPictureIsOpaqueAsDrawn) {
  int ups = 0;
  auto button = addButton(Rect(50, 100, 80, 80), &ups);
  // A background picture at twice the points' density stretches over the whole button.
  button->setBackgroundImageForState(triangle(80, 2), ControlState::Normal);
  screen->view()->setBackgroundColor(Color::whiteColor());
  window->layoutIfNeeded();
  const Image shot = render(*window, 1);
  int checked = 0;
  for (int y = 102; y < 180; y += 7) {
    for (int x = 52; x < 130; x += 7) {
      const auto px = shot.pixel(x, y);
      // Pixels on the picture's slanted edge blend both; they prove nothing.
      if (px.r > 10 && px.r < 245) continue;
      const bool opaque = px.r <= 10;
      const int before = ups;
      driver.tapAt({x + 0.5, y + 0.5});
      EXPECT_EQ(ups - before, opaque ? 1 : 0) << "at " << x << "," << y;
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
  EXPECT_GT(ups, 20);
}

TEST_F(ShapeButtonTest, ATransparentCornerLetsTheTouchThroughToTheButtonBeneath) {
  int lowerUps = 0, upperUps = 0;
  auto lower = addButton(Rect(50, 100, 80, 80), &lowerUps);
  lower->setBackgroundColor(Color::gray());
  auto upper = addButton(Rect(50, 100, 80, 80), &upperUps);
  upper->setBackgroundImageForState(triangle(40, 1), ControlState::Normal);
  driver.tapAt({60, 110});  // the upper picture's opaque corner
  driver.tapAt({120, 170});  // its transparent corner
  EXPECT_EQ(upperUps, 1);
  EXPECT_EQ(lowerUps, 1);

  // A picture (not a background) counts where it is laid out: outside it nothing is hit.
  upper->setBackgroundImageForState(nullptr, ControlState::Normal);
  upper->setImageForState(triangle(20, 1), ControlState::Normal);
  window->layoutIfNeeded();
  const Rect picture = upper->imageView()->frameInWindow();
  ASSERT_NEAR(picture.width(), 20, 1e-9);
  driver.tapAt({picture.origin.x + 2, picture.origin.y + 2});
  EXPECT_EQ(upperUps, 2);
  driver.tapAt({55, 105});  // inside the button, outside its picture
  EXPECT_EQ(lowerUps, 2);
  // Without any picture the whole button counts.
  upper->setImageForState(nullptr, ControlState::Normal);
  driver.tapAt({120, 170});
  EXPECT_EQ(upperUps, 3);
}

TEST_F(ShapeButtonTest, ReleaseOverTheTransparentPartIsAReleaseOutside) {
  int ups = 0, outs = 0;
  auto button = addButton(Rect(50, 100, 80, 80), &ups);
  button->setBackgroundImageForState(triangle(80, 1), ControlState::Normal);
  button->addTargetActionForControlEvents([&](Control&) { ++outs; }, ControlEvent::TouchUpOutside);
  // Pressed on the shape, released over the button's transparent corner.
  ASSERT_TRUE(driver.pan(button, {10, 10}, {75, 75}, 3));
  EXPECT_EQ(ups, 0);
  EXPECT_EQ(outs, 1);
}

}  // namespace
}  // namespace platform
