/*
 * Draws a tab with cairo and keeps a label, an icon and a badge on top of the drawing. The
 * outline, the label's first frame and the gradient come from tabRect, which is computed from the
 * current bounds. The selected flag and the style are only read in drawRect, which also passes the
 * title's look on to the label, so a state change needs no more than a request to redraw. A
 * finished tap goes to the delegate, which decides what it means; the tab does not select itself.
 */
#include "app/shell/TCTabView.h"

#include <cairo.h>

#include "app/uikit/TCResourceImage.h"
#include "app/uikit/UIButtonTCButton.h"
#include "platform/ui/image_view.h"

namespace {
constexpr double kIconSide = 18;
constexpr double kIconCenterX = 22;
constexpr double kBadgeInsetFromRight = 20;
}  // namespace

// The label starts in the unselected look, matching selected_ = false. Its font is first set when
// the tab is drawn.
TCTabView::TCTabView(const platform::Rect& frame, const std::string& title) : platform::View(frame) {
  setUserInteractionEnabled(true);
  setOpaque(false);
  setBackgroundColor(platform::Color::clear());
  style_ = TCTabStyle::defaultStyle();

  const platform::Rect r = tabRect();
  titleLabel_ = std::make_shared<platform::Label>(r);
  titleLabel_->setText(title);
  titleLabel_->setTextAlignment(platform::TextAlignment::Center);
  titleLabel_->setLineBreakMode(platform::LineBreakMode::TruncateTail);
  titleLabel_->setBackgroundColor(platform::Color::clear());
  titleLabel_->setTextColor(style_->unselectedTitleTextColor());
  titleLabel_->setShadowColor(style_->unselectedTitleShadowColor());
  titleLabel_->setShadowOffset(style_->unselectedTitleShadowOffset());
  addSubview(titleLabel_);

  iconView_ = std::make_shared<platform::ImageView>(TCResourceImage::imageNamed("meeting"));
  iconView_->setFrame({0, 0, kIconSide, kIconSide});
  // The icon and the badge are children of the label, so their centres are in the label's own
  // coordinates and need no offset for the place of tabRect.
  iconView_->setCenter({kIconCenterX, r.height() / 2});
  titleLabel_->addSubview(iconView_);

  badgeValueBtn_ = UIButtonTCButton::badgeValueBtn();
  badgeValueBtn_->setCenter({r.width() - kBadgeInsetFromRight, r.height() / 2});
  titleLabel_->addSubview(badgeValueBtn_);
  setNum(0);

  // The label under the tab takes no touches, so the tab itself gets the tap.
  auto tap = std::make_shared<platform::TapGestureRecognizer>([this](platform::GestureRecognizer& g) { onTap(g); });
  addGestureRecognizer(tap);
}

void TCTabView::setSelected(bool selected) {
  selected_ = selected;
  setNeedsDisplay();
}

void TCTabView::setNum(long num) { UIButtonTCButton::showBadgeValue(*badgeValueBtn_, std::to_string(num)); }

void TCTabView::onTap(platform::GestureRecognizer& tap) {
  if (tap.state() != platform::GestureState::Ended) return;
  // The lock keeps the delegate alive during the call; if it is already gone the tap is dropped.
  if (auto d = delegate_.lock()) d->didTapTabView(*this);
}

double TCTabView::sectionWidth() const { return bounds().width() * 0.125; }

// The unit of the outline: a shoulder is 18 units wide and the full height is 20 units.
platform::Size TCTabView::gridSize() const { return {sectionWidth() / 18, bounds().height() / 20}; }

// The lower 17 of the 20 height units, which leaves room above for the shadow. With a height of 40
// a unit is 2, so the rectangle starts at 40 - 34 + 0.5 = 6.5 and is 34 high.
platform::Rect TCTabView::tabRect() const {
  const platform::Rect b = bounds();
  const double gy = gridSize().height;
  return {0, b.height() - 17 * gy + 0.5, b.width() - 0.5, 17 * gy};
}

// Runs from bottom left over the top to bottom right and is not closed here. For a frame of 144 by
// 40 the shoulder is 18 wide: the curve climbs from (0.5, 40) to (18, 7), the top runs to (125,
// 7), and the second curve falls to (143, 40).
platform::Path TCTabView::makeTabPath() const {
  const platform::Rect r = tabRect();
  const double s = sectionWidth();
  const platform::Size g = gridSize();
  const double bottom = r.maxY() - 0.5, top = r.minY() + 0.5, left = r.minX() + 0.5, right = r.maxX() - 0.5;
  platform::Path path;
  path.moveTo({left, bottom});
  path.curveTo({s, top}, {4 * g.width, bottom - g.height}, {s - 12 * g.width, top});
  path.lineTo({right - s, top});
  path.curveTo({right, bottom}, {right - s + 12 * g.width, top}, {right - 4 * g.width, bottom - g.height});
  return path;
}

void TCTabView::layoutSubviews() {
  platform::View::layoutSubviews();
  // The title keeps its height and place and follows the tab's width.
  platform::Rect f = titleLabel_->frame();
  f.size.width = tabRect().width();
  titleLabel_->setFrame(f);
}

void TCTabView::drawRect(cairo_t* cr, const platform::Rect& rect) const {
  platform::View::drawRect(cr, rect);
  const platform::Path path = makeTabPath();
  const platform::Rect r = tabRect();
  const platform::Color tab = selected_ ? style_->selectedTabColor() : style_->unselectedTabColor();

  // The fill with its shadow cast one point upwards; cairo has no shadows, so the shadow
  // is the outline filled in a faint black beneath, widened by the blur radius.
  cairo_save(cr);
  cairo_translate(cr, 0, -1);
  path.apply(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
  // A stroke lies half on each side of the outline, so twice the radius is needed to widen the
  // shadow by one radius outwards.
  cairo_set_line_width(cr, style_->shadowRadius() * 2);
  // The preserving form keeps the path for the fill that follows; cairo_fill then consumes it,
  // which is why each later pass applies the path again.
  cairo_stroke_preserve(cr);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_save(cr);
  path.apply(cr);
  cairo_set_source_rgba(cr, tab.r, tab.g, tab.b, tab.a);
  cairo_fill(cr);
  cairo_restore(cr);

  cairo_save(cr);
  path.apply(cr);
  // The clip keeps cairo_paint inside the outline, and the restore at the end of this block lifts
  // it again.
  cairo_clip(cr);
  cairo_pattern_t* gradient = cairo_pattern_create_linear(r.midX(), r.minY(), r.midX(), r.maxY());
  cairo_pattern_add_color_stop_rgba(gradient, 0.0, 1, 1, 1, 1);
  // Past its last stop a cairo gradient continues with that stop's colour, so the lower 60 percent
  // is plain tab colour and only the top fades from white.
  cairo_pattern_add_color_stop_rgba(gradient, 0.4, tab.r, tab.g, tab.b, tab.a);
  cairo_set_source(cr, gradient);
  cairo_paint(cr);
  // The context holds its own reference to the pattern, so this gives up only the one made here.
  cairo_pattern_destroy(gradient);
  cairo_restore(cr);

  configureTitleLabel();
}

// Can be const because it changes the label behind the pointer, not the tab's own members.
void TCTabView::configureTitleLabel() const {
  if (selected_) {
    titleLabel_->setTextColor(style_->selectedTitleTextColor());
    titleLabel_->setShadowColor(style_->selectedTitleShadowColor());
    titleLabel_->setShadowOffset(style_->selectedTitleShadowOffset());
    titleLabel_->setFont(style_->selectedTitleFont());
  } else {
    titleLabel_->setTextColor(style_->unselectedTitleTextColor());
    titleLabel_->setShadowColor(style_->unselectedTitleShadowColor());
    titleLabel_->setShadowOffset(style_->unselectedTitleShadowOffset());
    titleLabel_->setFont(style_->unselectedTitleFont());
  }
}
