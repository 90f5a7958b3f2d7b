#pragma once

#include <cstdint>
#include <memory>

namespace platform {
class NavigationController;
class ViewController;
}  // namespace platform

// What screens below the shell ask of the navigation manager: the top-level switch on the
// sign-in state, the side menu, and the moves between the account side and the box side.
// The shell's navigation manager implements it and installs itself at start-up; until then
// (and in tests of a single screen) `shared()` gives one that does nothing.
// Main thread only, except install/shared, which are guarded by an internal lock.
class TCNavigation {
 public:
  virtual ~TCNavigation() = default;

  // The process-wide navigation: the installed one, or the one that does nothing. Never null.
  static std::shared_ptr<TCNavigation> shared();
  // Replaces the installed navigation; null uninstalls it.
  static void install(std::shared_ptr<TCNavigation> navigation);

  // Applies the stored sign-in state to the top level.
  virtual void loginStatusChange() {}
  // Opens or closes the side menu.
  virtual void togleMainViewAnimated() {}
  virtual void hideMenuView() {}
  virtual void showMenuView() {}
  // Back from the box side to the home screen; `current` is the screen the user is on.
  virtual void showMainViewController(platform::ViewController* /*current*/) {}
  // Opens the QR scanner in `current`'s navigation stack (or on `navi`), after unbinding
  // the phone from its box; `enterType` goes to the box-side cache.
  virtual void showScannerControllerEnterType(platform::ViewController* /*current*/, std::int64_t /*enterType*/) {}
  virtual void showScannerControllerWithNaviEnterType(platform::NavigationController* /*navi*/,
                                                      std::int64_t /*enterType*/) {}
  // Opens the box control container in `current`'s navigation stack.
  virtual void showTvBoxMainWithCurrent(platform::ViewController* /*current*/) {}
};

// What the navigation asks of the QR scanner screen when it opens it again: restart the
// camera capture the next time the screen is shown.
class TCScannerScreen {
 public:
  virtual ~TCScannerScreen() = default;
  virtual void setIsRefresh(bool refresh) = 0;
};
