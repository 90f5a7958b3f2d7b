#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/uikit/TCBaseViewController.h"

namespace platform {
class ViewController;
}

// Screens made by class name. A screen that must open another subsystem's screen asks this
// registry instead of linking that subsystem; the application's entry registers a factory
// for each class at start-up. A name nobody registered gives a placeholder: a bare base
// screen titled with the name, whose class name is the asked one, so stack searches by
// class name find it as they would the real screen.
// Any thread: the table is guarded by an internal lock; factories run outside it.
class TCScreenRegistry {
 public:
  using Factory = std::function<std::shared_ptr<platform::ViewController>()>;

  // Replaces the factory of `className`; an empty factory removes it.
  static void registerScreen(const std::string& className, Factory factory);
  static bool isRegistered(const std::string& className);
  // The class names that have a factory, in alphabetical order.
  static std::vector<std::string> registeredScreens();
  // A new screen of `className` (the registered factory's, or a placeholder). A factory
  // that returns nothing also gives the placeholder.
  static std::shared_ptr<platform::ViewController> makeScreen(const std::string& className);
};

// The screen made for a class name that has no factory.
class TCPlaceholderViewController : public TCBaseViewController {
 public:
  explicit TCPlaceholderViewController(std::string name);
  std::string className() const override { return name_; }

 private:
  std::string name_;
};

// What the side menu sets on the address book it opens by name: its title, and whether it
// offers the other invitation ways and lets contacts be chosen.
class TCContactInviteScreen {
 public:
  virtual ~TCContactInviteScreen() = default;
  virtual void setStrTitle(const std::string& title) = 0;
  virtual void setShowOther(bool show) = 0;
  virtual void setShowCheck(bool show) = 0;
};

// What the box side panel sets on the settings list it opens by name over the box container:
// refresh at the next showing, the container, and closing it when the panel closes.
class TBSidePanelScreen {
 public:
  virtual ~TBSidePanelScreen() = default;
  virtual void setRefresh(bool refresh) = 0;
  virtual void setSidebarController(std::shared_ptr<platform::ViewController>) {}
  virtual void dismissAllViewControllers() {}
};
