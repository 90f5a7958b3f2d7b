#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/shell/TCMenuViewController.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/view_controller.h"

namespace platform {
class NavigationController;
}

class TCBaseViewController;
class TCMainViewController;

// The top level while signed in: the side menu behind, and in front a navigation stack
// rooted at the home screen. Opening the menu shrinks the front view to 0.8 and slides it
// right (centre x 1.075 W); a rightward pan on the home screen drags it open, a tap closes
// it. Menu rows open their screens on the home stack. Main thread only.
class TCSideViewController : public platform::ViewController, public TCMenuProtocol {
 public:
  static constexpr double kOpenScale = 0.8;
  // An animation block begun without a duration.
  static constexpr double kDefaultAnimationSeconds = 0.2;

  // init: makes the menu, the home screen and its navigation controller.
  TCSideViewController();
  std::string className() const override { return "TCSideViewController"; }

  // The container's view holds the back view, then the front view, and the home screen's
  // gesture view gets the pan and the tap.
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  int supportedInterfaceOrientations() const override { return platform::kOrientationPortrait; }
  bool shouldAutorotate() const override { return true; }

  void handlePan(platform::PanGestureRecognizer& pan);
  void handeTap(platform::GestureRecognizer& tap);
  void showMainView();
  void showMainViewAnimated(bool animated);
  void showLeftView();
  void togleMainViewAnimated(bool animated);
  bool isShowMain() const;

  void didSelectMenuItem(std::uint64_t menuId) override;
  void didScanReEnterMeetingAction() override;

  double scalef() const { return scalef_; }
  std::shared_ptr<platform::PanGestureRecognizer> pan() const { return pan_; }
  std::shared_ptr<platform::ViewController> leftControl() const { return leftControl_; }
  std::shared_ptr<platform::ViewController> mainControl() const { return mainControl_; }
  std::shared_ptr<platform::NavigationController> naviHomeController() const { return naviHomeController_; }
  std::shared_ptr<TCMainViewController> homeViewController() const { return homeViewController_; }
  std::shared_ptr<TCMenuViewController> menuViewController() const { return menuViewController_; }

  // The WeChat invitation behind row 1, installed at start-up by whoever links the sharer.
  static void setWxInvite(std::function<void()> invite);

 private:
  void initWithLeftViewAndMainView(const std::shared_ptr<platform::ViewController>& left,
                                   const std::shared_ptr<platform::ViewController>& main);
  void push(const std::shared_ptr<platform::ViewController>& screen);

  std::shared_ptr<platform::PanGestureRecognizer> pan_;
  std::shared_ptr<platform::ViewController> leftControl_;
  std::shared_ptr<platform::ViewController> mainControl_;
  double scalef_ = 0;
  std::shared_ptr<platform::NavigationController> naviHomeController_;
  std::shared_ptr<TCMainViewController> homeViewController_;
  std::shared_ptr<TCMenuViewController> menuViewController_;
};
