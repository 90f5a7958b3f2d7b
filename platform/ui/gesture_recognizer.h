#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/responder.h"

namespace platform {

class View;
class GestureRecognizer;

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed };

// Optional hooks; the defaults let every gesture proceed.
class GestureRecognizerDelegate {
 public:
  virtual ~GestureRecognizerDelegate() = default;
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
  virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer&, const Touch&) { return true; }
};

// Recognises one gesture from the touches the window feeds it. Main thread only.
class GestureRecognizer {
 public:
  using Action = std::function<void(GestureRecognizer&)>;
  explicit GestureRecognizer(Action action = {});
  virtual ~GestureRecognizer();

  virtual std::string kind() const = 0;
  void addTarget(Action action) { actions_.push_back(std::move(action)); }
  View* view() const { return view_; }
  void attachToView(View* v) { view_ = v; }
  GestureState state() const { return state_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e);
  bool cancelsTouchesInView() const { return cancelsTouches_; }
  void setCancelsTouchesInView(bool c) { cancelsTouches_ = c; }
  void setDelegate(std::weak_ptr<GestureRecognizerDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
  Point locationInView(const View* v) const;
  // A check of the owning view's own, asked with the delegate before the gesture begins.
  void setShouldBeginCheck(std::function<bool(GestureRecognizer&)> fn) { shouldBegin_ = std::move(fn); }

  // Fed by the window.
  virtual void touchBegan(const Touch& t);
  virtual void touchMoved(const Touch& t);
  virtual void touchEnded(const Touch& t);
  virtual void touchCancelled(const Touch& t);
  // Back to Possible once the touch sequence is over.
  virtual void reset();
  bool hasRecognized() const {
    return state_ == GestureState::Began || state_ == GestureState::Changed || state_ == GestureState::Ended;
  }

 protected:
  // Moves to a new state and runs the actions for Began, Changed, Ended and Cancelled.
  // Began and Ended (from Possible) first ask the delegate; a refusal fails the gesture.
  void setState(GestureState s);
  Point lastLocation_;

 private:
  View* view_ = nullptr;
  std::vector<Action> actions_;
  GestureState state_ = GestureState::Possible;
  bool enabled_ = true;
  bool cancelsTouches_ = true;
  std::weak_ptr<GestureRecognizerDelegate> delegate_;
  std::function<bool(GestureRecognizer&)> shouldBegin_;
};

class TapGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  std::string kind() const override { return "TapGesture"; }
  int numberOfTapsRequired() const { return taps_; }
  void setNumberOfTapsRequired(int n) { taps_ = n < 1 ? 1 : n; }
  void touchMoved(const Touch& t) override;
  void touchEnded(const Touch& t) override;
  void touchBegan(const Touch& t) override;

 private:
  int taps_ = 1;
  Point start_;
};

class LongPressGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  ~LongPressGestureRecognizer() override;
  std::string kind() const override { return "LongPressGesture"; }
  double minimumPressDuration() const { return minimum_; }
  void setMinimumPressDuration(double s) { minimum_ = s; }
  double allowableMovement() const { return allowable_; }
  void setAllowableMovement(double d) { allowable_ = d; }
  void touchBegan(const Touch& t) override;
  void touchMoved(const Touch& t) override;
  void touchEnded(const Touch& t) override;
  void touchCancelled(const Touch& t) override;
  void reset() override;

 private:
  void stopTimer();
  double minimum_ = 0.5;
  double allowable_ = 10;
  Point start_;
  uint64_t timer_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class PanGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  std::string kind() const override { return "PanGesture"; }
  // Movement since the gesture began, in the coordinates of `v`'s superview scale.
  Point translationInView(const View* v) const;
  void setTranslation(Point p, const View* v);
  // Points per second over the last movement.
  Point velocityInView(const View* v) const;
  void touchBegan(const Touch& t) override;
  void touchMoved(const Touch& t) override;
  void touchEnded(const Touch& t) override;
  void touchCancelled(const Touch& t) override;

 private:
  Point start_;       // window coordinates
  Point offset_;      // from setTranslation
  Point velocity_;
  double lastTime_ = 0;
};

}  // namespace platform
