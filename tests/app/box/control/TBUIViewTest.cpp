/*
 * Checks how an overlay view shows queued tips in a strip of its own and how it tells whether it
 * is on screen. Starting a sequence takes texts from the shared tip queue one after another, three
 * seconds apart here, until the queue is empty or an exit ends it.
 */
#include "app/box/control/TBUIView.h"

#include <gtest/gtest.h>

#include "app/uikit/UIButtonEnlargeEdge.h"
#include "platform/ui/window.h"
#include "tests/app/box/control/control_fixture.h"

namespace {

using platform::Rect;

class TBUIViewTest : public BoxControlTest {};

TEST_F(TBUIViewTest, ShowsTheQueueInsideItselfAndEndsWhenEmpty) {
  auto overlay = std::make_shared<TBUIView>(Rect(0, 0, 375, 667));
  window->addSubview(overlay);
  overlay->beginTipDelayToast(Rect(0, 0, 375, 30));
  EXPECT_FALSE(overlay->bShowDelayMessageSeconds());  // nothing queued: ends at once
  EXPECT_EQ(overlay->messageLabel(), nullptr);

  queueTips({"one", "two"});
  overlay->beginTipDelayToast(Rect(0, 0, 375, 30));
  auto strip = overlay->messageLabel();
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->superview(), overlay.get());
  EXPECT_EQ(strip->currentTitle(), "one");
  // A second start during a sequence is ignored: the strip keeps its first frame and text.
  overlay->beginTipDelayToast(Rect(0, 50, 10, 10));
  EXPECT_EQ(strip->frame(), Rect(0, 0, 375, 30));
  advance(3);
  EXPECT_EQ(strip->currentTitle(), "two");
  advance(3);
  EXPECT_EQ(overlay->messageLabel(), nullptr);
  EXPECT_EQ(strip->superview(), nullptr);

  // Every sequence makes a fresh strip; an exit drops it at once.
  queueTips({"three"});
  overlay->beginTipDelayToast(Rect(0, 0, 375, 30));
  ASSERT_NE(overlay->messageLabel(), nullptr);
  // The old strip is still held here, so its address cannot be reused and differing pointers mean
  // a new object.
  EXPECT_NE(overlay->messageLabel(), strip);
  overlay->exitTipDelayToast();
  EXPECT_EQ(overlay->messageLabel(), nullptr);
  EXPECT_FALSE(overlay->bShowDelayMessageSeconds());
}

// Being visible is not enough: inside a holder that fills the window, or in a window that is not
// the key one, the answer is no.
TEST_F(TBUIViewTest, DisplayedInScreenOnlyAsADirectSubviewOfTheKeyWindow) {
  auto overlay = std::make_shared<TBUIView>(Rect(0, 0, 375, 667));
  EXPECT_FALSE(overlay->isDisplayedInScreen());
  auto holder = std::make_shared<platform::View>(Rect(0, 0, 375, 667));
  window->addSubview(holder);
  holder->addSubview(overlay);
  EXPECT_FALSE(overlay->isDisplayedInScreen());
  window->addSubview(overlay);
  EXPECT_TRUE(overlay->isDisplayedInScreen());
  auto other = std::make_shared<platform::Window>();
  other->addSubview(overlay);
  EXPECT_FALSE(overlay->isDisplayedInScreen());
}

}  // namespace
