/*
 * Checks the welcome page as the root of a navigation stack: its geometry, the screens its
 * controls open, the sign-in screen pushed at once when an identifier is stored, and the look of
 * the navigation bar. Opened screens are recognised by class name through stack(). The "loginid"
 * setting and the screen registry outlive a single test, so the fixture clears them, and a test
 * that changes either does so before show() builds the page.
 */
#include "app/shell/TCHomeViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/uikit/TCScreenRegistry.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/ui/screen.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/renderer.h"
#include "tests/app/uikit/uikit_fixture.h"
#include "tests/support/pixels.h"

namespace {

class WelcomePageTest : public UikitTest {
 protected:
  void SetUp() override {
    UikitTest::SetUp();
    // An identifier left in the store would make show() push the sign-in screen, and the page
    // would no longer be alone on the stack.
    platform::SettingsStore::standard().remove("loginid");
  }
  void TearDown() override {
    platform::SettingsStore::standard().remove("loginid");
    // One test registers a factory that captures a local variable by reference, so it must not
    // stay registered once that test has returned.
    for (const char* name : {"TCLoginViewController", "TCRegisterViewController", "TCChoseServerViewController"}) {
      TCScreenRegistry::registerScreen(name, {});
    }
    UikitTest::TearDown();
  }
  // Each call builds a new page in a new navigation controller and replaces navi, so stack() then
  // describes the new page only. The layout pass makes the frames final before they are read.
  std::shared_ptr<TCHomeViewController> show() {
    auto page = std::make_shared<TCHomeViewController>();
    navi = std::make_shared<platform::NavigationController>(page);
    window->setRootViewController(navi);
    window->layoutIfNeeded();
    return page;
  }
  // Lists the class names from the root up, so back() names the screen on top.
  std::vector<std::string> stack() const {
    std::vector<std::string> names;
    for (const auto& vc : navi->viewControllers()) names.push_back(vc->className());
    return names;
  }
  std::shared_ptr<platform::NavigationController> navi;
};

TEST_F(WelcomePageTest, FramesOfTheLogoAndTheButtonRow) {
  auto page = show();
  // The view's height when the page lays itself out: the screen's, before the stack places
  // the view below its bar.
  const double H = platform::Screen::mainScreen().bounds().height(), W = page->view()->bounds().width();
  EXPECT_DOUBLE_EQ(page->logoImgView()->frame().minY(), 0.27 * H);
  EXPECT_DOUBLE_EQ(page->logoImgView()->frame().midX(), W / 2);
  EXPECT_DOUBLE_EQ(page->labelLogo()->frame().minY(), page->logoImgView()->frame().maxY() + 10);
  EXPECT_EQ(page->labelLogo()->text(), platform::localized("朗越云会议"));
  const auto row = page->viewBtn()->frame();
  EXPECT_NEAR(row.minY(), 0.68 * H, 1e-9);
  EXPECT_EQ(row.size, (platform::Size{W, 54}));
  EXPECT_DOUBLE_EQ(row.minX(), 0);
  const auto reg = page->btnRegister()->frame();
  const auto login = page->btnLogin()->frame();
  // The halves leave a one-point gap between them: with W = 375 the first button spans 0 to 187
  // and the second 188 to 375.
  EXPECT_EQ(reg, (platform::Rect{0, 0, W / 2 - 0.5, 54}));
  EXPECT_EQ(login, (platform::Rect{W / 2 + 0.5, 0, W / 2 - 0.5, 54}));
  EXPECT_EQ(page->btnRegister()->currentTitle(), platform::localized("注册"));
  EXPECT_EQ(page->btnLogin()->currentTitle(), platform::localized("登录"));
  EXPECT_EQ(stack(), std::vector<std::string>{"TCHomeViewController"}) << "no sign-in identifier stored";
}

TEST_F(WelcomePageTest, ButtonsAndTheDoubleTapOpenTheirScreens) {
  auto page = show();
  ASSERT_TRUE(driver.tap(page->btnRegister()));
  EXPECT_EQ(stack().back(), "TCRegisterViewController");
  // Returns to the page alone, so that the next tap lands on it and the next name on top comes
  // from that tap.
  navi->popToRootViewController(false);
  ASSERT_TRUE(driver.tap(page->btnLogin()));
  EXPECT_EQ(stack().back(), "TCLoginViewController");
  navi->popToRootViewController(false);

  ASSERT_TRUE(driver.tap(page->logoImgView()));
  EXPECT_EQ(stack().size(), 1u) << "a single tap does nothing";
  // The second argument is the number of taps.
  ASSERT_TRUE(driver.tap(page->logoImgView(), 2));
  EXPECT_EQ(stack().back(), "TCChoseServerViewController");
  EXPECT_EQ(page->choseServerViewController(), navi->topViewController());
}

TEST_F(WelcomePageTest, StoredSignInIdentifierPushesTheSignInAtOnce) {
  bool made = false;
  // Registered before show(), because the page asks for the sign-in screen while it is being
  // shown. The flag proves that this factory was the one used.
  TCScreenRegistry::registerScreen("TCLoginViewController", [&]() -> std::shared_ptr<platform::ViewController> {
    made = true;
    return std::make_shared<TCPlaceholderViewController>("TCLoginViewController");
  });
  NSUserDefaultsTCUserDefaults().setLoginId(std::string("demo@tvbox.cn"));
  show();
  EXPECT_TRUE(made) << "made through the registry";
  EXPECT_EQ(stack(), (std::vector<std::string>{"TCHomeViewController", "TCLoginViewController"}));

  NSUserDefaultsTCUserDefaults().setLoginId(std::string(""));
  show();
  EXPECT_EQ(stack(), std::vector<std::string>{"TCHomeViewController"}) << "an empty identifier counts as none";
  EXPECT_EQ(platform::Device::current().orientation(), platform::Device::kOrientationPortrait);
}

TEST_F(WelcomePageTest, NavigationBarIsClearWithoutAHairlineOnlyWhileThePageShows) {
  show();
  auto bar = navi->navigationBar();
  // The bar's pixels against the same window drawn without the bar: a clear bar without a
  // hairline changes none of them.
  auto changedByTheBar = [&] {
    // Draws the window twice, with the bar and without it, and counts the differing pixels inside
    // the bar's frame. The frame is read while the bar is still up, and the bar is shown again
    // before returning, so later checks find it as it was.
    window->layoutIfNeeded();
    const platform::Rect frame = bar->frameInWindow();
    const auto with = platform::render(*window, 2);
    bar->setHidden(true);
    const auto without = platform::render(*window, 2);
    bar->setHidden(false);
    return duvtest::countDiffering(with, without, frame, 2);
  };
  advance(1);
  EXPECT_EQ(changedByTheBar(), 0);
  EXPECT_FALSE(bar->showsShadowLine());

  // A plain screen brings the standard bar back. The non-zero count also proves that the
  // comparison can see a bar at all, which gives the zero counts their meaning.
  navi->pushViewController(std::make_shared<platform::ViewController>(), false);
  advance(1);
  EXPECT_GT(changedByTheBar(), 0) << "the standard bar";
  EXPECT_TRUE(bar->showsShadowLine());
  // Coming back must clear the bar again, not just the first appearance.
  navi->popViewController(false);
  advance(1);
  EXPECT_EQ(changedByTheBar(), 0);
}

}  // namespace
