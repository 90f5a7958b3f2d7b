#pragma once

#include <memory>
#include <string>

#include "app/box/control/SidebarController.h"

class TBAttendeeListController;
class TBMainCltViewController;

// The box container: the main control screen as its main pane and the television layout
// editor as its side panel, routing the panel's events to both. Hides the navigation bar
// whenever it appears. Main thread only.
class TBSideViewController : public SidebarController, public SidebarControllerDelegate {
 public:
  std::string className() const override { return "TBSideViewController"; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  std::shared_ptr<platform::ViewController> addContainer(int position) override;
  void onShowSideBar(int position) override;
  void onHideSideBar(int position) override;
  void onLoadFinish(int position) override;

  std::shared_ptr<TBMainCltViewController> mainViewController() const { return mainViewController_; }
  std::shared_ptr<TBAttendeeListController> attendeeListController() const { return attendeeListController_; }

 private:
  std::shared_ptr<TBMainCltViewController> mainViewController_;
  std::shared_ptr<TBAttendeeListController> attendeeListController_;
};

// Registers the box container with the screen registry, for the navigation to make it by
// name; the application's entry calls it at start-up.
void registerBoxConferenceScreens();
