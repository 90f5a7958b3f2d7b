/*
 * Checks how the base settings page follows its time on the screen: it becomes the settings
 * service's delegate when shown and steps down when another page covers it. Tips wait in the
 * shared cache until a delayed start or a box event makes the page show them in its strip.
 */
#include "app/box/pairing/TBSettingController.h"

#include <gtest/gtest.h>

#include "tests/app/box/pairing/settings_fixture.h"

#include "app/box/services/TBMainCltService.h"
#include "app/uikit/UIButtonEnlargeEdge.h"
#include "platform/ui/navigation_controller.h"

namespace {

using platform::Rect;

class TBSettingControllerTest : public SettingsPageTest {
 protected:
  // Makes the page the root of a new navigation controller, so it appears at once and can be
  // covered by a push.
  std::shared_ptr<TBSettingController> show() {
    auto page = std::make_shared<TBSettingController>();
    navigation = std::make_shared<platform::NavigationController>(page);
    window->setRootViewController(navigation);
    return page;
  }
  // Gives the strip's text only if the strip is in a view and not hidden, so "(none)" covers each
  // way of not showing.
  static std::string strip(const std::shared_ptr<TBSettingController>& page) {
    auto label = page->currentMessageLabel();
    return label && !label->isHidden() && label->superview()
               ? label->titleForState(platform::ControlState::Normal).value_or("")
               : "(none)";
  }
  std::shared_ptr<platform::NavigationController> navigation;
};

TEST_F(TBSettingControllerTest, ListensWhileShownAndShowsTheTipsFromPointEight) {
  queueTips({"one"});
  auto page = show();
  auto service = TBSettingService::sharedInstance();
  EXPECT_EQ(service->delegate().get(), static_cast<BaseServiceDelegate*>(page.get()));
  EXPECT_EQ(page->rcTipMessage(), Rect(0, 0, 375, 40));
  // The two steps put the start at 0.8 s: nothing at 0.79 s, the tip 0.01 s later.
  advance(0.79);
  EXPECT_EQ(strip(page), "(none)");
  advance(0.01);
  EXPECT_EQ(strip(page), "one");
  navigation->pushViewController(std::make_shared<platform::ViewController>(), false);
  EXPECT_EQ(service->delegate(), nullptr);
  EXPECT_EQ(strip(page), "(none)");
}

TEST_F(TBSettingControllerTest, LeavingBeforeTheDelayedStartLeavesTheTipsQueued) {
  queueTips({"one"});
  auto page = show();
  navigation->pushViewController(std::make_shared<platform::ViewController>(), false);
  // Leaving must cancel the delayed start, or the tip would be taken from the queue with no page
  // to show it.
  EXPECT_FALSE(page->hasPendingFirstTip());
  advance(5);
  EXPECT_EQ(TCTVBoxCache::sharedVideoCache().cachedMessageCount(), 1u);
}

TEST_F(TBSettingControllerTest, EventsStartTheTipsExceptTheUsersOwnLeaveAndWhileHidden) {
  auto page = show();
  advance(1);
  const std::int64_t self = TBMainCltService::sharedInstance()->getSelfUserID();
  struct Case {
    const char* what;
    std::function<void()> event;
    bool tips;
  };
  const std::vector<Case> cases = {
      {"join", [&] { page->onConfUserEnterNotify({}); }, true},
      {"another's leave", [&] { page->onConfUserQuitNotifyUserName(self + 7, "bob"); }, true},
      {"own leave", [&] { page->onConfUserQuitNotifyUserName(self, "me"); }, false},
      {"device event", [&] { page->onBoxSMEventNotify(nullptr); }, true},
  };
  for (const auto& c : cases) {
    for (bool hidden : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (hidden ? " hidden" : ""));
      // Clears the strip of the case before, so that what is read below comes from this event.
      page->exitTipDelayToastOnView();
      queueTips({"tip"});
      page->view()->setHidden(hidden);
      c.event();
      EXPECT_EQ(strip(page), c.tips && !hidden ? "tip" : "(none)");
      // Cases that show nothing leave their tip queued; it must not reach the next case.
      drainTips();
    }
  }
  page->view()->setHidden(false);
  page->onShowErrorMessage("no box");
  EXPECT_NE(driver.findByText("no box"), nullptr);
  EXPECT_EQ(strip(page), "(none)");
}

}  // namespace
