/*
 * Drives a BubbleSlider by simulated touches and by direct calls, and checks its value, its bubble
 * and its drawing. The fixture puts one slider, ranging from 0 to 10 and standing at 5, on a
 * headless screen; its callbacks write the values asked for as text, the values reported as
 * changed and the taps into vectors that the tests read afterwards. Touch positions come from
 * pointFor, in the slider's coordinates, and inWindow converts them where the driver wants window
 * coordinates. Time is moved on with advance to see the bubble linger, fade or stay.
 */
#include "platform/ui/bubble_slider.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "platform/ui/label.h"
#include "platform/ui/renderer.h"
#include "tests/support/headless_screen_test.h"

namespace platform {
namespace {

class BubbleSliderTest : public HeadlessScreenTest {
 protected:
  void SetUp() override {
    HeadlessScreenTest::SetUp();
    slider = std::make_shared<BubbleSlider>(Rect(40, 300, 280, 31));
    slider->setMinimumValue(0);
    slider->setMaximumValue(10);
    slider->setValue(5);
    // The text has one decimal, so 8 becomes "8.0", and the longest in this range, "10.0", fits
    // the buffer easily.
    slider->setTextSource([this](BubbleSlider&, float value) {
      asked.push_back(value);
      char text[16];
      std::snprintf(text, sizeof text, "%.1f", static_cast<double>(value));
      return std::string(text);
    });
    slider->addTargetActionForControlEvents([this](Control& c) { changes.push_back(static_cast<Slider&>(c).value()); },
                                            ControlEvent::ValueChanged);
    // The highlight is noted while the action runs, because it may already be gone once the driver
    // returns.
    slider->setTapAction([this](BubbleSlider& s, Point where) {
      taps.push_back(where);
      highlightedOnTap.push_back(s.isHighlighted());
    });
    screen->view()->addSubview(slider);
  }
  // The point of the track that stands for a value (the slider's own coordinates).
  Point pointFor(double value) const {
    // The thumb's centre travels from half a thumb inside the left end to half a thumb inside the
    // right end, so the usable length is the width less one thumb. Value 5 gives the middle, x =
    // 140 of 280, whatever the thumb's size. The division by 10 relies on the range set in SetUp.
    const double usable = slider->bounds().width() - Slider::kThumbSize;
    return {Slider::kThumbSize / 2 + value / 10 * usable, slider->bounds().height() / 2};
  }
  Point inWindow(Point p) const { return slider->convertPointToView(p, nullptr); }

  std::shared_ptr<BubbleSlider> slider;
  std::vector<float> asked;
  std::vector<double> changes;
  std::vector<Point> taps;
  std::vector<bool> highlightedOnTap;
};

TEST_F(BubbleSliderTest, DragFromTheThumbMovesTheValueWithTheBubbleOverTheThumbUntilItLingersOut) {
  EXPECT_FALSE(slider->isPopUpViewShown());
  ASSERT_TRUE(driver.pan(slider, pointFor(5), pointFor(8), 6));
  EXPECT_NEAR(slider->value(), 8, 1e-9);
  ASSERT_FALSE(changes.empty());
  EXPECT_NEAR(changes.back(), 8, 1e-9);
  EXPECT_TRUE(taps.empty()) << "a drag is no tap";

  ASSERT_TRUE(slider->isPopUpViewShown());
  EXPECT_EQ(slider->popUpText(), "8.0");
  // The text source gets a float, so the tolerance is wider than for the slider's own value.
  EXPECT_NEAR(asked.back(), 8, 1e-6);
  const Rect bubble = slider->popUpView()->frame();
  // Frame and thumb centre are both in the slider's coordinates, where y = 0 is its top edge; a
  // bottom edge at or below 0 therefore means the bubble is above it.
  EXPECT_NEAR(bubble.midX(), slider->thumbCenter().x, 1e-9);
  EXPECT_LE(bubble.maxY(), 0) << "the bubble lies above the track";
  EXPECT_TRUE(driver.findByText("8.0"));

  // Stops 0.1 short of the linger's end, when the bubble must still show; the next advance covers
  // that 0.1 and the whole fade.
  advance(BubbleSlider::kBubbleLinger - 0.1);
  EXPECT_TRUE(slider->isPopUpViewShown());
  advance(0.1 + BubbleSlider::kBubbleFade);
  EXPECT_FALSE(slider->isPopUpViewShown());
  EXPECT_FALSE(driver.findByText("8.0"));
}

TEST_F(BubbleSliderTest, TouchesOffTheThumbAreTapsWithTheirPositionAndMoveNothing) {
  struct Case {
    const char* name;
    double x;          // in the slider
    double reported;   // the position the tap reports
  };
  const double w = slider->bounds().width();
  // On the 280 wide slider the touches are at x = 266, 280, 285 and 0. The one at 285 is outside
  // the bounds, but is still taken and reported as 280.
  for (const Case& c : std::vector<Case>{{"95 % of the track", 0.95 * w, 0.95 * w},
                                         {"the very end", w, w},
                                         {"just past the end", w + 5, w},
                                         {"the start", 0, 0}}) {
    SCOPED_TRACE(c.name);
    taps.clear();
    highlightedOnTap.clear();
    EXPECT_TRUE(driver.tapAt(inWindow({c.x, 15})));
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_NEAR(taps[0].x, c.reported, 1e-9);
    EXPECT_FALSE(highlightedOnTap[0]);
    EXPECT_EQ(slider->value(), 5);
    EXPECT_FALSE(slider->isPopUpViewShown());
  }
  EXPECT_TRUE(changes.empty());
  // A tap on the thumb is reported while the thumb is held.
  taps.clear();
  highlightedOnTap.clear();
  // The value is still 5, so this point is the thumb's centre. The action must run before the
  // highlight is cleared: it sees true, and the slider reads false afterwards.
  driver.tapAt(inWindow(pointFor(5)));
  ASSERT_EQ(taps.size(), 1u);
  EXPECT_TRUE(highlightedOnTap[0]);
  EXPECT_FALSE(slider->isHighlighted());
  // A drag that starts off the thumb moves nothing and is no tap.
  taps.clear();
  // The thumb is at 5 and the finger goes down at 1, so the drag never takes hold of it.
  driver.pan(slider, pointFor(1), pointFor(3));
  EXPECT_TRUE(taps.empty());
  EXPECT_EQ(slider->value(), 5);
}

TEST_F(BubbleSliderTest, BubbleOnRequestStaysUntilHiddenAndAShowDuringTheFadeWins) {
  slider->showPopUpViewAnimated(true);
  EXPECT_TRUE(slider->isPopUpViewShown());
  EXPECT_EQ(slider->popUpText(), "5.0");
  advance(10);
  EXPECT_TRUE(slider->isPopUpViewShown()) << "only a drag's bubble lingers out by itself";
  slider->hidePopUpViewAnimated(true);
  // The bubble counts as hidden as soon as hiding is asked for, even though the fade has only
  // begun.
  EXPECT_FALSE(slider->isPopUpViewShown());
  slider->showPopUpViewAnimated(false);
  // Lets the interrupted fade run past its end; if its completion still took effect, it would hide
  // the bubble just shown.
  advance(1);
  EXPECT_TRUE(slider->isPopUpViewShown());
  // A drag's linger is cancelled by a later request to show.
  driver.pan(slider, pointFor(5), pointFor(6));
  slider->showPopUpViewAnimated(true);
  // Time for the drag's linger to act if the request to show had not cancelled it.
  advance(2);
  EXPECT_TRUE(slider->isPopUpViewShown());
  slider->hidePopUpViewAnimated(false);
  EXPECT_FALSE(slider->isPopUpViewShown());
}

TEST_F(BubbleSliderTest, DrawsTheBubbleInItsColourAndTheTrackPictures) {
  slider->setPopUpViewColor(Color::rgb(255, 0, 0));
  slider->setTextColor(Color::whiteColor());
  slider->setPopUpViewCornerRadius(6);
  Image red(32, 6);
  Image blue(32, 6);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 32; ++x) {
      red.setPixel(x, y, {255, 0, 0, 255});
      blue.setPixel(x, y, {0, 0, 255, 255});
    }
  }
  // Caps of 14 at the left and right of a 32 wide picture leave 4 columns in the middle to fill
  // the length of the track.
  slider->setMinimumTrackImage(std::make_shared<const Image>(red.resizableImageWithCapInsets({0, 14, 0, 14})));
  slider->setMaximumTrackImage(std::make_shared<const Image>(blue.resizableImageWithCapInsets({0, 14, 0, 14})));
  slider->showPopUpViewAnimated(false);
  window->layoutIfNeeded();
  // At scale 1 a point is a pixel, so window coordinates can index the picture directly.
  const Image shot = render(*window, 1);
  // With the thumb at x = 140, these lie on either side of it, 20 points from each end, at half
  // the height of 31.
  const Point left = inWindow({20, 15.5}), right = inWindow({260, 15.5});
  EXPECT_EQ(shot.pixel(static_cast<int>(left.x), static_cast<int>(left.y)), (Image::Rgba{255, 0, 0, 255}));
  EXPECT_EQ(shot.pixel(static_cast<int>(right.x), static_cast<int>(right.y)), (Image::Rgba{0, 0, 255, 255}));
  // The bubble's corner is round, its edge's middle is filled.
  const Rect bubble = slider->popUpView()->frameInWindow();
  const auto edge = shot.pixel(static_cast<int>(bubble.origin.x + 1), static_cast<int>(bubble.midY()));
  EXPECT_EQ(edge.r, 255);
  EXPECT_EQ(edge.g, 0);
  // With a radius of 6 the corner pixel is almost 8 from the arc's centre, outside the rounding,
  // so it must not be plain bubble colour.
  EXPECT_NE(shot.pixel(static_cast<int>(bubble.origin.x), static_cast<int>(bubble.origin.y)), (Image::Rgba{255, 0, 0, 255}));
}

}  // namespace
}  // namespace platform
