#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/runloop/main_loop.h"
#include "platform/ui/animation.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/view_controller.h"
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

// A UiTest whose window shows a plain screen; tests add their views to its `root`.
class ScreenTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    screen = std::make_shared<ViewController>();
    window->setRootViewController(screen);
    root = screen->view();
  }
  std::shared_ptr<ViewController> screen;
  std::shared_ptr<View> root;
};

// The number the last outline line that shows `text` (in quotes) in `printed` gives its
// view; 0 when that line has none or no line shows the text.
inline int outlineNumberOf(const std::string& printed, const std::string& text) {
  const size_t at = printed.rfind("\"" + text + "\"");
  if (at == std::string::npos) return 0;
  const size_t start = printed.rfind('\n', at) + 1;  // npos + 1: the first line
  const size_t open = printed.find_first_not_of(' ', start);
  if (printed[open] != '[') return 0;
  return std::stoi(printed.substr(open + 1));
}

}  // namespace platform::testing
