/*
 * Keeps the state of one shared edit menu: its items, a target rectangle tied to a weakly held
 * view, and the shown flag. Choosing an item runs its action only while that flag is set.
 */
#include "platform/ui/menu_controller.h"

#include "platform/ui/animation.h"
#include "platform/ui/view.h"

namespace platform {

MenuController& MenuController::sharedMenuController() {
  static MenuController* menu = new MenuController;
  return *menu;
}

void MenuController::setTargetRectInView(const Rect& rect, const std::shared_ptr<View>& view) {
  target_ = rect;
  targetView_ = view;
}

Rect MenuController::targetRectInWindow() const {
  auto view = targetView_.lock();
  return view ? view->convertRectToView(target_, nullptr) : Rect();
}

void MenuController::setMenuVisibleAnimated(bool visible, bool animated) {
  if (visible == visible_) return;
  visible_ = visible;
  if (animated) AnimationLog::shared().record(visible ? "menu-show" : "menu-hide", 0.2);
}

bool MenuController::chooseItem(const std::string& title) {
  if (!visible_) return false;
  for (const auto& item : items_) {
    if (item.title != title) continue;
    const auto action = item.action;  // the action may replace the items
    // Hidden before the action runs, so an action that shows the menu again leaves it shown.
    visible_ = false;
    if (action) action();
    return true;
  }
  return false;
}

void MenuController::reset() {
  items_.clear();
  target_ = Rect();
  targetView_.reset();
  visible_ = false;
}

}  // namespace platform
