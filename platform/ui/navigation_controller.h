#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/media/image.h"
#include "platform/ui/font.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace platform {

class Button;
class Label;

// The bar at the top of a navigation controller: back or left buttons, the title and
// the right buttons of the top screen's navigation item.
class NavigationBar : public View {
 public:
  static constexpr double kHeight = 44;
  NavigationBar();
  std::string kind() const override { return "NavigationBar"; }
  Color barTintColor() const { return barTint_; }
  void setBarTintColor(Color c) {
    barTint_ = c;
    if (!customBackground_) setBackgroundColor(c);
  }
  // The background-colour setter: a colour of the screen's own over the bar's look (clear
  // makes the bar fully transparent), until resetCustomBackground brings back the standard
  // look, shadow line included.
  void setCustomBackgroundColor(Color c) {
    customBackground_ = c;
    setBackgroundColor(c);
  }
  const std::optional<Color>& customBackgroundColor() const { return customBackground_; }
  void resetCustomBackground() {
    customBackground_.reset();
    shadowImage_.reset();
    setBackgroundColor(barTint_);
  }
  // The hairline under the bar: absent is the standard line; an empty picture hides it.
  void setShadowImage(std::shared_ptr<const Image> image) { shadowImage_ = std::move(image); }
  const std::optional<std::shared_ptr<const Image>>& shadowImage() const { return shadowImage_; }
  bool showsShadowLine() const { return !shadowImage_ || (*shadowImage_ && !(*shadowImage_)->isEmpty()); }
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool t) { translucent_ = t; }
  Color titleColor() const { return titleColor_; }
  void setTitleColor(Color c) { titleColor_ = c; }

  // The title look shared by every bar (the bars' appearance); a value set here wins over
  // the bar's own title colour from the next time a bar shows a title.
  struct TitleTextAttributes {
    std::optional<Color> color;
    std::optional<Font> font;
    bool operator==(const TitleTextAttributes&) const = default;
  };
  // What every bar made from now on takes first (the application's theme of bars, as the
  // phone's appearance proxy gives it); none by default.
  static void setAppearance(std::function<void(NavigationBar&)> apply);
  static const TitleTextAttributes& appearanceTitleTextAttributes();
  static void setAppearanceTitleTextAttributes(TitleTextAttributes attributes);
  // Shows the bar's buttons for `item`; `back` is the back item, or null at the root. A
  // button that stays (the same item, or one made anew with the same title and picture, on
  // the same side) stays the same view, with the item's state and action.
  void show(NavigationItem& item, const std::shared_ptr<BarButtonItem>& back, std::function<void()> onBack);
  std::shared_ptr<Label> titleLabel() const { return title_; }
  void layoutSubviews() override;
  // The hairline (or the shadow picture, stretched across) along the bar's bottom edge.
  void drawRect(cairo_t* cr, const Rect& rect) const override;
  static constexpr double kShadowLineHeight = 0.5;

 private:
  // A view the bar shows for an item, and the item, when the bar made the view.
  struct ItemView {
    std::shared_ptr<View> view;
    std::weak_ptr<BarButtonItem> item;
    bool made = false;
  };
  // The view for `item`: its own custom view, or a button taken from `before` (the side's
  // views shown so far) when one stands for it, else a new one.
  static ItemView viewFor(const std::shared_ptr<BarButtonItem>& item, std::function<void()> action,
                          std::vector<ItemView>& before);
  Color barTint_ = Color::white(0.97);
  Color titleColor_ = Color::black();
  std::optional<Color> customBackground_;
  std::optional<std::shared_ptr<const Image>> shadowImage_;
  bool translucent_ = true;
  std::shared_ptr<Label> title_;
  std::shared_ptr<View> titleView_;
  std::vector<ItemView> left_;
  std::vector<ItemView> right_;
};

// A stack of screens with a bar on top. Main thread only.
class NavigationController : public ViewController {
 public:
  NavigationController();
  explicit NavigationController(const std::shared_ptr<ViewController>& root);
  std::string className() const override { return "NavigationController"; }

  void loadView() override;
  void pushViewController(const std::shared_ptr<ViewController>& vc, bool animated);
  // Each pop returns the screens taken off; nothing at the root.
  std::shared_ptr<ViewController> popViewController(bool animated);
  std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
  std::vector<std::shared_ptr<ViewController>> popToViewController(const ViewController* vc, bool animated);
  void setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs, bool animated);
  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
  std::shared_ptr<ViewController> topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
  // The top screen, or the controller it presented.
  ViewController* visibleViewController() const;

  std::shared_ptr<NavigationBar> navigationBar() { view(); return bar_; }
  bool isNavigationBarHidden() const { return barHidden_; }
  void setNavigationBarHidden(bool hidden, bool animated = false);

 protected:
  bool forwardsAppearanceToChildren() const override { return false; }
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;

 private:
  // Replaces the shown screen with the top of the stack.
  void transition(const std::shared_ptr<ViewController>& from, bool animated, const char* kind);
  void updateBar();
  void layoutContent();
  bool liesUnderBar(const ViewController& vc) const;

  std::vector<std::shared_ptr<ViewController>> stack_;
  std::shared_ptr<NavigationBar> bar_;
  std::shared_ptr<ViewController> shown_;
  bool barHidden_ = false;
};

}  // namespace platform
