#pragma once

#include "platform/ui/geometry.h"

namespace platform {

class View;
class Window;

enum class TouchPhase { Began, Moved, Ended, Cancelled };

// One finger on the screen. Locations are in the window's coordinates.
struct Touch {
  TouchPhase phase = TouchPhase::Began;
  Point location;
  Point previousLocation;
  int tapCount = 1;
  View* view = nullptr;  // the view hit when the touch began
  Window* window = nullptr;

  Point locationInView(const View* v) const;
};

// Receives touches and takes part in first-responder changes. Main thread only.
class Responder {
 public:
  virtual ~Responder();

  virtual Responder* nextResponder() const { return nullptr; }
  virtual bool canBecomeFirstResponder() const { return false; }
  virtual bool canResignFirstResponder() const { return true; }
  virtual bool becomeFirstResponder();
  virtual bool resignFirstResponder();
  bool isFirstResponder() const;
  // Gives up the status even if the responder would refuse (forced end of editing).
  void forceResignFirstResponder();
  static Responder* currentFirstResponder();

  // Touches not handled here go up the responder chain.
  virtual void touchesBegan(const Touch& t);
  virtual void touchesMoved(const Touch& t);
  virtual void touchesEnded(const Touch& t);
  virtual void touchesCancelled(const Touch& t);

 protected:
  // Hooks run when first-responder status changes.
  virtual void didBecomeFirstResponder() {}
  virtual void didResignFirstResponder() {}
};

}  // namespace platform
