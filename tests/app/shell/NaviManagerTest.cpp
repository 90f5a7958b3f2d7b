/*
 * Checks how the navigation manager swaps top-level screens and moves through navigation stacks,
 * using the fixture's window and a clock stepped by advance(). Writing the sign-in flag through
 * the user defaults replaces the window's root controller and fades a separate sign-in window in
 * or out. The other moves are called directly on stacks built by stackOf, and the resulting stack
 * is compared by class name or depth. The cache, the settings store and the application's status
 * bar are shared objects, so tests put them into a known state before acting. Animated changes
 * need advance() before their end state can be checked.
 */
#include "app/shell/NaviManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/shell/BrandViewController.h"
#include "app/shell/TCMainViewController.h"
#include "app/shell/TCNavigationController.h"
#include "app/shell/TCSideViewController.h"
#include "app/uikit/TCScreenRegistry.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "tests/app/shell/shell_fixture.h"

namespace {

class NaviManagerTest : public ShellTest {};

TEST_F(NaviManagerTest, StoredSignInStateChoosesTheTopLevel) {
  NSUserDefaultsTCUserDefaults defaults;
  auto login = navi->loginWindow();
  ASSERT_NE(login, nullptr);
  // The sign-in window covers the whole screen but sits one level below the status bar level.
  EXPECT_EQ(login->windowLevel(), NaviManager::kStatusBarWindowLevel - 1);
  EXPECT_EQ(login->bounds(), platform::Screen::mainScreen().bounds());

  // Storing false swaps the root controller at once, so that is checked before any time passes.
  // The window's visibility and alpha are checked after 0.3 s, when its fade-in is over.
  defaults.setIsLogin(false);
  EXPECT_NE(dynamic_cast<BrandViewController*>(window->rootViewController().get()), nullptr);
  advance(0.3);
  EXPECT_FALSE(login->isHidden());
  EXPECT_EQ(login->alpha(), 1);
  // What the sign-in window shows over its sign-in screen now (a pushed screen, a presented
  // stack) is gone after the next sign-out.
  auto loginNavi = navi->loginNavigationController();
  // Two kinds of leftovers are prepared: a chooser pushed on the sign-in stack, which makes it two
  // deep, and a second navigation controller presented from that chooser. The next sign-out has to
  // clear both.
  auto chooser = TCScreenRegistry::makeScreen("TCChoseServerViewController");
  loginNavi->pushViewController(chooser, false);
  ASSERT_EQ(loginNavi->viewControllers().size(), 2u);
  // The weak pointers watch the screens without owning them. The test's own shared pointers are
  // reset, because a strong reference kept here would stop expired() from ever becoming true at
  // the end.
  std::weak_ptr<platform::ViewController> pushed = chooser;
  chooser.reset();
  auto registration = std::make_shared<platform::NavigationController>(
      std::make_shared<TCPlaceholderViewController>("TCRegisterViewController"));
  registration->pushViewController(std::make_shared<TCPlaceholderViewController>("TCPhoneVerifyViewController"), false);
  ASSERT_TRUE(loginNavi->topViewController()->presentViewController(registration, false));
  std::weak_ptr<platform::ViewController> presented = registration;
  registration.reset();

  defaults.setIsLogin(true);
  auto first = navi->sideViewController();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(window->rootViewController(), first);
  // The two steps straddle the end of the 0.5 s fade: at 0.49 s the window must still be there, at
  // 0.51 s it must be hidden.
  advance(0.49);
  EXPECT_FALSE(login->isHidden()) << "hidden only when the fade ends";
  advance(0.02);
  EXPECT_TRUE(login->isHidden());

  defaults.setIsLogin(true);
  auto second = navi->sideViewController();
  EXPECT_NE(second, first) << "storing true again builds a new container";
  EXPECT_EQ(window->rootViewController(), second);
  // Both local references go before the sign-out, so a container that is still alive afterwards is
  // not being held by this test.
  first.reset();
  second.reset();
  advance(1);

  defaults.setIsLogin(false);
  EXPECT_EQ(navi->sideViewController(), nullptr) << "the replaced container is released, not kept";
  advance(0.3);
  EXPECT_FALSE(login->isHidden());
  // Going from two controllers to one shows that the chooser was popped. The presentation started
  // from the top screen, so the navigation controller and the screen now on top are both asked
  // whether they still present something.
  ASSERT_EQ(loginNavi->viewControllers().size(), 1u);
  EXPECT_EQ(loginNavi->topViewController()->className(), "TCLoginViewController");
  EXPECT_EQ(loginNavi->presentedViewController(), nullptr);
  EXPECT_EQ(loginNavi->topViewController()->presentedViewController(), nullptr);
  // The extra second lets closing transitions run out, since a running one may still hold the
  // screens it removes.
  advance(1);
  EXPECT_TRUE(pushed.expired()) << "the screens closed are released";
  EXPECT_TRUE(presented.expired());
  navi->togleMainViewAnimated();  // no container: nothing happens
}

TEST_F(NaviManagerTest, ASignOutDuringTheSignInFadeLeavesTheSignInWindowShown) {
  NSUserDefaultsTCUserDefaults defaults;
  auto login = navi->loginWindow();
  defaults.setIsLogin(false);
  advance(0.3);
  defaults.setIsLogin(true);
  advance(0.2);  // the 0.5 s fade-out still runs
  defaults.setIsLogin(false);
  // At this point 0.3 s of the fade-out would remain. One second goes well past its end, so a hide
  // left over from the earlier sign-in would show up here as a hidden window.
  advance(1);
  EXPECT_FALSE(login->isHidden()) << "the later change wins";
  EXPECT_EQ(login->alpha(), 1);
  EXPECT_NE(dynamic_cast<BrandViewController*>(window->rootViewController().get()), nullptr);
  // And the other way round: a sign-in during the fade-in still hides the window at its end.
  defaults.setIsLogin(true);
  advance(0.6);
  EXPECT_TRUE(login->isHidden());
}

// Account screens stacked two deep in the sign-in window (a registration presenting a phone
// form): a sign-out closes both and the sign-in screen is back in its window.
TEST_F(NaviManagerTest, ASignOutAfterStackedAccountScreensShowsTheSignInScreen) {
  NSUserDefaultsTCUserDefaults defaults;
  auto login = navi->loginWindow();
  auto loginNavi = navi->loginNavigationController();
  defaults.setIsLogin(false);
  advance(0.3);
  // Wraps a single placeholder screen in its own navigation controller, so it can be presented as
  // a separate stack.
  auto stackOf = [](const char* name) {
    return std::make_shared<platform::NavigationController>(std::make_shared<TCPlaceholderViewController>(name));
  };
  auto registration = stackOf("TCRegisterViewController");
  auto phone = stackOf("TCLoginByPhoneViewController");
  ASSERT_TRUE(loginNavi->topViewController()->presentViewController(registration, true));
  // The phone stack is presented from the registration's top screen and not from the sign-in
  // stack, which gives a chain of two presentations instead of two side by side.
  ASSERT_TRUE(registration->topViewController()->presentViewController(phone, true));
  advance(1);
  defaults.setIsLogin(true);
  advance(1);

  defaults.setIsLogin(false);
  advance(1);
  // Being the window's top controller is not enough: the view must also be attached to that window
  // and visible. The test still owns the two closed stacks, so it checks that their views have
  // left the window and not that they were released.
  EXPECT_EQ(login->topViewController(), loginNavi.get());
  EXPECT_EQ(loginNavi->view()->window(), login.get()) << "the sign-in screen shows in the sign-in window";
  EXPECT_TRUE(loginNavi->topViewController()->isVisible());
  EXPECT_EQ(registration->view()->window(), nullptr);
  EXPECT_EQ(phone->view()->window(), nullptr);
}

// A home stack: the home screen, then the screens named.
struct Stack {
  std::shared_ptr<platform::NavigationController> navi;
  // The same controllers as in navi, in push order with the root first, so back() is the topmost
  // screen. Keeping them here also keeps popped screens alive until the Stack goes away.
  std::vector<std::shared_ptr<platform::ViewController>> screens;
};

// Builds the stack without animation, so it is complete on return. With an empty list of names it
// holds the root alone.
Stack stackOf(std::shared_ptr<platform::ViewController> root, const std::vector<std::string>& names) {
  Stack s{std::make_shared<platform::NavigationController>(root), {root}};
  for (const auto& n : names) {
    // The home screen is created directly as its real class. Other names go through the registry,
    // so a factory registered by a test is used here as well.
    auto vc = n == "TCMainViewController" ? std::make_shared<TCMainViewController>() : TCScreenRegistry::makeScreen(n);
    s.navi->pushViewController(vc, false);
    s.screens.push_back(vc);
  }
  return s;
}

// Lists class names from the bottom of the stack to the top, so a whole stack can be compared in
// one expectation.
std::vector<std::string> names(const platform::NavigationController& navi) {
  std::vector<std::string> out;
  for (const auto& vc : navi.viewControllers()) out.push_back(vc->className());
  return out;
}

// A registered scanner, to show registered factories are used and asked to refresh.
class TestScanner : public TCBaseViewController, public TCScannerScreen {
 public:
  // Must equal the name the factory is registered under, because the expected stacks are compared
  // by class name.
  std::string className() const override { return "TBScannerController"; }
  void setIsRefresh(bool r) override { refresh = r; }
  bool refresh = false;
};

// Runs four cases twice, first with placeholder scanners and then with a registered one. For
// example, root, scanner, side screen becomes root, scanner: the existing scanner is popped to and
// no second one is pushed.
TEST_F(NaviManagerTest, ScannerMovesUnbindFirstAndReuseAScannerInTheStack) {
  struct Case {
    const char* what;
    std::vector<std::string> stack;  // above the root
    bool withNavi;                   // the navigation-controller variant
    // Unlike the stack field, this lists the whole result including the root.
    std::vector<std::string> after;
  };
  const std::vector<Case> cases = {
      {"pushes a scanner", {"TCSettingViewController"}, false,
       {"TCBaseViewController", "TCSettingViewController", "TBScannerController"}},
      {"pops back to the scanner", {"TBScannerController", "TBSideViewController"}, false,
       {"TCBaseViewController", "TBScannerController"}},
      {"on the given stack", {}, true, {"TCBaseViewController", "TBScannerController"}},
      {"given stack with a scanner", {"TBScannerController", "X"}, true, {"TCBaseViewController", "TBScannerController"}},
  };
  for (bool registered : {false, true}) {
    // The registration outlasts the loop pass, so the unregistered round has to come first.
    if (registered) TCScreenRegistry::registerScreen("TBScannerController", [] { return std::make_shared<TestScanner>(); });
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (registered ? " (registered)" : " (placeholder)"));
      // Start values are the opposite of what is expected later: the box flag is true and the bar
      // is hidden, so the checks fail if the call leaves them alone. The command list is emptied
      // because exactly one unbind is expected per pass.
      model->commands.clear();
      TCTVBoxCache::sharedVideoCache().setIsShowTVBoxMainView(true);
      auto s = stackOf(std::make_shared<TCBaseViewController>(), c.stack);
      s.navi->setNavigationBarHidden(true);
      window->setRootViewController(s.navi);
      // One variant receives the navigation controller itself with enter type 1. The other
      // receives the topmost screen with type 0 and has to find the stack from it.
      if (c.withNavi) {
        navi->showScannerControllerWithNaviEnterType(s.navi.get(), 1);
      } else {
        navi->showScannerControllerEnterType(s.screens.back().get(), 0);
      }
      advance(1);
      EXPECT_EQ(names(*s.navi), c.after);
      EXPECT_EQ(model->commands, std::vector<std::string>{"unBindFromBox 0"});
      EXPECT_EQ(TCTVBoxCache::sharedVideoCache().lEnterType(), c.withNavi ? 1 : 0);
      EXPECT_FALSE(TCTVBoxCache::sharedVideoCache().isShowTVBoxMainView());
      EXPECT_FALSE(s.navi->isNavigationBarHidden());
      if (registered) {
        // The cast succeeds only for an object made by the registered factory. Its refresh member
        // starts false, so true means it was asked to refresh, whether it was pushed or popped to.
        auto* top = dynamic_cast<TestScanner*>(s.navi->topViewController().get());
        ASSERT_NE(top, nullptr);
        EXPECT_TRUE(top->refresh);
      }
    }
  }
  // Replaces the test's factory with an empty one, so later tests in the process do not get a
  // TestScanner.
  TCScreenRegistry::registerScreen("TBScannerController", {});
}

TEST_F(NaviManagerTest, BoxContainerAndTheWayHome) {
  // To the box container: popped to when present, pushed otherwise; the flag becomes true.
  for (bool present : {true, false}) {
    SCOPED_TRACE(present);
    TCTVBoxCache::sharedVideoCache().setIsShowTVBoxMainView(false);
    // With the container present the stack is home, container, X and popping leaves 2. Without it
    // the stack is home, scanner and a push makes 3.
    auto s = stackOf(std::make_shared<TCMainViewController>(),
                     present ? std::vector<std::string>{"TBSideViewController", "X"} : std::vector<std::string>{"TBScannerController"});
    window->setRootViewController(s.navi);
    navi->showTvBoxMainWithCurrent(s.screens.back().get());
    advance(1);
    EXPECT_EQ(s.navi->topViewController()->className(), "TBSideViewController");
    EXPECT_EQ(s.navi->viewControllers().size(), present ? 2u : 3u);
    EXPECT_TRUE(TCTVBoxCache::sharedVideoCache().isShowTVBoxMainView());
    EXPECT_TRUE(platform::Application::shared().isStatusBarHidden());
    EXPECT_EQ(platform::Application::shared().statusBarAnimation(), platform::Application::StatusBarAnimation::Fade);
  }

  struct Home {
    const char* what;
    std::optional<std::string> productType;
    bool homeAbove;  // a second home screen above a plain root
    std::size_t depthAfter;
  };
  // The first two stacks are root, home, scanner, side screen. Product type 1 goes to the root and
  // leaves 1; with nothing stored the home screen at index 1 is the target and leaves 2. The third
  // stack has no home screen, so it falls back to the root and leaves 1.
  for (const Home& h : {Home{"product type 1 pops to the root", "1", true, 1},
                        Home{"none stored: the first home screen", std::nullopt, true, 2},
                        Home{"no home screen: the root", std::nullopt, false, 1}}) {
    SCOPED_TRACE(h.what);
    auto& store = platform::SettingsStore::standard();
    // The store keeps its value between passes, so an absent type has to be removed explicitly, or
    // the "1" of the first pass would decide the second.
    if (h.productType) store.set("productType", platform::PlistValue(*h.productType));
    else store.remove("productType");
    platform::Application::shared().setStatusBarHidden(true);
    TCTVBoxCache::sharedVideoCache().setIsShowTVBoxMainView(true);
    std::vector<std::string> above = {"TBScannerController", "TBSideViewController"};
    if (h.homeAbove) above.insert(above.begin(), "TCMainViewController");
    auto s = stackOf(std::make_shared<TCBaseViewController>(), above);
    s.navi->setNavigationBarHidden(true);
    window->setRootViewController(s.navi);
    navi->showMainViewController(s.screens.back().get());
    advance(1);
    EXPECT_EQ(s.navi->viewControllers().size(), h.depthAfter);
    EXPECT_FALSE(platform::Application::shared().isStatusBarHidden());
    EXPECT_EQ(platform::Application::shared().statusBarAnimation(), platform::Application::StatusBarAnimation::Fade);
    EXPECT_TRUE(TCTVBoxCache::sharedVideoCache().isShowTVBoxMainView()) << "returning home leaves the flag";
    // The bar the box container hid comes back whichever screen the stack returns to.
    EXPECT_FALSE(s.navi->isNavigationBarHidden());
  }
}

// A trip to the box container (which hides the bar) and back leaves the home content where
// it was in the window, under an opaque bar and a translucent one.
TEST_F(NaviManagerTest, HomeContentKeepsItsPlaceAfterTheBoxScreens) {
  for (const bool translucent : {false, true}) {
    SCOPED_TRACE(translucent ? "translucent" : "opaque");
    auto home = std::make_shared<TCMainViewController>();
    auto s = stackOf(home, {});
    s.navi->navigationBar()->setTranslucent(translucent);
    window->setRootViewController(s.navi);
    window->layoutIfNeeded();
    advance(1);
    // Frames are recorded after layout and a settled second, in window coordinates, so a shift of
    // the whole content view would be noticed too.
    const auto button = home->btnEnterMeeting()->frameInWindow(), greeting = home->labelHiMessage()->frameInWindow();
    // Makes sure the starting position is itself right, with the greeting not under the bar.
    // Otherwise the later comparison could pass on two equally wrong frames.
    EXPECT_GE(greeting.minY(), s.navi->navigationBar()->frameInWindow().maxY());
    navi->showTvBoxMainWithCurrent(home.get());
    s.navi->setNavigationBarHidden(true, false);  // as the box container does
    advance(1);
    window->layoutIfNeeded();
    navi->showMainViewController(s.navi->topViewController().get());
    advance(1);
    window->layoutIfNeeded();
    EXPECT_EQ(home->btnEnterMeeting()->frameInWindow(), button);
    EXPECT_EQ(home->labelHiMessage()->frameInWindow(), greeting);
  }
}

// A screen without a navigation controller, or a null stack, gives nothing to move in. The unbind
// command is still sent for both scanner calls, and the status bar still changes.
TEST_F(NaviManagerTest, ScreenOutsideAnyStackOnlyUnbindsAndLogs) {
  auto loose = std::make_shared<TCBaseViewController>();
  TCTVBoxCache::sharedVideoCache().setIsShowTVBoxMainView(true);
  navi->showScannerControllerEnterType(loose.get(), 0);
  navi->showScannerControllerWithNaviEnterType(nullptr, 1);
  EXPECT_EQ(model->commands, (std::vector<std::string>{"unBindFromBox 0", "unBindFromBox 0"}));
  // Neither of the passed types, 0 and 1, is stored when there is no stack to show the scanner in.
  EXPECT_EQ(TCTVBoxCache::sharedVideoCache().lEnterType(), -1);
  navi->showTvBoxMainWithCurrent(loose.get());
  EXPECT_TRUE(platform::Application::shared().isStatusBarHidden());
  navi->showMainViewController(loose.get());
  navi->showMainViewController(nullptr);
  EXPECT_FALSE(platform::Application::shared().isStatusBarHidden());
}

TEST_F(NaviManagerTest, NavigationControllerAnswersRotationWithItsTopScreen) {
  // Answers both rotation questions differently from the base screen, so the results below reveal
  // which screen was asked.
  class Landscape : public TCBaseViewController {
   public:
    int supportedInterfaceOrientations() const override { return platform::kOrientationLandscapeRight; }
    bool shouldAutorotate() const override { return false; }
  };
  auto nav = std::make_shared<TCNavigationController>(std::make_shared<TCBaseViewController>());
  EXPECT_EQ(nav->supportedInterfaceOrientations(), platform::kOrientationPortrait);
  EXPECT_TRUE(nav->shouldAutorotate());
  nav->pushViewController(std::make_shared<Landscape>(), false);
  EXPECT_EQ(nav->supportedInterfaceOrientations(), platform::kOrientationLandscapeRight);
  EXPECT_EQ(nav->preferredInterfaceOrientationForPresentation(), platform::kOrientationLandscapeRight);
  EXPECT_FALSE(nav->shouldAutorotate());
}

}  // namespace
