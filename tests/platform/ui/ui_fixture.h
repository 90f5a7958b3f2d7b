#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/runloop/main_loop.h"
#include "platform/ui/animation.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"

namespace platform::testing {

// A fresh application with a key window of the default screen, on the manual clock.
class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MainLoop::shared().reset();
    MainLoop::shared().useManualClock();
    Application::shared().reset();
    AnimationLog::shared().clear();
    Screen::mainScreen().setBounds(Rect(0, 0, 375, 667));
    window = std::make_shared<Window>();
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    window.reset();
    MainLoop::shared().reset();
    Application::shared().reset();
  }
  void advance(double seconds) {
    MainLoop::shared().advance(std::chrono::duration_cast<MainLoop::Duration>(std::chrono::duration<double>(seconds)));
  }

  std::shared_ptr<Window> window;
  TestDriver driver;
};

}  // namespace platform::testing
