#pragma once

#include <functional>
#include <memory>

#include "platform/ui/navigation_controller.h"

// The sign-in window's navigation controller: the screen on top decides the rotation, so
// the sign-in screens keep their own (portrait) choice. Main thread only.
class TCNavigationController : public platform::NavigationController {
 public:
  using NavigationController::NavigationController;
  std::string className() const override { return "TCNavigationController"; }

  bool shouldAutorotate() const override;
  int supportedInterfaceOrientations() const override;
  int preferredInterfaceOrientationForPresentation() const;

  // A dismissal callback nothing sets or runs; kept for screens that may want one.
  std::function<void()> blockDismissNaviController() const { return blockDismissNaviController_; }
  void setBlockDismissNaviController(std::function<void()> block) { blockDismissNaviController_ = std::move(block); }

 private:
  std::function<void()> blockDismissNaviController_;
};
