/*
 * Turns streams of touches into tap, long press and pan gestures. The base class stores the latest
 * touch location and the state, and each subclass decides from distance, tap count or time when to
 * call setState, which asks for permission and runs the actions. Subclass handlers call the base
 * handler before they judge a move, so actions already see the new location. A reset has to come
 * between touch sequences, since tap and pan leave Possible only once per sequence.
 */
#include "platform/ui/gesture_recognizer.h"

#include <cmath>

#include "platform/ui/animation.h"
#include "platform/ui/view.h"

namespace platform {
namespace {
// Movement beyond which a tap fails and a pan begins, in points.
constexpr double kSlop = 10;
double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
}  // namespace

GestureRecognizer::GestureRecognizer(Action action) {
  if (action) actions_.push_back(std::move(action));
}

GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::setEnabled(bool e) {
  enabled_ = e;
  // Reported before reset, so the actions see Cancelled and not Possible.
  if (!e && hasRecognized()) setState(GestureState::Cancelled);
  if (!e) reset();
}

Point GestureRecognizer::locationInView(const View* v) const {
  return v ? v->convertPointFromView(lastLocation_, nullptr) : lastLocation_;
}

void GestureRecognizer::setState(GestureState s) {
  // Only the step out of Possible is put to the checks: a pan asked at Began is not asked again at
  // Ended. A refusal sets Failed directly and runs no action.
  if ((s == GestureState::Began || s == GestureState::Ended) && state_ == GestureState::Possible) {
    auto d = delegate_.lock();
    if ((shouldBegin_ && !shouldBegin_(*this)) || (d && !d->gestureRecognizerShouldBegin(*this))) {
      state_ = GestureState::Failed;
      return;
    }
  }
  state_ = s;
  if (s == GestureState::Failed || s == GestureState::Possible) return;
  auto actions = actions_;  // an action may add targets
  for (auto& a : actions) a(*this);
}

void GestureRecognizer::touchBegan(const Touch& t) { lastLocation_ = t.location; }
void GestureRecognizer::touchMoved(const Touch& t) { lastLocation_ = t.location; }
void GestureRecognizer::touchEnded(const Touch& t) { lastLocation_ = t.location; }
void GestureRecognizer::touchCancelled(const Touch& t) {
  lastLocation_ = t.location;
  if (hasRecognized()) setState(GestureState::Cancelled);
  else state_ = GestureState::Failed;
}

// Writes the state directly, so going back to Possible tells no action.
void GestureRecognizer::reset() { state_ = GestureState::Possible; }

// ---- tap ----

void TapGestureRecognizer::touchBegan(const Touch& t) {
  GestureRecognizer::touchBegan(t);
  start_ = t.location;
}

void TapGestureRecognizer::touchMoved(const Touch& t) {
  GestureRecognizer::touchMoved(t);
  // Failing is final for the sequence: moving back to the start does not revive the tap.
  if (state() == GestureState::Possible && distance(start_, t.location) > kSlop) setState(GestureState::Failed);
}

void TapGestureRecognizer::touchEnded(const Touch& t) {
  GestureRecognizer::touchEnded(t);
  if (state() != GestureState::Possible) return;
  // Too few taps leave the state at Possible: with two required, a touch with tapCount 1 ends
  // without an action.
  if (t.tapCount >= taps_) setState(GestureState::Ended);
}

// ---- long press ----

LongPressGestureRecognizer::~LongPressGestureRecognizer() {
  *alive_ = false;
  stopTimer();
}

void LongPressGestureRecognizer::stopTimer() {
  ui_clock::cancel(timer_);
  timer_ = 0;
}

void LongPressGestureRecognizer::touchBegan(const Touch& t) {
  GestureRecognizer::touchBegan(t);
  start_ = t.location;
  stopTimer();
  // The callback may run after this object is gone, so it looks at the flag before it touches a
  // member.
  std::weak_ptr<bool> alive = alive_;
  timer_ = ui_clock::after(minimum_, [this, alive] {
    if (!alive.lock() || !*alive.lock()) return;
    // Cleared before the actions run, so one that disables the recognizer does not cancel an id
    // already spent.
    timer_ = 0;
    if (state() == GestureState::Possible) setState(GestureState::Began);
  });
}

void LongPressGestureRecognizer::touchMoved(const Touch& t) {
  GestureRecognizer::touchMoved(t);
  if (state() == GestureState::Possible) {
    // Movement counts against the press only before it is recognized; later moves report Changed
    // however far they go.
    if (distance(start_, t.location) > allowable_) {
      stopTimer();
      setState(GestureState::Failed);
    }
  } else if (hasRecognized()) {
    setState(GestureState::Changed);
  }
}

void LongPressGestureRecognizer::touchEnded(const Touch& t) {
  GestureRecognizer::touchEnded(t);
  stopTimer();
  // Lifting before the timer fires fails the press.
  if (hasRecognized()) setState(GestureState::Ended);
  else if (state() == GestureState::Possible) setState(GestureState::Failed);
}

void LongPressGestureRecognizer::touchCancelled(const Touch& t) {
  stopTimer();
  GestureRecognizer::touchCancelled(t);
}

void LongPressGestureRecognizer::reset() {
  stopTimer();
  GestureRecognizer::reset();
}

// ---- pan ----

Point PanGestureRecognizer::translationInView(const View*) const {
  // From a start of 100, a touch at 130 reads 30. After setTranslation to 5, the start is 130, and
  // a move to 140 reads 15.
  return {lastLocation_.x - start_.x + offset_.x, lastLocation_.y - start_.y + offset_.y};
}

void PanGestureRecognizer::setTranslation(Point p, const View*) {
  start_ = lastLocation_;
  offset_ = p;
}

Point PanGestureRecognizer::velocityInView(const View*) const { return velocity_; }

void PanGestureRecognizer::touchBegan(const Touch& t) {
  GestureRecognizer::touchBegan(t);
  start_ = t.location;
  offset_ = {};
  velocity_ = {};
  lastTime_ = ui_clock::nowSeconds();
}

void PanGestureRecognizer::touchMoved(const Touch& t) {
  // Saved first, because the base handler overwrites lastLocation_.
  Point previous = lastLocation_;
  GestureRecognizer::touchMoved(t);
  double now = ui_clock::nowSeconds();
  double dt = now - lastTime_;
  lastTime_ = now;
  // Two moves at the same clock reading keep the earlier velocity; 8 points in 0.016 s give 500.
  if (dt > 0) velocity_ = {(t.location.x - previous.x) / dt, (t.location.y - previous.y) / dt};
  if (state() == GestureState::Possible) {
    // The start stays put, so the translation at Began already holds the more than 10 points
    // travelled.
    if (distance(start_, t.location) > kSlop) setState(GestureState::Began);
  } else if (hasRecognized()) {
    setState(GestureState::Changed);
  }
}

void PanGestureRecognizer::touchEnded(const Touch& t) {
  // Updates the location but not the velocity, so actions at Ended read the speed of the last
  // move.
  GestureRecognizer::touchEnded(t);
  if (hasRecognized()) setState(GestureState::Ended);
  else if (state() == GestureState::Possible) setState(GestureState::Failed);
}

void PanGestureRecognizer::touchCancelled(const Touch& t) { GestureRecognizer::touchCancelled(t); }

}  // namespace platform
