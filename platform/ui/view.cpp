/*
 * Keeps a tree of views and works out geometry, touches, constraints and layout over it. A
 * superview owns its children through subviews_, ordered back to front, while each child points
 * back with a plain superview_ pointer, so the two must change together. Insertions go through
 * insertSubviewAtIndex and removals through detachChild for that reason. Coordinate conversion,
 * hit testing and tint lookup all follow these links, and layout runs from a view down to its
 * descendants.
 */
#include "platform/ui/view.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace platform {

View::View() = default;

View::View(const Rect& frame) { setFrame(frame); }

View::~View() {
  // Children and recognizers may be held elsewhere and outlive this view, so their plain pointers
  // back to it are cleared.
  for (auto& v : subviews_) v->superview_ = nullptr;
  for (auto& g : gestures_) g->attachToView(nullptr);
}

// The frame is the box around the transformed bounds: a negative scale (a half turn or a
// flip) turns the view over in place and leaves the box where it was.
Rect View::frame() const {
  double w = bounds_.size.width * std::abs(transform_.sx);
  double h = bounds_.size.height * std::abs(transform_.sy);
  return Rect(center_.x + transform_.tx - w / 2, center_.y + transform_.ty - h / 2, w, h);
}

void View::setFrame(const Rect& f) {
  // The inverse of frame(): the requested size is divided by the scale. At a scale of 2, a frame
  // 100 wide gives bounds 50 wide, and frame() answers 100 again. A scale of 0 counts as 1 to
  // avoid dividing by zero.
  double sx = transform_.sx == 0 ? 1 : std::abs(transform_.sx);
  double sy = transform_.sy == 0 ? 1 : std::abs(transform_.sy);
  Size old = bounds_.size;
  bounds_.size = {f.size.width / sx, f.size.height / sy};
  center_ = {f.origin.x + f.size.width / 2 - transform_.tx, f.origin.y + f.size.height / 2 - transform_.ty};
  // Moving the view without resizing it leaves the layout valid.
  if (old != bounds_.size) needsLayout_ = true;
}

void View::setBounds(const Rect& b) {
  if (b.size != bounds_.size) needsLayout_ = true;
  bounds_ = b;
}

Color View::tintColor() const {
  if (hasTint_) return tint_;
  return superview_ ? superview_->tintColor() : Color::systemBlue();
}

// Point in this view -> point in the superview.
static Point toSuper(const View& v, Point p) {
  // Scales around the middle of the bounds and keeps the sign, so a flip mirrors the point. With
  // bounds 100 by 50 at the origin, center (60, 40) and scale 2, the point (0, 0) lands on (-40,
  // -10), the frame's origin.
  Rect b = v.bounds();
  Transform t = v.transform();
  return {v.center().x + t.sx * (p.x - b.midX()) + t.tx, v.center().y + t.sy * (p.y - b.midY()) + t.ty};
}

static Point fromSuper(const View& v, Point q) {
  Rect b = v.bounds();
  Transform t = v.transform();
  // A zero scale squeezes that axis flat and has no inverse, so the coordinate is simply 0.
  return {t.sx == 0 ? 0 : (q.x - v.center().x - t.tx) / t.sx + b.midX(),
          t.sy == 0 ? 0 : (q.y - v.center().y - t.ty) / t.sy + b.midY()};
}

Point View::convertPointToView(Point p, const View* other) const {
  // Up to the root, then down to `other` from the root.
  const View* v = this;
  // Stops at `other` when it is an ancestor, else at the root, whose own center and transform are
  // not applied. The point then goes down from the root, which makes sense only when both views
  // share that root.
  while (v && v != other) {
    if (!v->superview_) break;
    p = toSuper(*v, p);
    v = v->superview_;
  }
  if (v == other || !other) return p;
  return other->convertPointFromView(p, nullptr);
}

Point View::convertPointFromView(Point p, const View* other) const {
  if (other) p = other->convertPointToView(p, nullptr);
  std::vector<const View*> chain;
  // The chain is gathered from this view upwards and applied in reverse, because each step needs a
  // point already in the superview's coordinates. The root is left out.
  for (const View* v = this; v && v->superview_; v = v->superview_) chain.push_back(v);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = fromSuper(**it, p);
  return p;
}

Rect View::convertRectToView(const Rect& r, const View* other) const {
  // Two opposite corners are enough without rotation. A flip swaps them, hence the minimum and the
  // absolute difference.
  Point a = convertPointToView(r.origin, other);
  Point b = convertPointToView({r.origin.x + r.size.width, r.origin.y + r.size.height}, other);
  return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y));
}

std::shared_ptr<View> View::hitTest(Point p) {
  if (hidden_ || !userInteraction_ || alpha_ <= 0.01) return nullptr;
  if (!pointInside(p)) return nullptr;
  // Later subviews lie in front, so the search runs backwards. A child that sticks out of this
  // view gets no touches there, since this view's own bounds were tested first.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    std::shared_ptr<View> child = *it;
    if (auto hit = child->hitTest(fromSuper(*child, p))) return hit;
  }
  return shared_from_this();
}

bool View::isVisibleOnScreen() const {
  for (const View* v = this; v; v = v->superview_) {
    if (v->hidden_ || v->alpha_ <= 0.01) return false;
  }
  return true;
}

void View::detachChild(View* v) {
  // The hook runs while the child is still in the list and linked. The erase may drop the list's
  // last reference, so callers must hold their own until superview_ is cleared.
  willRemoveSubview(v);
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [v](const auto& s) { return s.get() == v; });
  if (it != subviews_.end()) subviews_.erase(it);
  v->superview_ = nullptr;
}

void View::insertSubviewAtIndex(const std::shared_ptr<View>& v, size_t index) {
  if (!v || v.get() == this || isDescendantOfView(v.get())) return;  // no cycles
  std::shared_ptr<View> keep = v;
  if (v->superview_) v->superview_->detachChild(v.get());
  // Clamped after detaching, which may have shortened this very list. Adding again one of 3
  // subviews passes index 4, finds 2 left and appends at 2, which brings it to the front.
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + static_cast<long>(index), v);
  v->superview_ = this;
  v->didMoveToSuperview();
  didAddSubview(v.get());
  needsLayout_ = true;
}

void View::addSubview(const std::shared_ptr<View>& v) { insertSubviewAtIndex(v, subviews_.size() + 1); }

// Answers the list's size when the view is not found, which callers treat as the end or as nothing
// to do.
static size_t indexOf(const std::vector<std::shared_ptr<View>>& list, const View* v) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].get() == v) return i;
  }
  return list.size();
}

void View::insertSubviewBelowSubview(const std::shared_ptr<View>& v, const View* sibling) {
  // Detached before the sibling is looked up, so the index fits the shortened list. In A, B, C,
  // placing A below C gives index 1 and B, A, C; the old index 2 would have put A above C.
  if (v && v->superview_ == this) detachChild(v.get());
  insertSubviewAtIndex(v, indexOf(subviews_, sibling));
}

void View::insertSubviewAboveSubview(const std::shared_ptr<View>& v, const View* sibling) {
  if (v && v->superview_ == this) detachChild(v.get());
  size_t i = indexOf(subviews_, sibling);
  insertSubviewAtIndex(v, i == subviews_.size() ? i : i + 1);
}

void View::bringSubviewToFront(const View* v) {
  size_t i = indexOf(subviews_, v);
  if (i == subviews_.size()) return;
  auto keep = subviews_[i];
  subviews_.erase(subviews_.begin() + static_cast<long>(i));
  subviews_.push_back(keep);
}

void View::sendSubviewToBack(const View* v) {
  size_t i = indexOf(subviews_, v);
  if (i == subviews_.size()) return;
  auto keep = subviews_[i];
  subviews_.erase(subviews_.begin() + static_cast<long>(i));
  subviews_.insert(subviews_.begin(), keep);
}

void View::removeFromSuperview() {
  if (!superview_) return;
  auto keep = shared_from_this();  // the superview may hold the last reference
  // Focus anywhere in this subtree is given up while the view is still attached to its superview.
  if (isFirstResponder() || (currentFirstResponder() && dynamic_cast<View*>(currentFirstResponder()) &&
                             static_cast<View*>(currentFirstResponder())->isDescendantOfView(this))) {
    currentFirstResponder()->resignFirstResponder();
  }
  superview_->detachChild(this);
  // detachChild does not call this hook itself, so a move between superviews reports once, from
  // insertSubviewAtIndex, and a plain removal reports here.
  didMoveToSuperview();
}

bool View::isDescendantOfView(const View* v) const {
  for (const View* p = this; p; p = p->superview_) {
    if (p == v) return true;
  }
  return false;
}

std::shared_ptr<View> View::viewWithTag(int tag) {
  if (tag_ == tag) return shared_from_this();
  for (auto& s : subviews_) {
    if (auto hit = s->viewWithTag(tag)) return hit;
  }
  return nullptr;
}

Window* View::window() const { return superview_ ? superview_->window() : nullptr; }

ViewController* View::owningViewController() const { return controller_.lock().get(); }

Responder* View::nextResponder() const {
  if (auto c = controller_.lock()) return c.get();
  return superview_;
}

bool View::endEditing(bool force) {
  Responder* fr = currentFirstResponder();
  auto* v = dynamic_cast<View*>(fr);
  // Nothing to resign inside this view counts as success.
  if (!v || !v->isDescendantOfView(this)) return true;
  if (v->resignFirstResponder()) return true;
  if (!force) return false;
  // Forced: the responder loses the status even if it refuses.
  v->forceResignFirstResponder();
  return true;
}

Size View::sizeThatFits(Size) const { return bounds_.size; }

void View::sizeToFit() {
  Rect f = frame();
  Size s = sizeThatFits(bounds_.size);
  setFrame(Rect(f.origin, s));
}

void View::layoutIfNeeded() { layoutTree(true); }

// Solving covers the whole subtree, so children are normally laid out without solving again.
// Frames are recorded after solving and before layoutSubviews, so a difference means that this
// view placed the child by hand. If the number of subviews changed, all children are solved again.
void View::layoutTree(bool solve) {
  if (solve) solveConstraintsInTree(*this);
  std::vector<Rect> before;
  for (auto& c : subviews_) before.push_back(c->frame());
  layoutSubviews();
  needsLayout_ = false;
  auto children = subviews_;  // layoutSubviews may change the list
  for (size_t i = 0; i < children.size(); ++i) {
    // A subtree is solved again only when this view's own layout moved its root.
    bool moved = i >= before.size() || subviews_.size() != before.size() || children[i]->frame() != before[i];
    children[i]->layoutTree(moved);
  }
}

void View::addConstraint(const std::shared_ptr<LayoutConstraint>& c) {
  if (c) constraints_.push_back(c);
  needsLayout_ = true;
}

void View::removeConstraint(const LayoutConstraint* c) {
  std::erase_if(constraints_, [c](const auto& x) { return x.get() == c; });
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
  if (!g) return;
  // A recognizer belongs to one view at a time, so the former view lets go first. Adding it twice
  // to the same view keeps a single entry.
  if (View* old = g->view(); old && old != this) old->removeGestureRecognizer(g.get());
  if (std::find(gestures_.begin(), gestures_.end(), g) == gestures_.end()) gestures_.push_back(g);
  g->attachToView(this);
}

void View::removeGestureRecognizer(const GestureRecognizer* g) {
  auto it = std::find_if(gestures_.begin(), gestures_.end(), [g](const auto& x) { return x.get() == g; });
  if (it == gestures_.end()) return;
  (*it)->attachToView(nullptr);
  gestures_.erase(it);
}

void View::drawRect(cairo_t* cr, const Rect& rect) const {
  if (customDrawing_) customDrawing_(cr, rect);
}

}  // namespace platform
