#pragma once

#include <functional>
#include <memory>

#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/view_controller.h"

namespace platform {
class Label;
class View;
}  // namespace platform

// A container that shows a tab bar under its screens (the tab-bar controller's part the
// base screens need).
class TabBarHost {
 public:
  virtual ~TabBarHost() = default;
  virtual std::shared_ptr<platform::View> tabBar() const = 0;
};

// The base of the application's screens: a white full-screen root view, and loading that
// runs initViews then initService (the most derived versions) before the rest of each
// level's viewDidLoad. Subclasses call the base first in each of the three. Main thread only.
class BaseViewController : public platform::ViewController, public platform::GestureRecognizerDelegate {
 public:
  std::string className() const override { return "BaseViewController"; }

  void loadView() override;
  void viewDidLoad() override;
  virtual void initViews() {}
  virtual void initService() {}
  bool gestureRecognizerShouldReceiveTouch(platform::GestureRecognizer&, const platform::Touch&) override {
    return true;
  }
  // Pops the top screen of the navigation stack, animated.
  void goback();
  virtual void orientationDidChange(bool) {}

  // Slides the tab bar by its height (0.3 s when animated); nothing, not even the
  // completion, when it already is where it is wanted.
  void setTabBarVisibleAnimatedCompletion(bool visible, bool animated, std::function<void(bool)> completion = {});
  double tabBarHeight() const;
  bool tabBarIsVisible() const;
  // The navigation bar's height plus the status bar.
  double naviHeight() const;
  bool naviIsVisble() const;

  std::shared_ptr<platform::Label> navigationBarTitle() const { return navigationBarTitle_; }
  void setNavigationBarTitle(std::shared_ptr<platform::Label> l) { navigationBarTitle_ = std::move(l); }

 private:
  std::shared_ptr<platform::View> hostTabBar() const;
  std::shared_ptr<platform::Label> navigationBarTitle_;
};
