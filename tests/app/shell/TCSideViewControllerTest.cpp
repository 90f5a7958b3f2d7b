/*
 * Drives the container that slides the home screen aside to uncover a menu. Drags and taps go
 * through the window to the home screen's gesture view, while toggles, menu entries and the rescan
 * are called directly. The geometry checks mostly go through two helpers, one for the closed and
 * one for the open state. The container under test is the window's root and is separate from the
 * one the shell's manager owns, so calls on the manager do not move it.
 */
#include "app/shell/TCSideViewController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/TCMainViewController.h"
#include "app/shell/TCSettingViewController.h"
#include "app/uikit/TCScreenRegistry.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/device.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/text_field.h"
#include "platform/ui/window.h"
#include "tests/app/shell/shell_fixture.h"

namespace {

class SideContainerTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    side = std::make_shared<TCSideViewController>();
    window->setRootViewController(side);
    window->layoutIfNeeded();
    front = side->mainControl()->view();
    gesture = side->homeViewController()->viewForGesture();
  }
  // The centre is the middle of a 375 by 667 screen. scalef is checked as well, because a leftover
  // value there would not show in the view's geometry.
  void expectClosed() {
    EXPECT_TRUE(side->isShowMain());
    EXPECT_TRUE(front->transform().isIdentity());
    EXPECT_EQ(front->center(), (platform::Point{187.5, 333.5}));
    EXPECT_EQ(side->scalef(), 0);
  }
  // At scale 0.8 the 375 wide view covers 300 points. Its centre at 403.125 therefore puts the
  // left edge at 253.125, which is 375 * 0.675.
  void expectOpen() {
    EXPECT_FALSE(side->isShowMain());
    EXPECT_DOUBLE_EQ(front->transform().sx, 0.8);
    EXPECT_DOUBLE_EQ(front->transform().sy, 0.8);
    EXPECT_DOUBLE_EQ(front->center().x, 375 * 1.075);
    EXPECT_DOUBLE_EQ(front->frame().minX(), 375 * 0.675) << "the front view starts where the menu's table ends";
  }

  // A point of the window where the home screen shows only its background (the gesture
  // view): its top-left corner, clear of the controls and of the keyboard.
  platform::Point background() const { return gesture->convertPointToView({15, 300}, nullptr); }

  std::shared_ptr<TCSideViewController> side;
  std::shared_ptr<platform::View> front;
  std::shared_ptr<platform::View> gesture;
};

TEST_F(SideContainerTest, DraggingOpensPastTheThresholdAndAnyLeftwardMoveCloses) {
  expectClosed();
  // While dragging 150 points: 75 right and scale 0.925.
  double midX = 0, midScale = 0;
  // Each change overwrites the last, so the values left are those of the full 150 points. The
  // centre follows at half the finger's distance, 187.5 + 75 = 262.5, and the scale has dropped by
  // 0.075.
  side->pan()->addTarget([&](platform::GestureRecognizer& g) {
    if (g.state() == platform::GestureState::Changed) {
      midX = front->center().x;
      midScale = front->transform().sx;
    }
  });
  ASSERT_TRUE(driver.pan(gesture, {50, 500}, {200, 500}, 5));
  EXPECT_DOUBLE_EQ(midX, 187.5 + 75);
  EXPECT_DOUBLE_EQ(midScale, 0.925);
  expectOpen();
  EXPECT_EQ(platform::Application::shared().statusBarStyle(), TCThemeHelper::sharedGTThemeHelper().getStatusStyleMenu());

  side->showMainViewAnimated(false);
  // This drag covers 100 points and falls back, while the 150 above stayed open, so the threshold
  // lies between them.
  ASSERT_TRUE(driver.pan(gesture, {50, 500}, {150, 500}, 5));
  expectClosed();

  // Right 120, then a step back left: closed at once, whatever was dragged.
  platform::PanGestureRecognizer& pan = *side->pan();
  // Touches are sent one by one because the state has to be read between the moves; the driver's
  // pan also ends the gesture.
  auto send = [&](platform::TouchPhase phase, double x) {
    platform::Touch t;
    t.phase = phase;
    t.location = {x, 500};
    window->sendTouch(t);
  };
  send(platform::TouchPhase::Began, 50);
  send(platform::TouchPhase::Moved, 170);
  EXPECT_FALSE(side->isShowMain());
  // The finger is still 115 points right of its start, so it is the direction of this step that
  // closes the view, not the total distance.
  send(platform::TouchPhase::Moved, 165);
  expectClosed();
  // Closing does not end the gesture: the recognizer keeps tracking, and lifting the finger must
  // not open the view again.
  EXPECT_EQ(pan.state(), platform::GestureState::Changed);
  send(platform::TouchPhase::Ended, 165);
  expectClosed();
}

// The container is closed from the start, so the tap has to end editing and reset the style even
// when there is nothing to close. The odd style value shows that the tap really writes one.
TEST_F(SideContainerTest, TapClosesResetsTheStyleAndEndsEditing) {
  auto field = std::make_shared<platform::TextField>(platform::Rect(40, 400, 200, 40));
  side->homeViewController()->view()->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  platform::Application::shared().setStatusBarStyle(-7);
  ASSERT_TRUE(driver.tapAt(background()));
  expectClosed();
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_EQ(platform::Application::shared().statusBarStyle(), TCThemeHelper::sharedGTThemeHelper().getStatusBarStyle());
}

TEST_F(SideContainerTest, ComingIntoViewForcesPortraitAndStopsOrientationNotifications) {
  auto& device = platform::Device::current();
  device.setOrientation(platform::Device::kOrientationLandscapeRight);
  device.beginGeneratingDeviceOrientationNotifications();
  // The fixture's container is already on screen, so a new one is needed to see what happens on
  // coming into view. Waiting zero seconds runs the work queued by that, and the shared device is
  // reset at the end.
  auto other = std::make_shared<TCSideViewController>();
  window->setRootViewController(other);
  window->layoutIfNeeded();
  driver.wait(0);
  EXPECT_EQ(device.orientation(), platform::Device::kOrientationPortrait);
  EXPECT_FALSE(device.isGeneratingDeviceOrientationNotifications());
  device.reset();
}

// The helpers compare with fixed values, so a toggle that added up offsets or scales would fail
// here.
TEST_F(SideContainerTest, TogglingTwiceGivesBackTheClosedGeometry) {
  side->togleMainViewAnimated(true);
  expectOpen();
  navi->togleMainViewAnimated();  // through the manager's container
  EXPECT_FALSE(side->isShowMain()) << "the manager's container is another one";
  side->togleMainViewAnimated(true);
  expectClosed();
}

TEST_F(SideContainerTest, MenuRowsPushTheirScreensAfterTheMenuHasClosed) {
  struct Case {
    std::uint64_t id;
    std::string pushed;  // class name, empty: nothing pushed
  };
  const std::vector<Case> cases = {
      {0, "TCUserProfileViewController"}, {1, ""}, {2, "TCConfRecordListViewController"},
      {3, "TCContactInviteViewController"}, {4, "TCQRCodeViewController"}, {5, "TCMessageViewController"},
      {6, "TCSettingViewController"}, {7, ""},
  };
  int invites = 0;
  // The callback is static and refers to a local counter, so it is cleared before the test ends.
  // The counter runs over all the entries, and 1 at the end means that just one of them calls it.
  TCSideViewController::setWxInvite([&] { ++invites; });
  auto home = side->naviHomeController();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Each case starts with the menu open and the stack at its root, so that closing can be seen
    // and a push makes exactly two screens.
    side->showLeftView();
    bool closedFirst = false;
    home->popToRootViewController(false);
    side->didSelectMenuItem(c.id);
    // Read before time advances: the container must count as closed by the time the call returns,
    // while the stack is checked only afterwards.
    closedFirst = side->isShowMain();
    advance(1);
    EXPECT_TRUE(closedFirst);
    if (c.pushed.empty()) {
      EXPECT_EQ(home->viewControllers().size(), 1u);
    } else {
      ASSERT_EQ(home->viewControllers().size(), 2u);
      EXPECT_EQ(home->topViewController()->className(), c.pushed);
    }
  }
  EXPECT_EQ(invites, 1);
  home->popToRootViewController(false);
  side->didSelectMenuItem(3);
  advance(1);
  EXPECT_EQ(home->topViewController()->title(), "通讯录");
  TCSideViewController::setWxInvite({});
}

// The address book as its subsystem would register it.
class TestAddressBook : public TCBaseViewController, public TCContactInviteScreen {
 public:
  std::string className() const override { return "TCContactInviteViewController"; }
  void setStrTitle(const std::string& t) override { setTitle(t); }
  void setShowOther(bool s) override { showOther = s; }
  void setShowCheck(bool s) override { showCheck = s; }
  bool showOther = true, showCheck = true;
};

TEST_F(SideContainerTest, ContactsOpenThePlainAddressBook) {
  TCScreenRegistry::registerScreen("TCContactInviteViewController", [] { return std::make_shared<TestAddressBook>(); });
  side->didSelectMenuItem(3);
  advance(1);
  auto* book = dynamic_cast<TestAddressBook*>(side->naviHomeController()->topViewController().get());
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(book->title(), "通讯录");
  EXPECT_FALSE(book->showOther);
  EXPECT_FALSE(book->showCheck);
  TCScreenRegistry::registerScreen("TCContactInviteViewController", {});
}

TEST_F(SideContainerTest, RescanClosesUnbindsAndOpensTheScannerOnTheHomeStack) {
  NaviManager::sharedNaviManager();  // installed as the navigation
  side->showLeftView();
  side->didScanReEnterMeetingAction();
  advance(1);
  expectClosed();
  // Comparing the whole list shows that the unbind was sent once and that no other command went
  // out.
  EXPECT_EQ(model->commands, std::vector<std::string>{"unBindFromBox 0"});
  EXPECT_EQ(side->naviHomeController()->topViewController()->className(), "TBScannerController");
  EXPECT_EQ(TCTVBoxCache::sharedVideoCache().lEnterType(), 1);
}

// The weak pointer expires only if no recognizer target or child screen owns the container, so
// this also guards against ownership cycles.
TEST_F(SideContainerTest, AReplacedContainerIsNeverCalledByItsRecognizers) {
  auto home = side->homeViewController();
  std::weak_ptr<TCSideViewController> weak = side;
  window->setRootViewController(std::make_shared<TCBaseViewController>());
  side.reset();
  front.reset();
  EXPECT_TRUE(weak.expired()) << "nothing holds the container but the window";
  // The home screen outlives it here; its recognizers fire without reaching the container.
  window->addSubview(home->view());
  EXPECT_TRUE(driver.tapAt(background()));
  EXPECT_TRUE(driver.pan(gesture, {10, 10}, {200, 10}));
}

}  // namespace
