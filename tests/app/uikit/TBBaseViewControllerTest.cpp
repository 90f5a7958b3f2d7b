/*
 * Puts a box screen in a window and checks which toasts, back button and overlays are on screen at
 * chosen moments. Tips go from the shared box cache through the static tip source into the
 * screen's toast, which takes the next one when the current one's time is up. The cache and the
 * tip source outlive a single test, so the fixture empties the first before each test and clears
 * the second afterwards. Time passes through driver.wait, so the waits in a test add up to its
 * timeline.
 */
#include "app/uikit/TBBaseViewController.h"

#include <gtest/gtest.h>

#include <string>

#include "app/box/services/TCTVBoxCache.h"
#include "app/uikit/TextLeftAlignmentButton.h"
#include "app/uikit/UIButtonEnlargeEdge.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/navigation_controller.h"
#include "tests/app/uikit/uikit_fixture.h"

namespace {

using platform::Rect;

// Counts dismissals instead of leaving, so the screen stays in place and can be checked after the
// back button is tapped.
class BoxScreen : public TBBaseViewController {
 public:
  void dismissSelf() override { ++dismissals; }
  int dismissals = 0;
};

// Box screens with their tips fed from the box-side cache, as the box side wires them.
class BoxScreenTest : public UikitTest {
 protected:
  void SetUp() override {
    UikitTest::SetUp();
    cache().setup();
    // Each call takes one message out, so the loop drains whatever an earlier test left in the
    // shared cache. Without it a stale tip would show before the test's own.
    while (cache().getMessageFromCacheMessage()) {
    }
    TBBaseViewController::setTipSource([] { return TCTVBoxCache::sharedVideoCache().getMessageFromCacheMessage(); });
    box = std::make_shared<BoxScreen>();
    nav = std::make_shared<platform::NavigationController>(box);
    window->setRootViewController(nav);
  }
  void TearDown() override {
    // The source is static and would go on feeding cached tips to screens of later tests.
    TBBaseViewController::setTipSource({});
    box.reset();
    nav.reset();
    UikitTest::TearDown();
  }
  static TCTVBoxCache& cache() { return TCTVBoxCache::sharedVideoCache(); }
  // The tip a person reads now; empty when no toast shows.
  std::string shownTip() const {
    auto toast = box->currentMessageLabel();
    // A label that exists but is hidden or outside a window counts as no tip, so the tests judge
    // what is on screen and not what the screen object holds.
    if (!toast || !toast->isVisibleOnScreen() || !toast->window()) return {};
    return toast->currentTitle();
  }

  const Rect tipFrame{0, 64, 375, 36};
  std::shared_ptr<BoxScreen> box;
  std::shared_ptr<platform::NavigationController> nav;
};

TEST_F(BoxScreenTest, ThreeQueuedTipsShowThreeSecondsEachAndAreGoneAfterNine) {
  cache().addToCacheMessageList("Anna joined");
  cache().addToCacheMessageList("Camera plugged in");
  cache().addToCacheMessageList("Ben left");
  // The start takes the first tip at once. The changes then fall at 3 s and 6 s and the end at 9
  // s; the waits of 2.9 and 0.1 close in on the first change from both sides.
  box->beginTipDelayToast(tipFrame);
  EXPECT_EQ(shownTip(), "Anna joined");
  EXPECT_EQ(box->currentMessageLabel()->frame(), tipFrame);
  driver.wait(2.9);
  EXPECT_EQ(shownTip(), "Anna joined");
  driver.wait(0.1);
  EXPECT_EQ(shownTip(), "Camera plugged in");
  driver.wait(3);
  EXPECT_EQ(shownTip(), "Ben left");
  EXPECT_TRUE(box->bShowDelayMessageSeconds());
  driver.wait(3);
  EXPECT_EQ(shownTip(), "");
  // Once the queue runs dry nothing of the run may remain: no label, no running flag and no timer.
  EXPECT_EQ(box->currentMessageLabel(), nullptr);
  EXPECT_FALSE(box->bShowDelayMessageSeconds());
  EXPECT_FALSE(box->hasPendingTipTimer());
}

TEST_F(BoxScreenTest, TipQueuedDuringARunFollowsWithoutANewStartAndASecondStartIsIgnored) {
  cache().addToCacheMessageList("Anna joined");
  box->beginTipDelayToast(tipFrame);
  driver.wait(1);
  cache().addToCacheMessageList("Ben joined");
  // The different frame gives a wrongly accepted start away, because the toast would then move to
  // the 10 by 10 corner.
  box->beginTipDelayToast(Rect(0, 0, 10, 10));
  EXPECT_EQ(shownTip(), "Anna joined");
  EXPECT_EQ(box->currentMessageLabel()->frame(), tipFrame);
  EXPECT_EQ(cache().cachedMessageCount(), 1u) << "the ignored start took nothing from the queue";
  // 1 s has passed already, so this reaches the 3 s mark where the first tip gives way to the one
  // queued meanwhile.
  driver.wait(2);
  EXPECT_EQ(shownTip(), "Ben joined");
  driver.wait(3);
  EXPECT_EQ(shownTip(), "");
}

TEST_F(BoxScreenTest, EmptyQueueShowsNoToast) {
  box->beginTipDelayToast(tipFrame);
  EXPECT_EQ(shownTip(), "");
  EXPECT_FALSE(box->bShowDelayMessageSeconds());
  EXPECT_EQ(box->currentMessageLabel(), nullptr);
}

TEST_F(BoxScreenTest, ExitDuringARunTakesNoFurtherTip) {
  cache().addToCacheMessageList("Anna joined");
  cache().addToCacheMessageList("Ben joined");
  box->beginTipDelayToast(tipFrame);
  box->exitTipDelayToast();
  EXPECT_EQ(shownTip(), "");
  // Long enough for three more changes at 3 s each, so a timer still running would take the second
  // tip. The count stays 1 because the start had removed only the first.
  driver.wait(10);
  EXPECT_EQ(cache().cachedMessageCount(), 1u);
  EXPECT_FALSE(box->bShowDelayMessageSeconds());
}

TEST_F(BoxScreenTest, ToastsLiveInTheNavigationControllersView) {
  cache().addToCacheMessageList("Anna joined");
  box->beginTipDelayToast(tipFrame);
  box->showTipReconnectToastWith(Rect(0, 100, 375, 36));
  EXPECT_EQ(box->currentMessageLabel()->superview(), nav->view().get());
  EXPECT_EQ(box->currentReConnectMessageLabel()->superview(), nav->view().get());
}

TEST_F(BoxScreenTest, ToastsOfAScreenWithoutNavigationLiveInItsRootView) {
  auto alone = std::make_shared<BoxScreen>();
  window->setRootViewController(alone);
  cache().addToCacheMessageList("Anna joined");
  alone->beginTipDelayToast(tipFrame);
  EXPECT_EQ(alone->currentMessageLabel()->superview(), alone->view().get());
}

TEST_F(BoxScreenTest, ReconnectToastFollowsTheLastFrameUntilHidden) {
  box->showTipReconnectToastWith(Rect(0, 100, 375, 36));
  // The second call moves the toast and adds no other one; a leftover label would still be found
  // by its text after the hide below.
  box->showTipReconnectToastWith(Rect(0, 200, 375, 36));
  auto toast = driver.findByText(platform::localized("MessageNetworkSuckReconnect"));
  ASSERT_NE(toast, nullptr);
  EXPECT_EQ(toast, box->currentReConnectMessageLabel());
  EXPECT_EQ(toast->frame(), Rect(0, 200, 375, 36));
  EXPECT_FALSE(toast->isUserInteractionEnabled());
  box->hiddenTipReconnectToast();
  EXPECT_EQ(driver.findByText(platform::localized("MessageNetworkSuckReconnect")), nullptr);
  box->hiddenTipReconnectToast();  // nothing left to hide
}

TEST_F(BoxScreenTest, BackButtonReadsButtonBackAndRunsTheScreensDismiss) {
  // The cast gives null both when no view has the text and when the view is of another type, so
  // the next check covers both.
  auto back = std::dynamic_pointer_cast<UIButtonEnlargeEdge>(driver.findByText(platform::localized("ButtonBack")));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(box->navigationItem().leftBarButtonItem()->customView(), back);
  EXPECT_EQ(back->titleColorForState(platform::ControlState::Normal),
            TCThemeHelper::sharedGTThemeHelper().getBackBtnColor());
  EXPECT_TRUE(driver.tap(back));
  EXPECT_EQ(box->dismissals, 1);
}

TEST_F(BoxScreenTest, ScreenGoneBeforeItsTipTimerFiresIsLeftAlone) {
  cache().addToCacheMessageList("Anna joined");
  cache().addToCacheMessageList("Ben joined");
  box->beginTipDelayToast(tipFrame);
  // The window, the navigation controller and the fixture all keep the screen alive, directly or
  // through each other, so all three let go before time moves past the 3 s change.
  window->setRootViewController(std::make_shared<platform::ViewController>());
  nav.reset();
  box.reset();
  driver.wait(10);
  EXPECT_EQ(cache().cachedMessageCount(), 1u);
}

}  // namespace

namespace {

TEST_F(BoxScreenTest, OverlayShortHandsShowForTheirTimeAndTheSpinnerUntilHidden) {
  box->showTipMessage("Volume saved");
  ASSERT_NE(driver.findByText("Volume saved"), nullptr);
  auto overlay = driver.findByKind("ProgressHUD");
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->superview(), window.get()) << "the key window's overlay";
  // The message is still there at 2.4 s and gone at 2.6 s. The panel's message below is checked in
  // the same way around 2 s.
  driver.wait(2.4);
  EXPECT_NE(driver.findByText("Volume saved"), nullptr);
  driver.wait(0.2);
  EXPECT_EQ(driver.findByText("Volume saved"), nullptr);

  auto panel = std::make_shared<platform::View>(Rect(0, 100, 375, 300));
  box->view()->addSubview(panel);
  box->showBigRectangleAddedToTip(*panel, "Recording");
  driver.wait(1.9);
  EXPECT_NE(driver.findByText("Recording"), nullptr);
  driver.wait(0.2);
  EXPECT_EQ(driver.findByText("Recording"), nullptr);

  auto spinner = box->showLoadingProgressWithMsg(*panel, "Connecting");
  ASSERT_NE(spinner, nullptr);
  // Far beyond the times of the two messages above, which shows that the spinner has no time limit
  // and needs hideHUDProgress.
  driver.wait(30);
  EXPECT_NE(driver.findByText("Connecting"), nullptr);
  box->hideHUDProgress(*panel);
  driver.wait(1);
  EXPECT_EQ(driver.findByText("Connecting"), nullptr);
}

}  // namespace
