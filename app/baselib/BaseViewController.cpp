/*
 * Gives screens a white root view, runs their set-up hooks on loading, and measures or slides the
 * bars around them. The tab bar is looked up afresh through the chain of parents on each call; a
 * screen with no TabBarHost above it gets height 0, "not visible" and no sliding.
 */
#include "app/baselib/BaseViewController.h"

#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"

void BaseViewController::loadView() {
  auto root = std::make_shared<platform::View>(platform::Screen::mainScreen().bounds());
  root->setBackgroundColor(platform::Color::whiteColor());
  setView(root);
}

void BaseViewController::viewDidLoad() {
  platform::ViewController::viewDidLoad();
  initViews();
  initService();
}

void BaseViewController::goback() {
  if (auto* nav = navigationController()) nav->popViewController(true);
}

std::shared_ptr<platform::View> BaseViewController::hostTabBar() const {
  for (auto* c = parentViewController(); c; c = c->parentViewController()) {
    if (auto* host = dynamic_cast<TabBarHost*>(c)) return host->tabBar();
  }
  return nullptr;
}

double BaseViewController::tabBarHeight() const {
  auto bar = hostTabBar();
  return bar ? bar->frame().height() : 0;
}

// Compares the bar's top edge with the bottom edge of this view's frame. With a view ending at
// 568, a bar at 519 is visible and one at 568 is not.
bool BaseViewController::tabBarIsVisible() const {
  auto bar = hostTabBar();
  if (!bar || !isViewLoaded()) return false;
  return bar->frame().origin.y < const_cast<BaseViewController*>(this)->view()->frame().maxY();
}

void BaseViewController::setTabBarVisibleAnimatedCompletion(bool visible, bool animated,
                                                             std::function<void(bool)> completion) {
  auto bar = hostTabBar();
  if (!bar || tabBarIsVisible() == visible) return;
  const double height = tabBarHeight();
  // y grows downwards, so showing a bar 49 high moves it by -49 and hiding it by +49.
  const double offset = visible ? -height : height;
  // The blocks hold the bar and the completion, not this screen, so they do not depend on the
  // screen staying alive.
  platform::View::animateWithDuration(
      animated ? 0.3 : 0, [bar, offset] { bar->setFrame(bar->frame().offsetBy(0, offset)); },
      [completion](bool finished) {
        if (completion) completion(finished);
      });
}

double BaseViewController::naviHeight() const {
  auto* nav = navigationController();
  return (nav ? nav->navigationBar()->frame().height() : 0) + platform::Screen::kStatusBarHeight;
}

// Touching counts as visible: a bar whose lower edge is exactly at the view's top passes the >=
// test.
bool BaseViewController::naviIsVisble() const {
  auto* nav = navigationController();
  if (!nav || !isViewLoaded()) return false;
  platform::Rect bar = nav->navigationBar()->frame();
  return bar.origin.y + bar.size.height >= const_cast<BaseViewController*>(this)->view()->frame().minY();
}
