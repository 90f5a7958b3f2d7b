#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/uikit/TCNavigation.h"

namespace platform {
class NavigationController;
class ViewController;
class Window;
}  // namespace platform

class TBScannerService;
class TCNavigationController;
class TCSideViewController;

// The top level of the application: while nobody is signed in the brand screen is the
// main window's root and the sign-in window covers it; once signed in, a new side
// container is the root and the sign-in window fades out. Each sign-out brings the sign-in
// window back on its sign-in screen alone. It also carries the moves
// between the account side and the box side (scanner, box container, back home).
// Screens below the shell reach it through TCNavigation, storing "isLogin" through
// TCLoginStatusHook; both are installed when the manager is made.
// Main thread only.
class NaviManager : public TCNavigation {
 public:
  // The platform's status-bar window level; the sign-in window lies just beneath it.
  static constexpr double kStatusBarWindowLevel = 1000;
  static constexpr double kFadeInSeconds = 0.3;
  static constexpr double kFadeOutSeconds = 0.5;

  // The process-wide manager, made (and installed) on first use.
  static std::shared_ptr<NaviManager> sharedNaviManager();

  void setup();
  void setLoginWindow();
  std::shared_ptr<platform::Window> loginWindow() const { return loginWindow_; }
  std::shared_ptr<TCNavigationController> loginNavigationController() const { return loginNavi_; }
  // The side container in the main window, if it is still there.
  std::shared_ptr<TCSideViewController> sideViewController() const { return sideViewController_.lock(); }

  // The main window whose root the manager chooses: the one set, else the key window.
  std::shared_ptr<platform::Window> mainWindow() const;
  void setMainWindow(std::shared_ptr<platform::Window> window) { mainWindow_ = std::move(window); }

  // The pairing service that unbinds the phone before the scanner opens (the process's own
  // unless one is set).
  std::shared_ptr<TBScannerService> scannerService() const;
  void setScannerService(std::shared_ptr<TBScannerService> service) { scannerService_ = std::move(service); }

  bool loginStatus() const;
  void loginStatusChange() override;
  void showLogin(bool show);
  void setUserTypeViewController();

  void togleMainViewAnimated() override;
  void hideMenuView() override;
  void showMenuView() override;

  void showMainViewController(platform::ViewController* current) override;
  void showScannerControllerEnterType(platform::ViewController* current, std::int64_t enterType) override;
  void showScannerControllerWithNaviEnterType(platform::NavigationController* navi, std::int64_t enterType) override;
  void showTvBoxMainWithCurrent(platform::ViewController* current) override;

 private:
  NaviManager() = default;
  void showScanner(platform::NavigationController* navi, std::int64_t enterType);
  // A sign-out leaves the box screens: what they present closes and the phone gives up the box.
  void leaveBoxScreens();
  // A sign-out shows the sign-in screen itself, with the sign-in remembered now: whatever the
  // sign-in window presented or pushed before closes.
  void resetLoginWindow();

  std::shared_ptr<platform::Window> loginWindow_;
  std::shared_ptr<TCNavigationController> loginNavi_;
  // Weak: the main window owns the container, and a replaced one must never be called.
  std::weak_ptr<TCSideViewController> sideViewController_;
  std::shared_ptr<platform::Window> mainWindow_;
  std::shared_ptr<TBScannerService> scannerService_;
  std::uint64_t loginChanges_ = 0;  // sign-in state changes applied so far
};
