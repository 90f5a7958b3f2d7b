#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"

namespace platform {

class View;

// One command of the edit menu.
struct EditMenuItem {
  std::string title;
  std::function<void()> action;
};

// The shared edit menu (copy and the like) that floats over a target rectangle. Any touch
// that does not choose one of its items hides it, as on the phone; the test driver chooses
// items. Main thread only.
class MenuController {
 public:
  static MenuController& sharedMenuController();

  const std::vector<EditMenuItem>& menuItems() const { return items_; }
  void setMenuItems(std::vector<EditMenuItem> items) { items_ = std::move(items); }
  // Where the menu points: a rectangle in `view`'s coordinates (the view held weakly).
  void setTargetRectInView(const Rect& rect, const std::shared_ptr<View>& view);
  Rect targetRect() const { return target_; }
  std::shared_ptr<View> targetView() const { return targetView_.lock(); }
  // The target in window coordinates; empty when its view has gone.
  Rect targetRectInWindow() const;
  bool isMenuVisible() const { return visible_; }
  void setMenuVisibleAnimated(bool visible, bool animated);
  // Runs the item with that title and hides the menu; false when the menu is not shown or
  // has no such item.
  bool chooseItem(const std::string& title);
  // Hidden, no items, no target (between tests).
  void reset();

 private:
  std::vector<EditMenuItem> items_;
  Rect target_;
  std::weak_ptr<View> targetView_;
  bool visible_ = false;
};

}  // namespace platform
