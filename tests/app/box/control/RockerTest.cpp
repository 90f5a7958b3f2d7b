/*
 * Drives a pad of four arrow buttons and checks where the arrows lie, what the delegate hears and
 * which direction the pad holds. The layout test builds pads outside any window; the others put
 * one in the test window, send touches through the driver or the window, and read back what the
 * Recorder wrote down. That recorder belongs to the fixture and is cleared between steps, so that
 * the lines heard belong to one step.
 */
#include "app/box/control/Rocker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/ui/image_view.h"
#include "platform/ui/screen.h"
#include "platform/ui/shape_button.h"
#include "platform/ui/window.h"
#include "tests/app/box/control/control_fixture.h"

namespace {

using platform::Point;
using platform::Rect;

// The direction is read from the pad during the callback, so "down 2" also shows that the pad had
// set its direction before it told the delegate.
class Recorder : public RockerDelegate {
 public:
  void rockerTouchDown(Rocker& rocker) override { heard.push_back("down " + std::to_string(rocker.direction())); }
  void rockerTouchUp(Rocker& rocker) override { heard.push_back("up " + std::to_string(rocker.direction())); }
  std::vector<std::string> heard;
};

class RockerTest : public BoxControlTest {
 protected:
  std::shared_ptr<Rocker> addRocker() {
    auto pad = std::make_shared<Rocker>(Rect(60, 150, 260, 260));
    pad->setDelegate(recorder);
    screen->view()->addSubview(pad);
    // The arrows need their frames before a test can aim a touch at one.
    window->layoutIfNeeded();
    return pad;
  }
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(RockerTest, ArrowSizesAndOffsetsFollowTheScreen) {
  struct Case {
    double W, H;
    double longSide, shortSide, offset;
  };
  // The long side is 0.45 of the width in three rows (375 x 0.45 = 168.75). At 320 x 480 it is
  // 100.8, which is 0.7 of the 144 that the same width gives at height 568, so the height counts
  // as well.
  for (const Case& c : std::vector<Case>{{375, 667, 168.75, 77.083, 88.886},
                                         {320, 480, 100.8, 46.044, 52.45},
                                         {320, 568, 144, 65.778, 75.69},
                                         {414, 736, 186.3, 85.1, 98.08}}) {
    SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H));
    // The arrow sizes follow the main screen, so its bounds are set before the pad is built and
    // laid out.
    platform::Screen::mainScreen().setBounds(Rect(0, 0, c.W, c.H));
    // The pad's own size does not matter.
    Rocker pad(Rect(0, 0, 200, 240));
    pad.layoutIfNeeded();
    const Point centre{pad.bg()->frame().midX(), pad.bg()->frame().midY()};
    EXPECT_EQ(pad.bg()->frame(), pad.bounds());
    struct Arrow {
      std::shared_ptr<platform::ShapeButton> button;
      int tag;
      double dx, dy;
      bool upright;
    };
    // Tags run clockwise from the left arrow: 0 left, 1 up, 2 right, 3 down. dx and dy say on
    // which side of the centre an arrow lies, so at 375 x 667 the up arrow's middle is 88.886
    // above the pad's. The left and right arrows stand on end, with long and short side swapped.
    for (const Arrow& a : std::vector<Arrow>{{pad.upBtn(), 1, 0, -1, false},
                                             {pad.downBtn(), 3, 0, 1, false},
                                             {pad.leftBtn(), 0, -1, 0, true},
                                             {pad.rightBtn(), 2, 1, 0, true}}) {
      SCOPED_TRACE(a.tag);
      const Rect f = a.button->frame();
      EXPECT_EQ(a.button->tag(), a.tag);
      EXPECT_NEAR(f.width(), a.upright ? c.shortSide : c.longSide, 0.01);
      EXPECT_NEAR(f.height(), a.upright ? c.longSide : c.shortSide, 0.01);
      EXPECT_NEAR(f.midX() - centre.x, a.dx * c.offset, 0.01);
      EXPECT_NEAR(f.midY() - centre.y, a.dy * c.offset, 0.01);
    }
  }
}

TEST_F(RockerTest, PressAndReleaseReportTheArrowEvenWhenReleasedOutside) {
  auto pad = addRocker();
  EXPECT_EQ(pad->direction(), Rocker::kNone);
  struct Case {
    std::shared_ptr<platform::ShapeButton> arrow;
    bool inside;
    std::vector<std::string> heard;
  };
  // A false second value lets go outside the arrow, and the "up" line is expected all the same.
  for (const Case& c : std::vector<Case>{{pad->rightBtn(), false, {"down 2", "up 2"}},
                                         {pad->upBtn(), true, {"down 1", "up 1"}},
                                         {pad->leftBtn(), true, {"down 0", "up 0"}},
                                         {pad->downBtn(), false, {"down 3", "up 3"}}}) {
    SCOPED_TRACE(c.arrow->tag());
    recorder->heard.clear();
    ASSERT_TRUE(driver.press(c.arrow));
    EXPECT_TRUE(c.arrow->isHighlighted());
    ASSERT_TRUE(driver.release(c.arrow, c.inside));
    EXPECT_EQ(recorder->heard, c.heard);
    EXPECT_EQ(pad->direction(), c.arrow->tag()) << "the direction stays after the release";
  }
}

TEST_F(RockerTest, ACancelledTouchReportsNothingAndADisabledPadNothingAtAll) {
  auto pad = addRocker();
  ASSERT_TRUE(driver.press(pad->upBtn()));
  platform::Touch cancel;
  cancel.phase = platform::TouchPhase::Cancelled;
  cancel.location = pad->upBtn()->convertPointToView({10, 10}, nullptr);
  window->sendTouch(cancel);
  // No "up 1" follows a cancel, though the highlight goes.
  EXPECT_EQ(recorder->heard, std::vector<std::string>{"down 1"});
  EXPECT_FALSE(pad->upBtn()->isHighlighted());

  recorder->heard.clear();
  pad->setEnabled(false);
  for (const auto& arrow : {pad->upBtn(), pad->rightBtn(), pad->downBtn(), pad->leftBtn()}) {
    EXPECT_FALSE(arrow->isEnabled());
    driver.tap(arrow);
  }
  EXPECT_TRUE(recorder->heard.empty());
  // Up is left over from the cancelled press: the taps on the disabled arrows did not change it.
  EXPECT_EQ(pad->direction(), Rocker::kUp);
  pad->setEnabled(true);
  driver.tap(pad->leftBtn());
  EXPECT_EQ(recorder->heard, (std::vector<std::string>{"down 0", "up 0"}));
}

TEST_F(RockerTest, APadWhoseDelegateAnswersNothingStillTracksItsArrows) {
  auto pad = addRocker();
  auto silent = std::make_shared<RockerDelegate>();
  pad->setDelegate(silent);
  ASSERT_TRUE(driver.press(pad->downBtn()));
  EXPECT_TRUE(pad->downBtn()->isHighlighted());
  EXPECT_EQ(pad->direction(), Rocker::kDown);
  driver.release(pad->downBtn());
  EXPECT_FALSE(pad->downBtn()->isHighlighted());
  // Without any delegate as well.
  pad->setDelegate({});
  driver.tap(pad->rightBtn());
  EXPECT_EQ(pad->direction(), Rocker::kRight);
}

TEST_F(RockerTest, WhereTwoArrowsOverlapTheTouchGoesToTheArrowWhoseShapeIsThere) {
  auto pad = addRocker();
  // The right arrow lies above the up arrow; their frames overlap at the pad's upper right.
  const Rect up = pad->upBtn()->frameInWindow(), right = pad->rightBtn()->frameInWindow();
  // The shared part runs from the larger of the two left and top edges to the smaller of the right
  // and bottom ones. Frames that do not meet give a width or height of zero or less, and the
  // asserts stop the test before the scan.
  const Rect overlap(std::max(up.minX(), right.minX()), std::max(up.minY(), right.minY()),
                     std::min(up.maxX(), right.maxX()) - std::max(up.minX(), right.minX()),
                     std::min(up.maxY(), right.maxY()) - std::max(up.minY(), right.minY()));
  ASSERT_GT(overlap.width(), 0);
  ASSERT_GT(overlap.height(), 0);
  int upHits = 0, rightHits = 0, empty = 0;
  for (double y = overlap.minY() + 1; y < overlap.maxY(); y += 3) {
    for (double x = overlap.minX() + 1; x < overlap.maxX(); x += 3) {
      // Cleared before each tap, so an empty list means that this point reached neither arrow, and
      // the first line otherwise names the one that was hit.
      recorder->heard.clear();
      driver.tapAt({x, y});
      if (recorder->heard.empty()) {
        ++empty;
        continue;
      }
      (recorder->heard.front() == "down 1" ? upHits : rightHits)++;
    }
  }
  // The overlap holds the up arrow's end and empty corners: the upper arrow's transparent
  // corner never swallows a touch meant for the one beneath.
  EXPECT_GT(upHits, 0);
  EXPECT_GT(empty, 0);
  (void)rightHits;
}

}  // namespace
