#pragma once

#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "app/uikit/TCAction.h"
#include "app/uikit/UIButtonEnlargeEdge.h"
#include "platform/media/image.h"
#include "platform/ui/view.h"

namespace platform {
class ImageView;
}  // namespace platform

class TCPopupMenu;

// Told of the menu's appearance and dismissal; every operation is optional.
class TCPopupMenuDelegate {
 public:
  virtual ~TCPopupMenuDelegate() = default;
  virtual void popupMenuWillAppear(TCPopupMenu&) {}
  virtual void popupMenuDidAppear(TCPopupMenu&) {}
  virtual void popupMenuWillDisappear(TCPopupMenu&) {}
  virtual void popupMenuDidDisappear(TCPopupMenu&) {}
};

// One entry of the menu: a button as large as the view showing the entry's title and icon
// over its piece of the painted bubble. Main thread only.
class TCPopupMenuItemView : public platform::View {
 public:
  explicit TCPopupMenuItemView(std::shared_ptr<TCAction> item);
  static std::shared_ptr<TCPopupMenuItemView> itemViewWithItem(std::shared_ptr<TCAction> item);
  std::string kind() const override { return "TCPopupMenuItemView"; }

  std::shared_ptr<TCPopupMenu> popupMenu() const { return popupMenu_.lock(); }
  void setPopupMenu(std::weak_ptr<TCPopupMenu> m) { popupMenu_ = std::move(m); }
  std::shared_ptr<UIButtonEnlargeEdge> button() const { return button_; }
  const std::shared_ptr<TCAction>& item() const { return item_; }
  void setItem(std::shared_ptr<TCAction> item);
  void configureButton();
  // The button's background for the normal and the highlighted state.
  std::shared_ptr<const platform::Image> image() const;
  void setImage(std::shared_ptr<const platform::Image> image);
  std::shared_ptr<const platform::Image> highlightedImage() const;
  void setHighlightedImage(std::shared_ptr<const platform::Image> image);

  // Runs the entry's handler with the entry, then closes the menu with its fade.
  virtual void performAction();
  // The button's own fitting width plus 40 and its fitting height, whatever is proposed.
  platform::Size sizeThatFits(platform::Size size) const override;
  void layoutSubviews() override;

 private:
  std::weak_ptr<TCPopupMenu> popupMenu_;
  std::shared_ptr<UIButtonEnlargeEdge> button_;
  std::shared_ptr<TCAction> item_;
};

// The paging arrow at either end of a page: turns the page, leaves the menu open.
class TCPopupMenuPagenatorView : public TCPopupMenuItemView {
 public:
  static constexpr double pagenatorWidth = 30;
  enum Direction : unsigned { kLeft = 0, kRight = 1 };
  using Action = void (TCPopupMenu::*)();

  TCPopupMenuPagenatorView(Direction direction, std::weak_ptr<TCPopupMenu> target, Action action);
  static std::shared_ptr<TCPopupMenuPagenatorView> leftPagenatorViewWithTargetAction(std::weak_ptr<TCPopupMenu> target,
                                                                                    Action action);
  static std::shared_ptr<TCPopupMenuPagenatorView> rightPagenatorViewWithTargetAction(std::weak_ptr<TCPopupMenu> target,
                                                                                     Action action);
  std::string kind() const override { return "TCPopupMenuPagenatorView"; }
  Direction direction() const { return direction_; }

  // A white triangle pointing left (0) or right (1) on a transparent image.
  static platform::Image arrowImageWithSizeDirectionHighlighted(platform::Size size, unsigned direction, bool highlighted);
  // The triangle of a paging arrow; nothing for other directions.
  static void arrowPathInRectDirection(cairo_t* cr, const platform::Rect& r, unsigned direction);

  // Turns the page on the next turn of the main loop.
  void performAction() override;
  platform::Size sizeThatFits(platform::Size size) const override;

 private:
  Direction direction_;
  std::weak_ptr<TCPopupMenu> target_;
  Action action_;
};

// Covers the host view while the menu shows; a touch that ends on it closes the menu.
class TCPopupMenuOverlayView : public platform::View {
 public:
  explicit TCPopupMenuOverlayView(const platform::Rect& frame);
  std::string kind() const override { return "TCPopupMenuOverlayView"; }
  std::shared_ptr<TCPopupMenu> popupMenu() const { return popupMenu_.lock(); }
  void setPopupMenu(std::weak_ptr<TCPopupMenu> m) { popupMenu_ = std::move(m); }
  void touchesEnded(const platform::Touch& t) override;

 private:
  std::weak_ptr<TCPopupMenu> popupMenu_;
};

// A small menu beside a target rectangle of a host view: a rounded bubble with an arrow that
// points at the target, one button per entry side by side (bar layout) or stacked (list
// layout), paging arrows when the entries do not fit, and an overlay over the host view that
// closes the menu. The bubble is painted once per page into a normal and a pressed bitmap,
// and each entry shows its piece of them. Make it with popupMenuWithItems; after showing,
// the host view keeps it alive until it closes. Main thread only.
class TCPopupMenu : public platform::View {
 public:
  enum MenuType : unsigned { kList = 0, kBar = 1 };
  enum ArrowDirection : unsigned { kAuto = 0, kUp = 1, kDown = 2, kLeft = 3, kRight = 4 };
  static constexpr double kAnimationDuration = 0.2;
  static constexpr double kMinimumWidthBudget = 40;

  TCPopupMenu();
  static std::shared_ptr<TCPopupMenu> popupMenuWithItems(std::vector<std::shared_ptr<TCAction>> items);
  std::string kind() const override { return "TCPopupMenu"; }

  // The classes a derived menu may replace.
  virtual std::shared_ptr<TCPopupMenuItemView> makeItemView(std::shared_ptr<TCAction> item) const;
  virtual std::shared_ptr<TCPopupMenuPagenatorView> makePagenatorView(TCPopupMenuPagenatorView::Direction direction);

  std::shared_ptr<TCPopupMenuDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<TCPopupMenuDelegate> d) { delegate_ = std::move(d); }
  unsigned menuType() const { return menuType_; }
  void setMenuType(unsigned t) { menuType_ = t; }
  const std::vector<std::shared_ptr<TCAction>>& items() const { return items_; }
  void setItems(std::vector<std::shared_ptr<TCAction>> items);
  double height() const { return height_; }
  void setHeight(double h);
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double r) { cornerRadius_ = r; }
  double arrowSize() const { return arrowSize_; }
  void setArrowSize(double s) { arrowSize_ = s; }
  unsigned arrowDirection() const { return arrowDirection_; }
  void setArrowDirection(unsigned d) { arrowDirection_ = d; }
  platform::EdgeInsets popupMenuInsets() const { return insets_; }
  void setPopupMenuInsets(platform::EdgeInsets i) { insets_ = i; }
  double margin() const { return margin_; }
  void setMargin(double m) { margin_ = m; }
  double arrowPointX() const { return arrowPointX_; }
  void setArrowPointX(double x) { arrowPointX_ = x; }
  platform::Color color() const { return color_; }
  void setColor(platform::Color c) { color_ = c; }
  platform::Color highlightedColor() const { return highlightedColor_; }
  void setHighlightedColor(platform::Color c) { highlightedColor_ = c; }

  // True from the end of the appearance until the menu is removed.
  bool isVisible() const { return phase_ == Phase::kShown || phase_ == Phase::kDisappearing; }
  // The overlay of the last show while the host view keeps it.
  std::shared_ptr<TCPopupMenuOverlayView> overlayView() const { return overlayView_.lock(); }
  unsigned page() const { return page_; }
  size_t pageCount() const { return groupedItemViews_.size(); }
  unsigned actualArrorDirection() const { return actualArrorDirection_; }
  platform::Point arrowPoint() const { return arrowPoint_; }
  const std::vector<std::shared_ptr<TCPopupMenuItemView>>& itemViews() const { return itemViews_; }
  const std::vector<std::vector<std::shared_ptr<TCPopupMenuItemView>>>& groupedItemViews() const {
    return groupedItemViews_;
  }
  const std::vector<std::shared_ptr<TCPopupMenuItemView>>& visibleItemViews() const { return visibleItemViews_; }

  // Shows the menu in `view` beside `targetRect` (the view's coordinates). A menu that is
  // appearing or visible, or that has no entries, stays as it is.
  void showInViewTargetRectAnimated(const std::shared_ptr<platform::View>& view, const platform::Rect& targetRect,
                                    bool animated);
  // Closes a menu that is appearing or shown; one that never appeared, or is already
  // closing, stays as it is. An appearance still fading in ends first (the delegate hears
  // of it), so the entry chosen during the fade-in takes the menu and its overlay away.
  void dismissAnimated(bool animated);
  void updateWithTargetRect(const platform::Rect& targetRect);
  void showPreviousPage();
  void showNextPage();
  void showPage(unsigned page);

  // The painted bubble (normal or pressed) of the shown page, at the screen's scale.
  platform::Image popupMenuImageWithHighlighted(bool highlighted) const;

 private:
  void createItemViews();
  static void resetItemViewState(TCPopupMenuItemView& view);
  void groupItemViewsWithMaximumWidth(double limit);
  void updateVisibleItemViewsWithPage(unsigned page);
  void layoutVisibleItemViews();
  void updatePopupMenuFrameAndArrowPosition();
  void updatePopupMenuImage();
  static platform::Image cropImageFromImageInRect(const platform::Image& image, const platform::Rect& rect);
  platform::Rect arrowRect(platform::Point tip, double size, unsigned direction) const;
  void paintArrow(cairo_t* cr, bool highlighted, bool withSeparators) const;
  void fill(cairo_t* cr, bool highlighted) const;
  bool isBar() const { return menuType_ == kBar; }
  bool isSide() const { return actualArrorDirection_ == kLeft || actualArrorDirection_ == kRight; }

  std::weak_ptr<TCPopupMenuDelegate> delegate_;
  unsigned menuType_ = kBar;
  std::vector<std::shared_ptr<TCAction>> items_;
  double height_ = 36;
  double cornerRadius_ = 8;
  double arrowSize_ = 9;
  unsigned arrowDirection_ = kAuto;
  platform::EdgeInsets insets_{10, 0, 10, 0};
  double margin_ = 2;
  double arrowPointX_ = -1;
  platform::Color color_ = platform::Color::black().withAlpha(0.8);
  platform::Color highlightedColor_ = platform::Color::darkGray().withAlpha(0.8);

  // Its entries take taps from the start of the appearance: the fade-in is only a look.
  enum class Phase { kHidden, kAppearing, kShown, kDisappearing };
  void finishAppearance();

  Phase phase_ = Phase::kHidden;
  unsigned shows_ = 0;
  // Weak: the overlay keeps the menu as its subview, and a host view that goes away with
  // the menu open must take both with it.
  std::weak_ptr<TCPopupMenuOverlayView> overlayView_;
  std::weak_ptr<platform::View> view_;
  platform::Rect targetRect_;
  unsigned page_ = 0;
  unsigned actualArrorDirection_ = kAuto;
  platform::Point arrowPoint_;
  std::vector<std::shared_ptr<TCPopupMenuItemView>> itemViews_;
  std::vector<std::vector<std::shared_ptr<TCPopupMenuItemView>>> groupedItemViews_;
  std::vector<std::shared_ptr<TCPopupMenuItemView>> visibleItemViews_;
  std::shared_ptr<platform::ImageView> arrowImageView_;
};
