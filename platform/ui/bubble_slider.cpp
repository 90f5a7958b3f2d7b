/*
 * Adds a text bubble to a slider and sorts touches into thumb drags and taps. touchesBegan()
 * decides whether the thumb was caught and records the start; the later touch methods act on that
 * through dragging_ and moved_. refreshBubble() rewrites and repositions the bubble whenever the
 * value or layout may have changed. After a drag a timer, held in linger_, starts the fade-out,
 * and both showing and hiding cancel it first.
 */
#include "platform/ui/bubble_slider.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/ui/animation.h"
#include "platform/ui/label.h"

namespace platform {

namespace {

constexpr double kBubbleHeight = 26;
constexpr double kBubblePadding = 8;
constexpr double kBubbleGap = 4;

}  // namespace

BubbleSlider::BubbleSlider() { setUp(); }

BubbleSlider::BubbleSlider(const Rect& frame) : Slider(frame) { setUp(); }

BubbleSlider::~BubbleSlider() {
  // The pending timer's callback holds a raw pointer to this slider.
  cancelLinger();
}

// Runs after the member initialisers, so the bubble starts with the default colours and radius;
// the setters later update field and label together.
void BubbleSlider::setUp() {
  bubble_ = std::make_shared<Label>();
  bubble_->setFont(Font::boldSystemFontOfSize(14));
  bubble_->setTextAlignment(TextAlignment::Center);
  bubble_->setTextColor(textColor_);
  bubble_->setBackgroundColor(bubbleColor_);
  bubble_->layer().cornerRadius = cornerRadius_;
  bubble_->setClipsToBounds(true);
  // The bubble never takes a touch meant for what lies under it.
  bubble_->setUserInteractionEnabled(false);
  bubble_->setHidden(true);
  // Alpha starts at 0 as well as hidden, so that the first animated show has something to fade
  // from.
  bubble_->setAlpha(0);
  addSubview(bubble_);
}

void BubbleSlider::setTextSource(TextSource source) {
  source_ = std::move(source);
  // A hidden bubble can wait, since showing it refreshes it first.
  if (isPopUpViewShown()) refreshBubble();
}

void BubbleSlider::setPopUpViewColor(Color c) {
  bubbleColor_ = c;
  bubble_->setBackgroundColor(c);
}

void BubbleSlider::setTextColor(Color c) {
  textColor_ = c;
  bubble_->setTextColor(c);
}

void BubbleSlider::setPopUpViewCornerRadius(double r) {
  cornerRadius_ = r;
  bubble_->layer().cornerRadius = r;
}

std::string BubbleSlider::popUpText() const { return bubble_->text(); }

bool BubbleSlider::isPopUpViewShown() const { return !bubble_->isHidden() && bubble_->alpha() > 0; }

void BubbleSlider::refreshBubble() {
  std::string text;
  if (source_) {
    text = source_(*this, static_cast<float>(value()));
  } else {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", value());
    text = buf;
  }
  bubble_->setText(text);
  const Size fits = bubble_->sizeThatFits({0, 0});
  // Never narrower than it is high: a text 5 wide needs 21 and gets 26, one 30 wide gets 46. With
  // the thumb at x 100 the latter is framed at x 77, y -30, ending 4 above the slider.
  const double width = std::max(kBubbleHeight, fits.width + 2 * kBubblePadding);
  bubble_->setFrame(Rect(thumbCenter().x - width / 2, -kBubbleHeight - kBubbleGap, width, kBubbleHeight));
}

void BubbleSlider::showPopUpViewAnimated(bool animated) {
  // Otherwise a thumb caught again within the linger time would lose its bubble to the previous
  // drag's timer.
  cancelLinger();
  refreshBubble();
  bubble_->setHidden(false);
  if (animated) {
    animateWithDuration(kBubbleFade, [this] { bubble_->setAlpha(1); });
  } else {
    bubble_->setAlpha(1);
  }
}

void BubbleSlider::hidePopUpViewAnimated(bool animated) {
  cancelLinger();
  if (!animated) {
    bubble_->setAlpha(0);
    bubble_->setHidden(true);
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  // Hiding waits for the completion, as a view hidden at once would show no fade.
  animateWithDuration(kBubbleFade, [this] { bubble_->setAlpha(0); }, [this, alive](bool) {
    // A show that came during the fade wins.
    if (!alive.expired() && bubble_->alpha() == 0) bubble_->setHidden(true);
  });
}

void BubbleSlider::cancelLinger() {
  // Zero means that no timer is pending.
  if (!linger_) return;
  ui_clock::cancel(linger_);
  linger_ = 0;
}

bool BubbleSlider::onThumb(Point p) const {
  const Point c = thumbCenter();
  // Only the horizontal distance counts, so a finger above or below the thumb's centre still
  // catches it.
  return std::fabs(p.x - c.x) <= kThumbSize / 2;
}

// The track's ends lie half a thumb inside the bounds; a finger reaches them from a little
// beyond, so that the very end can be tapped.
bool BubbleSlider::pointInside(Point p) const {
  const Rect b = bounds();
  return p.x >= b.minX() - kThumbSize / 2 && p.x <= b.maxX() + kThumbSize / 2 && p.y >= b.minY() && p.y < b.maxY();
}

void BubbleSlider::layoutSubviews() {
  Slider::layoutSubviews();
  // Follows the base layout because the bubble is placed from the thumb's position.
  if (isPopUpViewShown()) refreshBubble();
}

void BubbleSlider::touchesBegan(const Touch& t) {
  start_ = t.locationInView(this);
  moved_ = false;
  dragging_ = onThumb(start_);
  // The start is already recorded, so a touch beside the thumb can still end as a tap.
  if (!dragging_) return;
  Control::touchesBegan(t);
  showPopUpViewAnimated(true);
}

void BubbleSlider::touchesMoved(const Touch& t) {
  const Point p = t.locationInView(this);
  // Stays set for the rest of the touch, so coming back to the start does not make it a tap again.
  // An offset of (6, 8) is exactly 10 and still within the slack.
  if (std::hypot(p.x - start_.x, p.y - start_.y) > kTapSlack) moved_ = true;
  if (!dragging_) return;
  track(t, false);
  refreshBubble();
}

void BubbleSlider::touchesEnded(const Touch& t) {
  if (!moved_ && tap_) {
    Point p = t.locationInView(this);
    // pointInside() accepts touches half a thumb beyond either end; a tap at x -5 is reported as
    // 0.
    p.x = std::clamp(p.x, 0.0, bounds().size.width);
    tap_(*this, p);
  }
  if (!dragging_) return;
  dragging_ = false;
  const Point end = t.locationInView(this);
  // A thumb pressed and lifted at the very same point is not tracked to the finger's position.
  if (end.x != start_.x || end.y != start_.y) track(t, true);
  Control::touchesEnded(t);
  refreshBubble();
  cancelLinger();
  std::weak_ptr<bool> alive = alive_;
  linger_ = ui_clock::after(kBubbleLinger, [this, alive] {
    if (alive.expired()) return;
    // The timer has fired, so its id is cleared before hiding would try to cancel it.
    linger_ = 0;
    hidePopUpViewAnimated(true);
  });
}

void BubbleSlider::touchesCancelled(const Touch& t) {
  if (!dragging_) return;
  dragging_ = false;
  Control::touchesCancelled(t);
  hidePopUpViewAnimated(true);
}

}  // namespace platform
