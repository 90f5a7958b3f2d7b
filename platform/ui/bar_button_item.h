/*
 * Holds the content of a navigation bar: buttons with an optional action, and the item that groups
 * them with a title for one screen. The content setters of NavigationItem store the new value and
 * then call changed(), which tells the one registered listener. BarButtonItem has no such hook, so
 * altering a button that already sits in an item notifies nobody.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/image.h"

namespace platform {

// Held only through shared_ptr here, so the incomplete type is enough.
class View;

enum class BarButtonStyle { Plain, Bordered, Done };

// A button in a navigation bar: a title, an image or a view of the screen's own.
class BarButtonItem {
 public:
  using Action = std::function<void(BarButtonItem&)>;
  BarButtonItem() = default;
  BarButtonItem(std::string title, Action action = {}) : title_(std::move(title)), action_(std::move(action)) {}
  static std::shared_ptr<BarButtonItem> withTitle(std::string title, Action action = {});
  static std::shared_ptr<BarButtonItem> withImage(std::shared_ptr<const Image> image, Action action = {});
  static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);

  const std::string& title() const { return title_; }
  void setTitle(std::string t) { title_ = std::move(t); }
  std::shared_ptr<const Image> image() const { return image_; }
  void setImage(std::shared_ptr<const Image> i) { image_ = std::move(i); }
  std::shared_ptr<View> customView() const { return customView_; }
  void setCustomView(std::shared_ptr<View> v) { customView_ = std::move(v); }
  BarButtonStyle style() const { return style_; }
  void setStyle(BarButtonStyle s) { style_ = s; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e) { enabled_ = e; }
  int tag() const { return tag_; }
  void setTag(int t) { tag_ = t; }
  void setAction(Action a) { action_ = std::move(a); }
  void trigger() {
    // Calling an empty std::function throws, so a button without an action ignores the trigger,
    // just as a disabled one does.
    if (action_ && enabled_) action_(*this);
  }

 private:
  std::string title_;
  std::shared_ptr<const Image> image_;
  std::shared_ptr<View> customView_;
  BarButtonStyle style_ = BarButtonStyle::Plain;
  bool enabled_ = true;
  int tag_ = 0;
  Action action_;
};

// What a screen shows in the navigation bar while it is on top.
class NavigationItem {
 public:
  const std::string& title() const { return title_; }
  void setTitle(std::string t) { title_ = std::move(t); changed(); }
  std::shared_ptr<View> titleView() const { return titleView_; }
  void setTitleView(std::shared_ptr<View> v) { titleView_ = std::move(v); changed(); }
  // The single-item accessors are a view of the list's first entry; front() on an empty vector is
  // undefined, hence the check.
  std::shared_ptr<BarButtonItem> leftBarButtonItem() const { return left_.empty() ? nullptr : left_.front(); }
  // Replaces the whole list: with three items set, passing one leaves one. Null clears the list
  // instead of storing a null entry, which would make leftBarButtonItem() look empty while the
  // list is not.
  void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> i) { setLeftBarButtonItems(i ? std::vector{i} : std::vector<std::shared_ptr<BarButtonItem>>{}); }
  const std::vector<std::shared_ptr<BarButtonItem>>& leftBarButtonItems() const { return left_; }
  void setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items) { left_ = std::move(items); changed(); }
  std::shared_ptr<BarButtonItem> rightBarButtonItem() const { return right_.empty() ? nullptr : right_.front(); }
  void setRightBarButtonItem(std::shared_ptr<BarButtonItem> i) { setRightBarButtonItems(i ? std::vector{i} : std::vector<std::shared_ptr<BarButtonItem>>{}); }
  const std::vector<std::shared_ptr<BarButtonItem>>& rightBarButtonItems() const { return right_; }
  // Goes through one move and one notification, however many items change; the single-item setter
  // relies on this and does not notify again.
  void setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items) { right_ = std::move(items); changed(); }
  // Shown by the next screen pushed above this one.
  std::shared_ptr<BarButtonItem> backBarButtonItem() const { return back_; }
  void setBackBarButtonItem(std::shared_ptr<BarButtonItem> i) { back_ = std::move(i); changed(); }
  bool hidesBackButton() const { return hidesBack_; }
  void setHidesBackButton(bool h) { hidesBack_ = h; changed(); }
  // Set by the navigation controller that shows the item.
  void setOnChange(std::function<void()> fn) { onChange_ = std::move(fn); }

 private:
  void changed() {
    // Runs inside the setter, after the value is stored, so the listener reads the new state.
    // Nothing is compared, so setting an equal value notifies too.
    if (onChange_) onChange_();
  }
  std::string title_;
  std::shared_ptr<View> titleView_;
  std::vector<std::shared_ptr<BarButtonItem>> left_;
  std::vector<std::shared_ptr<BarButtonItem>> right_;
  std::shared_ptr<BarButtonItem> back_;
  bool hidesBack_ = false;
  // One slot: a later setOnChange() replaces the earlier listener, and an empty function detaches
  // it.
  std::function<void()> onChange_;
};

}  // namespace platform
