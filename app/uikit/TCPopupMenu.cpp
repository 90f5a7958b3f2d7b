/*
 * Shows a bubble menu whose arrow points at a target rectangle, and splits its entries into pages
 * when they do not fit the room there. A show picks the arrow's side, groups the entry views into
 * pages and displays the first; turning a page runs the same layout and painting again. The bubble
 * is painted whole with Cairo and cut into slices that become the buttons' backgrounds, so frames
 * must be settled before anything is painted. An overlay on the host view holds the menu and
 * catches taps beside it, and a phase field keeps shows and dismissals from overlapping.
 */
#include "app/uikit/TCPopupMenu.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/animation.h"
#include "platform/ui/image_drawing.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"

using platform::Point;
using platform::Rect;
using platform::Size;
using platform::ControlState::Highlighted;
using platform::ControlState::Normal;

namespace {

constexpr double kPagenatorArrowSide = 10;

double screenScale() { return platform::Screen::mainScreen().scale(); }

// A transparent bitmap of `size` points at the screen's scale, painted by `paint` in points.
template <typename Paint>
platform::Image paintImage(Size size, Paint paint) {
  const double scale = screenScale();
  // Rounded up so that a fraction of a pixel at the edge is not cut off: 10.2 points at scale 2
  // give 21 pixels.
  const int w = std::max(0, static_cast<int>(std::ceil(size.width * scale)));
  const int h = std::max(0, static_cast<int>(std::ceil(size.height * scale)));
  // A size with no area gives an empty image, and `paint` is not run at all.
  if (w == 0 || h == 0) return platform::Image(0, 0, platform::PixelFormat::RGBA8, scale);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  paint(cr);
  cairo_destroy(cr);
  // Pending drawing must reach the surface's memory before the image is made from it, and the
  // surface may be released only after that.
  cairo_surface_flush(surface);
  platform::Image image = platform::imageFromSurface(surface, scale);
  cairo_surface_destroy(surface);
  return image;
}

void setSource(cairo_t* cr, const platform::Color& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// Rectangles whose left (head) or right (tail) corners are rounded with radius r.
void headPath(cairo_t* cr, const Rect& rect, double r) {
  const double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
  cairo_new_path(cr);
  cairo_move_to(cr, x + w, y);
  cairo_line_to(cr, x + w, y + h);
  // Cairo's y axis points down, so this quarter turn is the bottom left corner and the next one
  // the top left. cairo_arc first joins the current point to its start, which draws the straight
  // edges between the corners.
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void tailPath(cairo_t* cr, const Rect& rect, double r) {
  const double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
  cairo_new_path(cr);
  cairo_move_to(cr, x, y);
  // Starts at the top of the circle and turns to its right side. The line Cairo adds up to the
  // arc's start is the top edge.
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_line_to(cr, x, y + h);
  cairo_close_path(cr);
}

void bodyPath(cairo_t* cr, const Rect& rect) {
  cairo_new_path(cr);
  cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
}

// The arrow's triangle for directions up (1), down (2), left (3) and right (4).
void menuArrowPath(cairo_t* cr, const Rect& r, unsigned direction) {
  const double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
  cairo_new_path(cr);
  switch (direction) {
    case TCPopupMenu::kUp:
      cairo_move_to(cr, x, y + h);
      cairo_line_to(cr, x + w, y + h);
      cairo_line_to(cr, x + w / 2, y);
      break;
    case TCPopupMenu::kDown:
      cairo_move_to(cr, x, y);
      cairo_line_to(cr, x + w, y);
      cairo_line_to(cr, x + w / 2, y + h);
      break;
    case TCPopupMenu::kLeft:
      cairo_move_to(cr, x + w, y);
      cairo_line_to(cr, x + w, y + h);
      cairo_line_to(cr, x, y + h / 2);
      break;
    case TCPopupMenu::kRight:
      cairo_move_to(cr, x, y);
      cairo_line_to(cr, x, y + h);
      cairo_line_to(cr, x + w, y + h / 2);
      break;
    default:
      // With no direction the path stays empty, so the fill that follows paints nothing.
      return;
  }
  cairo_close_path(cr);
}

// Cuts a hair-thin gap between neighbouring entries.
void clearRect(cairo_t* cr, const Rect& r) {
  // The clear operator must not outlast this call, or the segments painted next would erase
  // instead of colour. A gap 0.1 points wide at scale 2 covers a fifth of a pixel, so antialiasing
  // thins that line of the bubble rather than cutting it through.
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace

// ---- Item view ----

TCPopupMenuItemView::TCPopupMenuItemView(std::shared_ptr<TCAction> item) {
  setOpaque(false);
  setBackgroundColor(platform::Color::clear());
  setClipsToBounds(true);
  button_ = UIButtonEnlargeEdge::buttonWithType(platform::ButtonType::Custom);
  button_->setContentMode(platform::ContentMode::ScaleAspectFit);
  button_->titleLabel()->setFont(platform::Font::systemFontOfSize(14));
  button_->imageView()->setContentMode(platform::ContentMode::ScaleAspectFit);
  button_->setTitleColorForState(platform::Color::whiteColor(), Normal);
  button_->setTitleColorForState(platform::Color::whiteColor(), Highlighted);
  // A button taken out of this view runs nothing of it.
  button_->addTargetActionForControlEvents(
      [this](platform::Control& sender) {
        if (sender.superview() == this) performAction();
      },
      platform::ControlEvent::TouchUpInside);
  addSubview(button_);
  // Comes last because it writes to the button. Paging arrows pass null here and set their own
  // picture afterwards.
  setItem(std::move(item));
}

std::shared_ptr<TCPopupMenuItemView> TCPopupMenuItemView::itemViewWithItem(std::shared_ptr<TCAction> item) {
  return std::make_shared<TCPopupMenuItemView>(std::move(item));
}

void TCPopupMenuItemView::setItem(std::shared_ptr<TCAction> item) {
  item_ = std::move(item);
  configureButton();
}

void TCPopupMenuItemView::configureButton() {
  // A null entry leaves the button's present title and pictures as they are.
  if (!item_) return;
  button_->setTitleForState(item_->title(), Normal);
  button_->setImageForState(item_->imgIcon(), Normal);
  button_->setImageForState(item_->imgIcon(), Highlighted);
  if (!item_->title().empty() && item_->imgIcon()) {
    button_->setTitleEdgeInsets({0, 16, 0, 10});
    button_->setImageEdgeInsets({0, -3, 0, 10});
  } else {
    // Resets the spacing, so a view given a new entry with only a title or only an icon does not
    // keep the gap meant for both.
    button_->setTitleEdgeInsets({});
    button_->setImageEdgeInsets({});
  }
}

// This is the slice of the bubble behind the entry, held as the button's background; the entry's
// own icon is set separately in configureButton.
std::shared_ptr<const platform::Image> TCPopupMenuItemView::image() const {
  return button_->backgroundImageForState(Normal);
}

void TCPopupMenuItemView::setImage(std::shared_ptr<const platform::Image> image) {
  button_->setBackgroundImageForState(std::move(image), Normal);
}

std::shared_ptr<const platform::Image> TCPopupMenuItemView::highlightedImage() const {
  return button_->backgroundImageForState(Highlighted);
}

void TCPopupMenuItemView::setHighlightedImage(std::shared_ptr<const platform::Image> image) {
  button_->setBackgroundImageForState(std::move(image), Highlighted);
}

void TCPopupMenuItemView::performAction() {
  // The menu and the entry are fetched before the handler runs, since the handler may change this
  // view. The menu is still up while the handler works and is dismissed afterwards; if the handler
  // has already dismissed it, the second call finds the phase changed and does nothing.
  auto menu = popupMenu();
  auto item = item_;
  if (item) item->perform();
  if (menu) menu->dismissAnimated(true);
}

// Ignores the proposed size and adds 40 points of room to the button's own width, so a button that
// fits in 60 counts as 100 when pages are grouped.
Size TCPopupMenuItemView::sizeThatFits(Size) const {
  const Size fit = button_->sizeThatFits({0, 0});
  return {fit.width + 40, fit.height};
}

// The button fills the whole segment, arrow strip included, so its background slice lines up with
// the neighbouring ones.
void TCPopupMenuItemView::layoutSubviews() { button_->setFrame(bounds()); }

// ---- Paging arrow ----

TCPopupMenuPagenatorView::TCPopupMenuPagenatorView(Direction direction, std::weak_ptr<TCPopupMenu> target,
                                                   Action action)
    : TCPopupMenuItemView(nullptr), direction_(direction), target_(std::move(target)), action_(action) {
  // Both states get the same white triangle; the drawing takes no account of the highlighted flag.
  const Size side{kPagenatorArrowSide, kPagenatorArrowSide};
  button()->setImageForState(
      std::make_shared<platform::Image>(arrowImageWithSizeDirectionHighlighted(side, direction, false)), Normal);
  button()->setImageForState(
      std::make_shared<platform::Image>(arrowImageWithSizeDirectionHighlighted(side, direction, true)), Highlighted);
}

std::shared_ptr<TCPopupMenuPagenatorView> TCPopupMenuPagenatorView::leftPagenatorViewWithTargetAction(
    std::weak_ptr<TCPopupMenu> target, Action action) {
  return std::make_shared<TCPopupMenuPagenatorView>(kLeft, std::move(target), action);
}

std::shared_ptr<TCPopupMenuPagenatorView> TCPopupMenuPagenatorView::rightPagenatorViewWithTargetAction(
    std::weak_ptr<TCPopupMenu> target, Action action) {
  return std::make_shared<TCPopupMenuPagenatorView>(kRight, std::move(target), action);
}

void TCPopupMenuPagenatorView::arrowPathInRectDirection(cairo_t* cr, const Rect& r, unsigned direction) {
  const double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
  cairo_new_path(cr);
  if (direction == kLeft) {
    cairo_move_to(cr, x + w, y);
    cairo_line_to(cr, x + w, y + h);
    cairo_line_to(cr, x, y + h / 2);
  } else if (direction == kRight) {
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x, y + h);
    cairo_line_to(cr, x + w, y + h / 2);
  } else {
    return;
  }
  cairo_close_path(cr);
}

platform::Image TCPopupMenuPagenatorView::arrowImageWithSizeDirectionHighlighted(Size size, unsigned direction,
                                                                                bool) {
  return paintImage(size, [&](cairo_t* cr) {
    cairo_save(cr);
    arrowPathInRectDirection(cr, Rect({0, 0}, size), direction);
    setSource(cr, platform::Color::whiteColor());
    cairo_fill(cr);
    cairo_restore(cr);
  });
}

void TCPopupMenuPagenatorView::performAction() {
  // Copied for the deferred call, which must not touch this view: turning the page removes it and
  // drops the menu's reference to it. The target is weak, so a menu that is gone by then is simply
  // skipped. Unlike an entry, a paging arrow leaves the menu open.
  auto target = target_;
  auto action = action_;
  if (!action) return;
  // The page changes after the touch has finished with the button it came from.
  platform::ui_clock::soon([target, action] {
    if (auto menu = target.lock()) ((*menu).*action)();
  });
}

// The width is fixed at the amount groupItemViewsWithMaximumWidth sets aside for a paging arrow.
Size TCPopupMenuPagenatorView::sizeThatFits(Size) const {
  return {pagenatorWidth, button()->sizeThatFits({0, 0}).height};
}

// ---- Overlay ----

TCPopupMenuOverlayView::TCPopupMenuOverlayView(const Rect& frame) : platform::View(frame) {
  setBackgroundColor(platform::Color::clear());
}

void TCPopupMenuOverlayView::touchesEnded(const platform::Touch& t) {
  if (t.view != this) return;  // touches on the menu and its entries are theirs
  if (auto menu = popupMenu()) menu->dismissAnimated(true);
}

// ---- Menu ----

TCPopupMenu::TCPopupMenu() : platform::View(Rect()) {
  setOpaque(false);
  setBackgroundColor(platform::Color::clear());
  setClipsToBounds(true);
}

std::shared_ptr<TCPopupMenu> TCPopupMenu::popupMenuWithItems(std::vector<std::shared_ptr<TCAction>> items) {
  auto menu = std::make_shared<TCPopupMenu>();
  // Creating the views calls shared_from_this, which needs an owning shared_ptr to exist. That is
  // why the items are set here and not in the constructor.
  menu->setItems(std::move(items));
  return menu;
}

std::shared_ptr<TCPopupMenuItemView> TCPopupMenu::makeItemView(std::shared_ptr<TCAction> item) const {
  return TCPopupMenuItemView::itemViewWithItem(std::move(item));
}

std::shared_ptr<TCPopupMenuPagenatorView> TCPopupMenu::makePagenatorView(TCPopupMenuPagenatorView::Direction direction) {
  // The paging arrow stores this as a weak pointer, so the menu, which owns the arrow, is not kept
  // alive by it.
  auto self = std::static_pointer_cast<TCPopupMenu>(shared_from_this());
  return direction == TCPopupMenuPagenatorView::kLeft
             ? TCPopupMenuPagenatorView::leftPagenatorViewWithTargetAction(self, &TCPopupMenu::showPreviousPage)
             : TCPopupMenuPagenatorView::rightPagenatorViewWithTargetAction(self, &TCPopupMenu::showNextPage);
}

// Null entries are dropped here, so the later steps can use each entry unchecked and the entry
// count matches the view count. The pages are not regrouped here; showing the menu does that.
void TCPopupMenu::setItems(std::vector<std::shared_ptr<TCAction>> items) {
  items_.clear();
  for (auto& item : items) {
    if (item) items_.push_back(std::move(item));
  }
  createItemViews();
}

// Besides resizing the frame, this sets the value from which layout takes the row height and
// painting the depth of the bubble.
void TCPopupMenu::setHeight(double h) {
  height_ = h;
  Rect f = frame();
  setFrame(Rect(f.origin.x, f.origin.y, f.size.width, h));
}

void TCPopupMenu::createItemViews() {
  std::vector<std::shared_ptr<TCPopupMenuItemView>> views;
  // Each entry view is handed a weak pointer back to the menu, because the menu owns the views.
  std::weak_ptr<TCPopupMenu> self = std::static_pointer_cast<TCPopupMenu>(shared_from_this());
  for (const auto& item : items_) {
    auto v = makeItemView(item);
    v->setPopupMenu(self);
    views.push_back(std::move(v));
  }
  itemViews_ = std::move(views);
}

void TCPopupMenu::showInViewTargetRectAnimated(const std::shared_ptr<platform::View>& view, const Rect& targetRect,
                                               bool animated) {
  // Without entries there is nothing to lay out (and every width would divide by zero).
  if (phase_ != Phase::kHidden || !view || items_.empty()) return;
  view_ = view;
  targetRect_ = targetRect;
  const Rect vb = view->bounds();
  const Rect& t = targetRect_;
  const double h = height_, a = arrowSize_;

  // A fixed direction is used as it is, even where the room is short; only kAuto looks for a side.
  // The direction names where the arrow points, so kDown puts the menu above the target and kRight
  // puts it to the left.
  unsigned d = arrowDirection_;
  double leftRoom = t.origin.x - insets_.left;
  double rightRoom = vb.width() - (t.origin.x + t.size.width + insets_.right);
  if (d == kAuto) {
    // Above is tried first, then below. With a target at y 100, height 44, arrow 10 and top inset
    // 20, 46 points remain above and the menu goes there; at y 60 only 6 remain, so the space
    // below is tested next.
    if (t.origin.y - (h + a) >= insets_.top) {
      d = kDown;
    } else if (t.origin.y + t.size.height + (h + a) < vb.height() - insets_.bottom) {
      d = kUp;
    } else {
      // The menu goes to the side with more room.
      d = leftRoom > rightRoom ? kRight : kLeft;
    }
  }
  actualArrorDirection_ = d;

  double budget = 0;
  if (d == kUp || d == kDown) {
    // The floor keeps a very narrow host, or large insets, from leaving next to no width to group
    // by.
    budget = std::max(vb.width() - insets_.left - insets_.right, kMinimumWidthBudget);
  } else if (d == kLeft) {
    budget = rightRoom;
  } else if (d == kRight) {
    // An arrow pointing right belongs to a menu on the target's left, so the room on the left is
    // what counts.
    budget = leftRoom;
  }
  groupItemViewsWithMaximumWidth(isBar() ? budget : vb.height());
  // The direction must be final by now, since layout and painting both read it. The first page is
  // complete before the menu joins the overlay, so nothing half laid out is displayed.
  showPage(0);

  auto self = std::static_pointer_cast<TCPopupMenu>(shared_from_this());
  auto overlay = std::make_shared<TCPopupMenuOverlayView>(vb);
  overlay->setPopupMenu(self);
  overlayView_ = overlay;
  if (auto d2 = delegate()) d2->popupMenuWillAppear(*this);
  view->addSubview(overlay);

  phase_ = Phase::kAppearing;
  // Numbers this show. If it is dismissed and the menu shown again before its fade-in reports its
  // end, the phase reads kAppearing once more, and only the differing number, 1 against 2, keeps
  // the old callback from finishing the new show.
  const unsigned show = ++shows_;
  if (animated) {
    setAlpha(0);
    overlay->addSubview(self);
    // The fade-in's end is this show's only while nothing has ended it before.
    platform::View::animateWithDuration(kAnimationDuration, [&] { setAlpha(1); }, [self, show](bool) {
      if (self->phase_ == Phase::kAppearing && self->shows_ == show) self->finishAppearance();
    });
  } else {
    overlay->addSubview(self);
    finishAppearance();
  }
}

// Reached from the end of the fade-in, from a show without animation, or from a dismissal that
// cuts the fade short. The phase changes before the delegate is told, so the delegate may dismiss
// the menu from its callback.
void TCPopupMenu::finishAppearance() {
  phase_ = Phase::kShown;
  if (auto d = delegate()) d->popupMenuDidAppear(*this);
}

void TCPopupMenu::dismissAnimated(bool animated) {
  // A dismissal during the fade-in completes the appearance first, so the delegate hears that the
  // menu appeared before it hears that it will disappear.
  if (phase_ == Phase::kAppearing) finishAppearance();
  // Stops a repeated dismissal, one of a hidden menu, and this very call if the delegate dismissed
  // the menu from the callback just above.
  if (phase_ != Phase::kShown) return;
  phase_ = Phase::kDisappearing;
  if (auto d = delegate()) d->popupMenuWillDisappear(*this);
  auto self = std::static_pointer_cast<TCPopupMenu>(shared_from_this());
  // The closure holds a strong reference, because the overlay may be the menu's last owner and is
  // removed inside it.
  auto finish = [self] {
    // The overlay stays alive for this step even after the menu has left it.
    auto overlay = self->overlayView();
    self->removeFromSuperview();
    if (overlay) overlay->removeFromSuperview();
    // Set before the delegate is told, so that the delegate can show the menu again straight from
    // its callback.
    self->phase_ = Phase::kHidden;
    if (auto d = self->delegate()) d->popupMenuDidDisappear(*self);
  };
  if (animated) {
    platform::View::animateWithDuration(kAnimationDuration, [&] { setAlpha(0); }, [finish](bool) { finish(); });
  } else {
    finish();
  }
}

// Moves the current page to a new target and repaints it, as the arrow may sit elsewhere along the
// edge. The arrow's side, the pages and the segment widths stay as the last layout left them.
void TCPopupMenu::updateWithTargetRect(const Rect& targetRect) {
  targetRect_ = targetRect;
  if (visibleItemViews_.empty()) return;
  updatePopupMenuFrameAndArrowPosition();
  updatePopupMenuImage();
}

void TCPopupMenu::showPreviousPage() {
  if (page_ > 0) showPage(page_ - 1);
}

void TCPopupMenu::showNextPage() {
  // Adding to the page index instead of subtracting from the size keeps the unsigned comparison
  // right when there are no pages at all.
  if (page_ + 1 < groupedItemViews_.size()) showPage(page_ + 1);
}

// The order matters: layout needs the page's views, the menu's frame is taken from the last view's
// frame, and painting needs both that frame and the arrow point.
void TCPopupMenu::showPage(unsigned page) {
  if (page >= groupedItemViews_.size()) return;
  page_ = page;
  updateVisibleItemViewsWithPage(page);
  layoutVisibleItemViews();
  updatePopupMenuFrameAndArrowPosition();
  updatePopupMenuImage();
}

// Clears what an earlier layout left on the view, so that it is measured and painted afresh.
void TCPopupMenu::resetItemViewState(TCPopupMenuItemView& view) {
  view.button()->setContentEdgeInsets({});
  view.setImage(nullptr);
  view.setHighlightedImage(nullptr);
}

void TCPopupMenu::groupItemViewsWithMaximumWidth(double limit) {
  const double p = TCPopupMenuPagenatorView::pagenatorWidth;
  const double side = isSide() ? arrowSize_ : 0;
  std::vector<std::vector<std::shared_ptr<TCPopupMenuItemView>>> pages;
  std::vector<std::shared_ptr<TCPopupMenuItemView>> current;
  // For a page, this is the width used so far, beginning with the arrow's own strip when the arrow
  // is at the side.
  double running = side;
  // The division needs at least one entry, which showInViewTargetRectAnimated makes sure of before
  // it gets here.
  const Size proposed{targetRect_.size.width / static_cast<double>(itemViews_.size()), 44};
  for (const auto& v : itemViews_) {
    resetItemViewState(*v);
    const double w = v->sizeThatFits(proposed).width;
    // Room for an arrow to the next page is set aside every time, even for the last entry. With a
    // limit of 300, a paging arrow of 30 and three entries of 100, the second gives 230 and stays,
    // and the third gives 330 and opens a new page. An entry wider than the limit still gets a
    // page of its own, as an empty page is never closed.
    if (!current.empty() && p + running + w > limit) {
      pages.push_back(std::move(current));
      // A vector that was moved from has unspecified contents, so it is emptied explicitly before
      // reuse.
      current.clear();
      // Every page after the first also carries an arrow back, so its width is counted from the
      // start.
      running = p + side;
    }
    current.push_back(v);
    running += w;
  }
  if (!current.empty()) pages.push_back(std::move(current));
  groupedItemViews_ = std::move(pages);
}

void TCPopupMenu::updateVisibleItemViewsWithPage(unsigned page) {
  for (const auto& v : visibleItemViews_) v->removeFromSuperview();
  const size_t n = groupedItemViews_.size();
  std::vector<std::shared_ptr<TCPopupMenuItemView>> shown;
  auto self = std::static_pointer_cast<TCPopupMenu>(shared_from_this());
  // Of three pages, the first gets only the right arrow, the second both and the third only the
  // left; a single page gets none. The arrows are made anew for each page.
  if (page > 0 && n >= 2) {
    auto left = makePagenatorView(TCPopupMenuPagenatorView::kLeft);
    left->setPopupMenu(self);
    shown.push_back(left);
  }
  // The index is not checked here; showPage has already refused any page beyond the last, which
  // also means there is at least one.
  for (const auto& v : groupedItemViews_[page]) shown.push_back(v);
  if (page != n - 1 && n >= 2) {
    auto right = makePagenatorView(TCPopupMenuPagenatorView::kRight);
    right->setPopupMenu(self);
    shown.push_back(right);
  }
  for (const auto& v : shown) addSubview(v);
  visibleItemViews_ = std::move(shown);
}

void TCPopupMenu::layoutVisibleItemViews() {
  const unsigned d = actualArrorDirection_;
  const double a = arrowSize_;
  // A row takes in the arrow's strip when the arrow is above, or below a bar: height 44 and arrow
  // 10 give 54. With a down arrow under stacked rows the strip is not part of the rows.
  const double rowHeight = height_ + ((d == kUp || (d == kDown && isBar())) ? a : 0);
  double widest = 0;
  for (const auto& v : visibleItemViews_) widest = std::max(widest, v->sizeThatFits({0, 0}).width);
  const size_t n = visibleItemViews_.size();
  // In a bar every segment, paging arrows included, gets an equal share of the target's width by
  // the count of all entries, not just those on this page: 320 points and 4 entries give 80 each.
  const double itemWidth = targetRect_.size.width / static_cast<double>(items_.size());
  double x = 0;
  double listWidth = widest;
  for (size_t j = 0; j < n; ++j) {
    auto& v = *visibleItemViews_[j];
    resetItemViewState(v);
    // The segment that includes the arrow's strip insets its content by that much, so title and
    // icon centre on the bubble's body and not on body and arrow together.
    platform::EdgeInsets insets;
    if (j == 0 && d == kLeft) {
      insets.left = a;
    } else if (j == n - 1 && d == kRight) {
      insets.right = a;
    } else if (d == kDown && isBar()) {
      insets.bottom = a;
    } else if (d == kUp) {
      insets.top = a;
    }
    v.button()->setContentEdgeInsets(insets);
    if (isBar()) {
      double width = itemWidth;
      if (j == 0 && d == kLeft) width += a;
      if (j == n - 1 && d == kRight) width += a;
      v.setFrame(Rect(x, 0, width, rowHeight));
      x += width;
    } else {
      if (j == 0 && d == kLeft) listWidth += a;  // and it stays wider for the rows below
      double width = listWidth;
      if (j == n - 1 && d == kRight) width += a;
      v.setFrame(Rect(0, static_cast<double>(j) * rowHeight, width, rowHeight));
    }
    // Lays the button out at once, so it has its new size before the backgrounds are set.
    v.layoutIfNeeded();
  }
}

void TCPopupMenu::updatePopupMenuFrameAndArrowPosition() {
  auto host = view_.lock();
  if (visibleItemViews_.empty()) return;
  const Rect hostFrame = host ? host->frame() : Rect();
  const double vw = hostFrame.width(), vh = hostFrame.height();
  const Rect last = visibleItemViews_.back()->frame();
  // A bar is as wide as the screen whatever its segments add up to, while stacked rows give the
  // menu their own width.
  const double mw = isBar() ? platform::Screen::mainScreen().bounds().width() : last.maxX();
  double mh = last.maxY();
  // Two or more stacked rows get an extra strip below the last one, where a down arrow is drawn.
  if (!isBar() && visibleItemViews_.size() >= 2) mh += arrowSize_;
  setHeight(mh);

  const Rect& t = targetRect_;
  const double r = cornerRadius_, m = margin_;
  // Keeps the arrow's tip at least a corner radius away from each end of the edge. The lower bound
  // is applied last and wins if the menu is too small for both.
  auto clamp = [](double v, double lo, double hi) { return std::max(lo, std::min(hi, v)); };
  double x = 0, y = 0;
  Point tip;
  double w = mw, h = mh;
  switch (actualArrorDirection_) {
    case kUp:
    case kDown:
      // Centred on the target, then pushed back inside the host. A target at x 280 and 40 wide
      // with a menu of 120 gives 240; in a host of 320 with a right inset of 10 that becomes 190,
      // and the tip moves to 110 within the menu to stay on the target's middle.
      x = t.origin.x + (t.size.width - mw) / 2;
      if (x + mw > vw - insets_.right) x = vw - insets_.right - mw;
      // Checked after the right side, so a menu too wide for the host lines up with the left inset
      // and runs over on the right.
      if (x < insets_.left) x = insets_.left;
      if (actualArrorDirection_ == kUp) {
        y = t.origin.y + t.size.height + m;
        tip = {clamp(t.origin.x + t.size.width / 2 - x, r, mw - r), 0};
      } else {
        y = t.origin.y - (mh + m);
        tip = {clamp(t.origin.x + t.size.width / 2 - x, r, mw - r), mh};
      }
      break;
    case kLeft:
    case kRight:
      y = t.origin.y + (t.size.height - mh) / 2;
      if (y + mh > vh - insets_.bottom) y = vh - insets_.bottom - mh;
      // As with the left inset above, the top one wins when the menu is too tall.
      if (y < insets_.top) y = insets_.top;
      if (actualArrorDirection_ == kLeft) {
        x = t.origin.x + t.size.width + m;
        tip = {0, clamp(t.origin.y + t.size.height / 2 - y, r, mh - r)};
      } else {
        x = t.origin.x - (mw + m);
        tip = {mw, clamp(t.origin.y + t.size.height / 2 - y, r, mh - r)};
      }
      break;
    default:
      w = h = 0;
      break;
  }
  // The tip is in the menu's own coordinates. A positive arrowPointX_ replaces the computed x as
  // given, without the clamping; zero or less keeps the computed one.
  arrowPoint_ = arrowPointX_ > 0 ? Point{arrowPointX_, std::round(tip.y)} : Point{std::round(tip.x), std::round(tip.y)};
  setFrame(Rect(std::round(x), std::round(y), w, h));
}

// Leaves the source operator set on the context, so each caller wraps this in a save and restore.
void TCPopupMenu::fill(cairo_t* cr, bool highlighted) const {
  // Segments of stacked rows overlap; painting the colour itself (not over what is there)
  // keeps the whole bubble one shade.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  setSource(cr, highlighted ? highlightedColor_ : color_);
  cairo_fill(cr);
}

Rect TCPopupMenu::arrowRect(Point tip, double s, unsigned direction) const {
  const double r = cornerRadius_, fw = frame().width();
  // The arrow's base is 2s - 1 wide and is kept off the rounded corners. With s 9, radius 5 and a
  // menu 120 wide, a tip at 60 gives x 52, while a tip at 110 would give 102 and is held at 98.
  const double x = std::min(std::max(r, tip.x - s + 1), fw - r - (2 * s - 1));
  switch (direction) {
    case kUp:
      return Rect(x, 0, 2 * s - 1, s);
    case kDown:
      return Rect(x, tip.y - s, 2 * s - 1, s);
    case kLeft:
      return Rect(0, tip.y - s + 1, s, 2 * s - 1);
    case kRight:
      return Rect(tip.x - s, tip.y - s + 1, s, 2 * s - 1);
    default:
      return Rect();
  }
}

void TCPopupMenu::paintArrow(cairo_t* cr, bool highlighted, bool withSeparators) const {
  const unsigned d = actualArrorDirection_;
  const Rect rect = arrowRect(arrowPoint_, arrowSize_, d);
  cairo_save(cr);
  menuArrowPath(cr, rect, d);
  fill(cr, highlighted);
  cairo_restore(cr);
  // Only an arrow above or below crosses the lines between entries. The gaps are cut through it as
  // well, so that it does not bridge them.
  if (!withSeparators || (d != kUp && d != kDown)) return;
  for (const auto& v : visibleItemViews_) {
    const Rect f = v->frame();
    if (isBar()) {
      clearRect(cr, Rect(f.maxX() - 1, rect.origin.y, 0.1, rect.size.height));
    } else {
      clearRect(cr, Rect(f.origin.x, f.maxY() - 1, f.maxX(), 0.1));
    }
  }
}

platform::Image TCPopupMenu::popupMenuImageWithHighlighted(bool hl) const {
  return paintImage(bounds().size, [&](cairo_t* cr) {
    const unsigned d = actualArrorDirection_;
    // With an up arrow the bubble starts below the arrow's strip, so every segment is painted from
    // that offset.
    const double a = arrowSize_, r = cornerRadius_, y0 = d == kUp ? a : 0, hh = height_;
    auto head = [&](const Rect& rect) {
      cairo_save(cr);
      headPath(cr, rect, r);
      fill(cr, hl);
      cairo_restore(cr);
    };
    auto tail = [&](const Rect& rect) {
      cairo_save(cr);
      tailPath(cr, rect, r);
      fill(cr, hl);
      cairo_restore(cr);
    };
    auto body = [&](const Rect& rect, bool last) {
      cairo_save(cr);
      bodyPath(cr, rect);
      fill(cr, hl);
      cairo_restore(cr);
      // The gap lies one point inside the segment's right edge. The last segment has none, because
      // the rounded end continues it.
      if (!last) clearRect(cr, Rect(rect.maxX() - 1, rect.origin.y, 0.1, rect.size.height));
    };
    const size_t n = visibleItemViews_.size();
    for (size_t i = 0; i < n; ++i) {
      const Rect f = visibleItemViews_[i]->frame();
      const double x = f.origin.x, w = f.size.width;
      if (n == 1) {
        if (d == kLeft) {
          // The only view carries both rounded ends. For width 100, arrow 10 and radius 5, the
          // head covers 10 to 15, the body 15 to 95 and the tail 95 to 100, leaving the first 10
          // points to the arrow.
          head(Rect(a, y0, r, hh));
          body(Rect(a + r, y0, w - a - 2 * r, hh), true);
          tail(Rect(w - r, y0, r, hh));
        } else if (d == kRight) {
          head(Rect(0, y0, r, hh));
          body(Rect(r, y0, w - a - 2 * r, hh), true);
          tail(Rect(w - a - r, y0, r, hh));
        } else {
          // The height includes the arrow's strip here, so it is taken off again: 54 with an arrow
          // of 10 leaves a bubble 44 deep.
          head(Rect(0, y0, r, hh - a));
          body(Rect(r, y0, w - 2 * r, hh - a), true);
          tail(Rect(w - r, y0, r, hh - a));
        }
      } else if (i == 0) {
        if (d == kLeft) {
          head(Rect(a, y0, r, hh));
          body(Rect(a + r, y0, w - a - r, hh), false);
        } else {
          head(Rect(0, y0, r, hh));
          body(Rect(r, y0, w - r, hh), false);
        }
      } else if (i + 1 < n) {
        body(Rect(x, y0, w, hh), false);
      } else if (d == kRight) {
        // The last segment was made wider by the arrow's strip, which stays free at its right end:
        // width 110, arrow 10 and radius 5 give a body of 95, a tail of 5 and 10 points for the
        // arrow.
        body(Rect(x, y0, w - r - a, hh), true);
        tail(Rect(x + w - r - a, y0, r, hh));
      } else {
        body(Rect(x, y0, w - r, hh), true);
        tail(Rect(x + w - r, y0, r, hh));
      }
    }
    paintArrow(cr, hl, true);
  });
}

platform::Image TCPopupMenu::cropImageFromImageInRect(const platform::Image& image, const Rect& rect) {
  return platform::image_ops::crop(image, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
}

void TCPopupMenu::updatePopupMenuImage() {
  // Both pictures show the entire bubble and are cut by the same frames, so neighbouring slices
  // join without a seam and a press recolours only the slice under the finger, with whatever part
  // of the arrow lies in it.
  const platform::Image normal = popupMenuImageWithHighlighted(false);
  const platform::Image pressed = popupMenuImageWithHighlighted(true);
  for (const auto& v : visibleItemViews_) {
    const Rect f = v->frame();
    v->setImage(std::make_shared<platform::Image>(cropImageFromImageInRect(normal, f)));
    v->setHighlightedImage(std::make_shared<platform::Image>(cropImageFromImageInRect(pressed, f)));
  }
  // The arrow picture of the previous page or position has to go first, or it would stay visible
  // beside the new one.
  if (arrowImageView_) {
    arrowImageView_->removeFromSuperview();
    arrowImageView_.reset();
  }
  // Stacked rows do not reach down to an arrow under them: it gets a picture of its own.
  if (!isBar() && actualArrorDirection_ == kDown && visibleItemViews_.size() >= 2) {
    auto arrow = paintImage(bounds().size, [&](cairo_t* cr) {
      cairo_save(cr);
      menuArrowPath(cr, arrowRect(arrowPoint_, arrowSize_, kDown), kDown);
      setSource(cr, color_);
      cairo_fill(cr);
      cairo_restore(cr);
    });
    // As large as the menu and transparent except for the arrow, it lies beneath the rows at index
    // 0. It has no pressed version, so this arrow keeps the normal colour while a row is held
    // down.
    arrowImageView_ = std::make_shared<platform::ImageView>(bounds());
    arrowImageView_->setImage(std::make_shared<platform::Image>(std::move(arrow)));
    insertSubviewAtIndex(arrowImageView_, 0);
  }
}
