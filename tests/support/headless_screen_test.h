/*
 * Gives each test its own window and root screen on top of process-wide singletons, which are
 * reset before the test and, for the loop and the application, again after it. A derived fixture
 * that overrides SetUp must call this one before it uses the window or screen, both null until
 * then.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "platform/runloop/main_loop.h"
#include "platform/ui/animation.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

// A fresh application whose key window shows one plain screen, on the manual clock.
// Shared by the test suites of the libraries that build screens.
class HeadlessScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MainLoop::shared().reset();
    platform::MainLoop::shared().useManualClock();
    platform::Application::shared().reset();
    platform::AnimationLog::shared().clear();
    // At scale 2 these bounds make a picture of 750 by 1334 pixels.
    platform::Screen::mainScreen().setBounds(platform::Rect(0, 0, 375, 667));
    platform::Screen::mainScreen().setScale(2);
    window = std::make_shared<platform::Window>();
    screen = std::make_shared<platform::ViewController>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    // The fixture lets go of its own references first, then resets the singletons.
    screen.reset();
    window.reset();
    platform::MainLoop::shared().reset();
    platform::Application::shared().reset();
  }
  void advance(double seconds) {
    // Where Duration counts whole ticks the cast cuts toward zero, so a step shorter than one tick
    // moves the clock by nothing.
    platform::MainLoop::shared().advance(std::chrono::duration_cast<platform::MainLoop::Duration>(
        std::chrono::duration<double>(seconds)));
  }

  std::shared_ptr<platform::Window> window;
  std::shared_ptr<platform::ViewController> screen;
  // Built with the fixture, so before SetUp resets the singletons.
  platform::TestDriver driver;
};
