/*
 * Drives the shared edit menu: a test gives it items and a target view, then chooses an item by
 * its title or touches elsewhere, and checks which handler ran and that the menu is hidden
 * afterwards. The fixture puts an anchor for the menu and a separate button on one screen. The
 * menu is one shared object, so items and target are set anew before it is made visible.
 */
#include "platform/ui/menu_controller.h"

#include "platform/ui/button.h"
#include "platform/ui/view_controller.h"
#include "tests/platform/ui/ui_fixture.h"

namespace platform::testing {
namespace {

class MenuControllerTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    screen = std::make_shared<ViewController>();
    window->setRootViewController(screen);
    anchor = std::make_shared<View>(Rect(20, 200, 300, 54));
    screen->view()->addSubview(anchor);
    other = Button::buttonWithType(ButtonType::System);
    other->setFrame(Rect(20, 400, 100, 40));
    other->setTitleForState("other", ControlState::Normal);
    screen->view()->addSubview(other);
  }
  void show(std::vector<EditMenuItem> items) {
    auto& menu = MenuController::sharedMenuController();
    menu.setMenuItems(std::move(items));
    // The rectangle is in the anchor's coordinates; with the anchor at (20, 200) it becomes (20,
    // 200, 300, 54) in the window.
    menu.setTargetRectInView(Rect(0, 0, 300, 54), anchor);
    menu.setMenuVisibleAnimated(true, true);
  }
  std::shared_ptr<ViewController> screen;
  std::shared_ptr<View> anchor;
  std::shared_ptr<Button> other;
};

TEST_F(MenuControllerTest, ChoosingAnItemRunsItOnceAndHidesTheMenu) {
  std::vector<std::string> ran;
  show({{"复制", [&] { ran.push_back("copy"); }}, {"粘贴", [&] { ran.push_back("paste"); }}});
  auto& menu = MenuController::sharedMenuController();
  EXPECT_TRUE(menu.isMenuVisible());
  EXPECT_EQ(menu.targetRectInWindow(), Rect(20, 200, 300, 54));
  EXPECT_FALSE(driver.chooseMenuItem("剪切"));
  EXPECT_TRUE(driver.chooseMenuItem("粘贴"));
  EXPECT_EQ(ran, std::vector<std::string>{"paste"});
  EXPECT_FALSE(menu.isMenuVisible());
  EXPECT_FALSE(driver.chooseMenuItem("复制"));  // hidden: nothing to choose
  EXPECT_EQ(ran.size(), 1u);
}

TEST_F(MenuControllerTest, ATouchElsewhereHidesItWithoutRunningAnything) {
  int ran = 0;
  show({{"复制", [&] { ++ran; }}});
  ASSERT_TRUE(driver.tap(other));
  EXPECT_FALSE(MenuController::sharedMenuController().isMenuVisible());
  EXPECT_FALSE(driver.chooseMenuItem("复制"));
  EXPECT_EQ(ran, 0);
  // A target whose view went points nowhere.
  show({{"复制", [&] { ++ran; }}});
  anchor->removeFromSuperview();
  // Drops the fixture's own reference, so that the view can really go and the menu is left without
  // a place to point at.
  anchor.reset();
  EXPECT_EQ(MenuController::sharedMenuController().targetRectInWindow(), Rect());
  Application::shared().reset();
  EXPECT_FALSE(MenuController::sharedMenuController().isMenuVisible());
  EXPECT_TRUE(MenuController::sharedMenuController().menuItems().empty());
}

}  // namespace
}  // namespace platform::testing
