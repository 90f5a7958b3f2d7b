/*
 * Makes the two panes of a sidebar container on request and keeps them so that later events can
 * reach them. The container acts as its own delegate: it is set before the base loads,
 * addContainer then answers by position, and the show, hide and load events go to the pane kept
 * for that position.
 */
#include "app/box/conference/TBSideViewController.h"

#include "app/box/conference/TBAttendeeListController.h"
#include "app/box/control/TBMainCltViewController.h"
#include "app/uikit/TCScreenRegistry.h"
#include "platform/ui/navigation_controller.h"

namespace {
constexpr int kSidePanel = 0;
constexpr int kMainPane = 1;
}  // namespace

// The container must already be owned by a shared_ptr here, because shared_from_this throws
// otherwise.
void TBSideViewController::viewDidLoad() {
  // The base asks its delegate for the panes while it loads.
  setDelegate(std::dynamic_pointer_cast<TBSideViewController>(shared_from_this()));
  SidebarController::viewDidLoad();
}

void TBSideViewController::viewWillAppear(bool animated) {
  SidebarController::viewWillAppear(animated);
  if (auto* navi = navigationController()) navi->setNavigationBarHidden(true, false);
}

// A repeated call for a position replaces the kept pane, and later events go to the new one.
// Positions other than 0 and 1 give null.
std::shared_ptr<platform::ViewController> TBSideViewController::addContainer(int position) {
  auto self = std::dynamic_pointer_cast<SidebarController>(shared_from_this());
  if (position == kSidePanel) {
    attendeeListController_ = std::make_shared<TBAttendeeListController>();
    attendeeListController_->setSidebarController(self);
    return attendeeListController_;
  }
  if (position != kMainPane) return nullptr;
  mainViewController_ = std::make_shared<TBMainCltViewController>();
  mainViewController_->setSidebarController(self);
  return mainViewController_;
}

// An event for a pane not yet made is dropped by the null test.
void TBSideViewController::onShowSideBar(int position) {
  if (position == kSidePanel && attendeeListController_) attendeeListController_->onShowSideBar();
  if (position == kMainPane && mainViewController_) mainViewController_->onShowSideBar();
}

void TBSideViewController::onHideSideBar(int position) {
  if (position == kSidePanel && attendeeListController_) attendeeListController_->onHideSideBar();
  if (position == kMainPane && mainViewController_) mainViewController_->onHideSideBar();
}

// A finished load at position 0 is ignored.
void TBSideViewController::onLoadFinish(int position) {
  if (position == kMainPane && mainViewController_) mainViewController_->onLoadFinish();
}

void registerBoxConferenceScreens() {
  TCScreenRegistry::registerScreen("TBSideViewController", [] { return std::make_shared<TBSideViewController>(); });
}
