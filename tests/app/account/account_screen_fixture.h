#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/uikit/TCBaseViewController.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/button.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/text_field.h"
#include "tests/app/account/account_fixture.h"
#include "tests/support/hang_deadline.h"
#include "tests/support/headless_screen_test.h"

namespace accounttest {

// The account screens through the test driver, on the manual clock, against the fake
// service in process. The window shows a navigation controller whose root stands for the
// sign-in screen.
class AccountScreenTest : public HeadlessScreenTest, protected AccountBackend {
 protected:
  void SetUp() override {
    HeadlessScreenTest::SetUp();
    start();
    home = std::make_shared<TCBaseViewController>();
    nav = std::make_shared<platform::NavigationController>(home);
    window->setRootViewController(nav);
  }
  void TearDown() override {
    if (auto* f = platform::Responder::currentFirstResponder()) f->forceResignFirstResponder();
    nav.reset();
    home.reset();
    stop();
    HeadlessScreenTest::TearDown();
  }

  // Pumps the loop (real time) until `done` holds; animations then finish on the manual clock.
  bool waitFor(const std::function<bool()>& done) {
    const bool ok = platform::MainLoop::shared().runUntil(done, duvtest::kHangDeadline);
    advance(0.5);
    return ok;
  }
  // Waits until the server has seen `n` requests in all.
  bool waitForRequests(std::size_t n) {
    return waitFor([&] { return server->requestCount() >= n; });
  }

  // The texts of every overlay on screen (label and detail).
  std::vector<std::string> overlayTexts() const {
    std::vector<std::string> out;
    for (const auto& v : driver.findAll([](const platform::View& x) { return x.kind() == "ProgressHUD"; })) {
      auto hud = std::dynamic_pointer_cast<platform::ProgressHUD>(v);
      if (!hud->labelText().empty()) out.push_back(hud->labelText());
      if (!hud->detailsLabelText().empty()) out.push_back(hud->detailsLabelText());
    }
    return out;
  }
  std::vector<std::string> alertButtons() const {
    std::vector<std::string> out;
    if (auto a = driver.alert()) {
      for (const auto& action : a->shownActions()) out.push_back(action->title());
    }
    return out;
  }
  std::string alertMessage() const {
    auto a = driver.alert();
    return a && a->message() ? *a->message() : std::string();
  }
  std::shared_ptr<platform::TextField> field(const std::string& placeholder) const {
    return std::dynamic_pointer_cast<platform::TextField>(driver.findByText(placeholder));
  }
  // A finger on the field's clear button, where it stands.
  bool tapClearButton(const std::shared_ptr<platform::TextField>& field) {
    const platform::Rect r = field->clearButtonRect();
    return driver.tapAt(field, platform::Point{r.midX(), r.midY()});
  }
  std::shared_ptr<platform::Button> button(const std::string& title) const {
    return std::dynamic_pointer_cast<platform::Button>(driver.findByText(title));
  }

  // The demo account as a sign-in leaves it in the settings (no sign-in hook call).
  void storeSignedInDemo() {
    store().set("userId", platform::PlistValue(account.userId));
    store().set("name", platform::PlistValue(account.selfName));
    store().set("phoneNumber", platform::PlistValue(account.mobile));
    store().set("email", platform::PlistValue(account.loginId));
    store().set("isLogin", platform::PlistValue(true));
  }
  // Pushes `screen` over the home screen as the profile would, and lets it appear.
  template <class Screen>
  std::shared_ptr<Screen> pushFromProfile(std::shared_ptr<Screen> screen) {
    nav->pushViewController(screen, false);
    window->layoutIfNeeded();
    advance(0.5);
    return screen;
  }

  std::shared_ptr<TCBaseViewController> home;
  std::shared_ptr<platform::NavigationController> nav;
};

}  // namespace accounttest
