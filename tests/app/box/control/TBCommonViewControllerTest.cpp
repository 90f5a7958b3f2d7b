/*
 * Checks a screen that shows queued tips one after another in a strip, reacts to conference and
 * device events, and listens to a shared service while it is shown. Tips wait in the shared
 * TCTVBoxCache; appearing starts a delayed first tip, and the others follow on a timer. The tests
 * move time by hand with advance(), and push or pop a plain controller to make the screen vanish
 * or return.
 */
#include "app/box/control/TBCommonViewController.h"

#include <gtest/gtest.h>

#include "app/box/services/TBMainCltService.h"
#include "app/uikit/UIButtonEnlargeEdge.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "tests/app/box/control/control_fixture.h"

namespace {

using platform::Rect;

// Leaves the tips to the base class and counts the refresh requests.
class CountingScreen : public TBCommonViewController {
 public:
  int refreshes = 0;
  void onRefreshAllAttendeeList() override { ++refreshes; }
};

// Shows the tips elsewhere, as the dial pad does.
class ElsewhereScreen : public TBCommonViewController {
 public:
  std::vector<Rect> shown;
  int exits = 0;
  // The base version is not called, so no strip is made and the tip stays in the queue.
  void onShowTipDelayToast(const Rect& frame) override { shown.push_back(frame); }
  void onExitShowTipDelayToast() override { ++exits; }
};

class TBCommonViewControllerTest : public BoxControlTest {
 protected:
  template <class Screen>
  std::shared_ptr<Screen> show() {
    // Becoming the root of the window's navigation makes the screen appear, which starts the 0.8 s
    // wait. Tips meant for that first start are queued before this call.
    auto s = std::make_shared<Screen>();
    navigation = std::make_shared<platform::NavigationController>(s);
    window->setRootViewController(navigation);
    return s;
  }
  std::string stripText(const std::shared_ptr<TBCommonViewController>& s) {
    // A strip that is missing, hidden or without a superview reads "(none)"; a visible one without
    // a title reads as empty text.
    auto strip = s->currentMessageLabel();
    return strip && !strip->isHidden() && strip->superview() ? strip->titleForState(platform::ControlState::Normal).value_or("")
                                                             : std::string("(none)");
  }
  std::shared_ptr<platform::NavigationController> navigation;
};

TEST_F(TBCommonViewControllerTest, QueuedTipsShowThreeSecondsEachFromPointEightAfterAppearing) {
  queueTips({"one", "two", "three"});
  auto s = show<CountingScreen>();
  EXPECT_EQ(s->rcTipMessage(), Rect(0, 0, 375, 40));  // 667 x 80 / 1334
  // The times checked lie just before and right at a change: "one" from 0.8 s, "two" from 3.8,
  // "three" from 6.8, gone at 9.8.
  advance(0.79);
  EXPECT_EQ(stripText(s), "(none)");
  advance(0.01);
  EXPECT_EQ(stripText(s), "one");
  EXPECT_EQ(s->currentMessageLabel()->frame(), Rect(0, 0, 375, 40));
  // A second start while the sequence runs changes nothing, not even the frame.
  s->beginTipDelayToast(Rect(0, 100, 10, 10));
  EXPECT_EQ(s->currentMessageLabel()->frame(), Rect(0, 0, 375, 40));
  advance(2.99);
  EXPECT_EQ(stripText(s), "one");
  advance(0.01);
  EXPECT_EQ(stripText(s), "two");
  advance(3.0);
  EXPECT_EQ(stripText(s), "three");
  advance(2.99);
  EXPECT_EQ(stripText(s), "three");
  advance(0.01);  // 9.8 s after appearing
  EXPECT_EQ(stripText(s), "(none)");
  EXPECT_FALSE(s->bShowDelayMessageSeconds());
}

TEST_F(TBCommonViewControllerTest, EventsStartTipsAndRefreshAsTheirKindSays) {
  auto s = show<CountingScreen>();
  advance(1);  // the first start finds the queue empty
  struct Case {
    const char* what;
    std::function<void()> event;
    bool tips;
    int refreshes;
  };
  const std::int64_t self = TBMainCltService::sharedInstance()->getSelfUserID();
  const std::vector<Case> cases = {
      {"join", [&] { s->onConfUserEnterNotify({}); }, true, 1},
      {"another's leave", [&] { s->onConfUserQuitNotifyUserName(self + 1001, "bob"); }, true, 1},
      {"own leave", [&] { s->onConfUserQuitNotifyUserName(self, "me"); }, false, 0},
      {"device event", [&] { s->onBoxSMEventNotify(std::make_shared<CBoxSMEvent>()); }, true, 0},
  };
  for (const auto& c : cases) {
    for (bool hidden : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (hidden ? " hidden" : ""));
      // A start while a sequence runs changes nothing, so tips left from the last pass are ended
      // first, or this event would seem to have no effect.
      s->exitTipDelayToast();
      s->refreshes = 0;
      queueTips({"tip"});
      s->view()->setHidden(hidden);
      c.event();
      const bool shows = c.tips && !hidden;
      // No time has been advanced: an event shows its tip at once, without the 0.8 s wait.
      EXPECT_EQ(stripText(s), shows ? "tip" : "(none)");
      EXPECT_EQ(s->refreshes, hidden ? 0 : c.refreshes);
      // A tip that was not shown is still queued and would turn up in the next pass.
      drainTips();
    }
  }
}

TEST_F(TBCommonViewControllerTest, DisappearingCancelsTheDelayedStartAndEndsTheTips) {
  queueTips({"one", "two"});
  auto s = show<CountingScreen>();
  EXPECT_TRUE(s->hasPendingFirstTip());
  navigation->pushViewController(std::make_shared<platform::ViewController>(), false);
  EXPECT_FALSE(s->hasPendingFirstTip());
  advance(5);
  // The tips were not taken onto a screen no one sees.
  EXPECT_EQ(TCTVBoxCache::sharedVideoCache().cachedMessageCount(), 2u);
  navigation->popViewController(false);
  // Coming back starts a new 0.8 s wait.
  advance(0.8);
  EXPECT_EQ(stripText(s), "one");
  navigation->pushViewController(std::make_shared<platform::ViewController>(), false);
  EXPECT_EQ(stripText(s), "(none)");
  EXPECT_FALSE(s->hasPendingTipTimer());
}

TEST_F(TBCommonViewControllerTest, ScreenShowingTipsElsewhereGetsTheFrameAndTheBaseShowsNothing) {
  queueTips({"one"});
  auto s = show<ElsewhereScreen>();
  advance(0.8);
  s->onBoxSMEventNotify(nullptr);
  // One frame comes from the delayed start and one from the event, for which null is enough.
  EXPECT_EQ(s->shown, (std::vector<Rect>{Rect(0, 0, 375, 40), Rect(0, 0, 375, 40)}));
  EXPECT_EQ(s->currentMessageLabel(), nullptr);
  EXPECT_EQ(TCTVBoxCache::sharedVideoCache().cachedMessageCount(), 1u);
  navigation->pushViewController(std::make_shared<platform::ViewController>(), false);
  EXPECT_EQ(s->exits, 1);
}

TEST_F(TBCommonViewControllerTest, ListensToTheCommonServiceOnlyWhileShown) {
  auto s = show<CountingScreen>();
  auto service = TBCommonViewService::sharedInstance();
  // The cast gives the address of the base part, which in a class with several bases can differ
  // from the object's own.
  EXPECT_EQ(service->delegate().get(), static_cast<BaseServiceDelegate*>(s.get()));
  navigation->pushViewController(std::make_shared<platform::ViewController>(), false);
  EXPECT_EQ(service->delegate(), nullptr);
}

}  // namespace
