/*
 * Scrolls by moving the bounds origin. Pan events reach onPan, which turns the finger's
 * translation into an offset, and setContentOffset stores it and tells the delegate and then the
 * observers. Offsets may leave the resting range during a bouncing drag; the end of the drag
 * clamps them back. Settling and animated scrolling both set the final offset at once, and the
 * matching end callbacks follow.
 */
#include "platform/ui/scroll_view.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/animation.h"
#include "platform/ui/control.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/window.h"

namespace platform {

ScrollView::ScrollView() {
  setClipsToBounds(true);
  // The recognizer lives as long as this view and is fed only while attached to it.
  pan_ = std::make_shared<PanGestureRecognizer>([this](GestureRecognizer&) { onPan(); });
  addGestureRecognizer(pan_);
  // A drag that starts on content the scroll view may not take from stays with it.
  pan_->setShouldBeginCheck([this](GestureRecognizer&) {
    Window* w = window();
    View* touched = w ? w->touchedView() : nullptr;
    // Touches on the scroll view itself or outside its subtree do not block the pan; the cancel
    // rules apply to touched descendants.
    if (!touched || touched == this || !touched->isDescendantOfView(this)) return true;
    return canCancel_ && touchesShouldCancelInContentView(touched);
  });
}

ScrollView::ScrollView(const Rect& frame) : ScrollView() { setFrame(frame); }

Point ScrollView::maximumContentOffset() const {
  // Never below the minimum, which std::clamp needs. Content 300 high in a 667 high view with a
  // top inset of 54 gives max(-54, -367) = -54, so it has a single resting place.
  return {std::max(-inset_.left, contentSize_.width + inset_.right - bounds().size.width),
          std::max(-inset_.top, contentSize_.height + inset_.bottom - bounds().size.height)};
}

Point ScrollView::clamp(Point p) const {
  Point lo = minimumContentOffset(), hi = maximumContentOffset();
  return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

void ScrollView::setContentOffset(Point p) {
  Rect b = bounds();
  // An unchanged offset sends no notification. The value is not clamped here, which lets drags and
  // refresh headers go past the ends.
  if (b.origin == p) return;
  b.origin = p;
  setBounds(b);
  contentOffsetDidChange();
  notify([this](ScrollViewDelegate& d) { d.scrollViewDidScroll(*this); });
}

void ScrollView::addScrollObserver(std::weak_ptr<ScrollViewDelegate> o) { observers_.push_back(std::move(o)); }

void ScrollView::removeScrollObserver(const ScrollViewDelegate* o) {
  std::erase_if(observers_, [o](const std::weak_ptr<ScrollViewDelegate>& w) {
    auto s = w.lock();
    return !s || s.get() == o;
  });
}

void ScrollView::notify(const std::function<void(ScrollViewDelegate&)>& call) {
  if (auto d = scrollDelegate()) call(*d);
  std::erase_if(observers_, [](const std::weak_ptr<ScrollViewDelegate>& w) { return w.expired(); });
  // Strong references keep the observers alive during the calls, and the separate list lets a
  // callback add or remove observers without upsetting the loop.
  std::vector<std::shared_ptr<ScrollViewDelegate>> live;
  for (const auto& w : observers_) {
    if (auto o = w.lock()) live.push_back(std::move(o));
  }
  for (const auto& o : live) call(*o);
}

void ScrollView::setContentOffsetAnimated(Point p, bool animated) {
  setContentOffset(p);
  if (!animated) return;
  std::weak_ptr<View> weak = weak_from_this();
  // The callback holds the view weakly, so a pending transition does not keep it alive.
  finishTransition(true, "scroll", 0.3, [weak] {
    auto self = std::static_pointer_cast<ScrollView>(weak.lock());
    if (!self) return;
    if (auto d = self->scrollDelegate()) d->scrollViewDidEndScrollingAnimation(*self);
  });
}

void ScrollView::scrollRectToVisible(const Rect& r, bool animated) {
  Point o = contentOffset();
  Size s = bounds().size;
  // Moves just far enough: at offset 0 in a 600 high view, a rect from 700 to 750 gives 150.
  if (r.minY() < o.y) o.y = r.minY();
  else if (r.maxY() > o.y + s.height) o.y = r.maxY() - s.height;
  if (r.minX() < o.x) o.x = r.minX();
  else if (r.maxX() > o.x + s.width) o.x = r.maxX() - s.width;
  setContentOffsetAnimated(clamp(o), animated);
}

void ScrollView::setScrollEnabled(bool e) {
  scrollEnabled_ = e;
  pan_->setEnabled(e);
}

void ScrollView::setCanCancelContentTouches(bool c) {
  canCancel_ = c;
  pan_->setCancelsTouchesInView(c);
}

bool ScrollView::touchesShouldCancelInContentView(const View* view) const {
  return dynamic_cast<const Control*>(view) == nullptr;
}

void ScrollView::setZoomScale(double z) {
  // The upper bound is raised to the minimum if the two limits are set the wrong way round, as
  // std::clamp needs ordered bounds.
  zoom_ = std::clamp(z, minZoom_, std::max(minZoom_, maxZoom_));
  if (auto d = scrollDelegate()) d->scrollViewDidZoom(*this);
}

void ScrollView::onPan() {
  // A delegate or observer may drop the last owner of this view during the callbacks.
  auto keep = shared_from_this();
  Point t = pan_->translationInView(this);
  switch (pan_->state()) {
    case GestureState::Began:
      dragging_ = true;
      dragStart_ = contentOffset();
      notify([this](ScrollViewDelegate& d) { d.scrollViewWillBeginDragging(*this); });
      [[fallthrough]];
    case GestureState::Changed: {
      // The translation counts from the start of the drag, so it is taken from the starting
      // offset: starting at 100, a finger 30 points lower gives 70.
      Point p{dragStart_.x - t.x, dragStart_.y - t.y};
      // Only axes with something to scroll move.
      if (contentSize_.width + inset_.left + inset_.right <= bounds().size.width) p.x = dragStart_.x;
      if (!alwaysBounceV_ && contentSize_.height + inset_.top + inset_.bottom <= bounds().size.height) {
        p.y = dragStart_.y;
      }
      setContentOffset(bounces_ ? p : clamp(p));
      break;
    }
    case GestureState::Ended:
    case GestureState::Cancelled: {
      // Cleared before the offset settles, because the refresh header reads isDragging in that
      // notification to recognise a release.
      dragging_ = false;
      Point p = clamp(contentOffset());
      if (paging_ && bounds().size.width > 0 && bounds().size.height > 0) {
        // In a 375 wide view an offset of 500 is 1.33 pages and snaps to 375. The second clamp
        // covers a last page narrower than the view.
        p.x = std::round(p.x / bounds().size.width) * bounds().size.width;
        p.y = std::round(p.y / bounds().size.height) * bounds().size.height;
        p = clamp(p);
      }
      // Compared before the offset is set, since afterwards the two would match and the end of
      // deceleration would go unreported without paging.
      bool decelerate = paging_ || p != contentOffset();
      setContentOffset(p);
      notify([this, decelerate](ScrollViewDelegate& d) { d.scrollViewDidEndDraggingWillDecelerate(*this, decelerate); });
      if (decelerate) notify([this](ScrollViewDelegate& d) { d.scrollViewDidEndDecelerating(*this); });
      break;
    }
    default: break;
  }
}

}  // namespace platform
