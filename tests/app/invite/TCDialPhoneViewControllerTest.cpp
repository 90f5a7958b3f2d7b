/*
 * Checks the dial screen's call key inside a real navigation stack of root, opener and dial
 * screen. Taps on the pad build up the number, and the call key passes the raw text to the block
 * set with setDialPhone and then leaves the screen. Without a block, the tap changes nothing.
 */
#include "app/invite/TCDialPhoneViewController.h"

#include <gtest/gtest.h>

#include "platform/ui/icon_font_view.h"
#include "platform/ui/navigation_controller.h"
#include "tests/app/uikit/uikit_fixture.h"

namespace {

class TCDialPhoneViewControllerTest : public UikitTest {
 protected:
  // The opener sits between the root and the dial screen, so going back one step can be told apart
  // from going back to the root.
  void SetUp() override {
    UikitTest::SetUp();
    root = std::make_shared<platform::ViewController>();
    opener = std::make_shared<platform::ViewController>();
    nav = std::make_shared<platform::NavigationController>(root);
    window->setRootViewController(nav);
    nav->pushViewController(opener, false);
    dial = std::make_shared<TCDialPhoneViewController>();
    nav->pushViewController(dial, false);
    window->layoutIfNeeded();
  }
  // Reads `dial` on every call, so a test that assigns another screen to it also redirects
  // press().
  std::shared_ptr<TCPadButton> key(const std::string& input) {
    for (const auto& k : dial->pad()->buttons()) {
      if (k->input() == input) return k;
    }
    return nullptr;
  }
  void press(const std::vector<std::string>& inputs) {
    for (const auto& i : inputs) ASSERT_TRUE(driver.tap(key(i))) << i;
  }

  std::shared_ptr<platform::ViewController> root, opener;
  std::shared_ptr<platform::NavigationController> nav;
  std::shared_ptr<TCDialPhoneViewController> dial;
};

TEST_F(TCDialPhoneViewControllerTest, CallKeyHandsTheRawNumberAndGoesBackToTheOpenerOnly) {
  EXPECT_EQ(dial->title(), "输入号码");
  ASSERT_EQ(dial->pad()->buttons().size(), 13u);
  const auto call = dial->pad()->buttons().back();
  EXPECT_EQ(call->input(), "P");
  auto icon = std::dynamic_pointer_cast<platform::IconFontView>(call->iconView());
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->iconName(), "telephone");
  EXPECT_EQ(call->backgroundColor(), (platform::Color{0.261, 0.837, 0.319, 1}));

  std::vector<std::string> numbers;
  dial->setDialPhone([&](const std::string& n) { numbers.push_back(n); });
  press({"1", "*", "2"});
  ASSERT_TRUE(driver.tap(call));
  EXPECT_EQ(numbers, (std::vector<std::string>{"1*2"}));
  EXPECT_EQ(dial->pad()->rawText(), "1*2");  // "P" is never typed
  // Lets the transition end before the stack is inspected.
  advance(1);
  // Root and opener remain: only the dial screen was taken off.
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  EXPECT_EQ(nav->viewControllers().back(), opener);
}

TEST_F(TCDialPhoneViewControllerTest, EmptyNumberStillGoesAndNoBlockLeavesEverything) {
  std::vector<std::string> numbers;
  dial->setDialPhone([&](const std::string& n) { numbers.push_back(n); });
  ASSERT_TRUE(driver.tap(dial->pad()->buttons().back()));
  // An empty number is still handed over, as an empty string, so the receiver has to cope with it.
  EXPECT_EQ(numbers, (std::vector<std::string>{""}));

  // This second screen never gets a block, so its call key has nobody to hand the number to.
  auto again = std::make_shared<TCDialPhoneViewController>();
  nav->pushViewController(again, false);
  window->layoutIfNeeded();
  dial = again;
  press({"5", "6"});
  ASSERT_TRUE(driver.tap(again->pad()->buttons().back()));
  advance(1);
  EXPECT_EQ(nav->viewControllers().back(), again);
  EXPECT_EQ(again->pad()->rawText(), "56");
  // Still the single call from the first screen, whose block was not run again.
  EXPECT_EQ(numbers.size(), 1u);
}

}  // namespace
