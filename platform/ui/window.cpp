/*
 * Ties a view tree to the application's window order and key window, and routes touches into it. A
 * touch sequence is set up on Began, when the hit view and the recognizers of it and its ancestors
 * are stored; later phases reuse them without a new hit test. Recognizers see each touch before
 * the view does, and one that takes it cuts the view off until the sequence ends.
 */
#include "platform/ui/window.h"

#include "platform/ui/application.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/menu_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/view_controller.h"

namespace platform {

Window::Window() : Window(Screen::mainScreen().bounds()) {}
Window::Window(const Rect& frame) : View(frame) { orderFront(); }

void Window::orderFront() { shownOrder_ = Application::shared().windowShown(this); }

void Window::setHidden(bool hidden) {
  // Read before the base call changes the flag; unhiding an already visible window leaves its
  // order alone.
  const bool appearing = isHidden() && !hidden;
  View::setHidden(hidden);
  if (appearing) orderFront();
}

// windowShown() was given a raw pointer, so the application must drop it before the window is
// gone.
Window::~Window() { Application::shared().forgetWindow(this); }

void Window::setRootViewController(std::shared_ptr<ViewController> vc) {
  if (root_ == vc) return;
  if (root_) {
    root_->beginAppearanceTransition(false, false);
    // Asks view() only of a controller whose view is already loaded.
    if (root_->isViewLoaded()) root_->view()->removeFromSuperview();
    root_->endAppearanceTransition();
  }
  root_ = std::move(vc);
  if (!root_) return;
  auto v = root_->view();
  v->setFrame(bounds());
  root_->beginAppearanceTransition(true, false);
  insertSubviewAtIndex(v, 0);
  root_->endAppearanceTransition();
}

void Window::makeKeyAndVisible() {
  // Calls the base version so that orderFront() runs exactly once, even for a window already
  // visible.
  View::setHidden(false);
  orderFront();
  makeKeyWindow();
}

// shared_from_this() needs a window already owned by a shared_ptr, so this cannot be called from a
// constructor.
void Window::makeKeyWindow() { Application::shared().setKeyWindow(std::static_pointer_cast<Window>(shared_from_this())); }

bool Window::isKeyWindow() const { return Application::shared().keyWindow().get() == this; }

ViewController* Window::topViewController() const {
  ViewController* vc = root_.get();
  while (vc && vc->presentedViewController()) vc = vc->presentedViewController();
  return vc;
}

void Window::endTouchSequence() {
  for (auto& g : trackers_) g->reset();
  trackers_.clear();
  touchView_.reset();
  viewCancelled_ = false;
}

void Window::sendTouch(Touch t) {
  t.window = this;
  if (t.phase == TouchPhase::Began) {
    // A touch anywhere but on the edit menu's items closes it.
    MenuController::sharedMenuController().setMenuVisibleAnimated(false, true);
    // Clears a previous sequence that never received Ended or Cancelled.
    endTouchSequence();
    // Pending layout must be applied first, or the hit test would use old frames.
    layoutIfNeeded();
    touchView_ = hitTest(convertPointFromView(t.location, nullptr));
    if (!touchView_) return;
    // Recognizer delegates judge the touch by the view it hit.
    t.view = touchView_.get();
    // Recognizers nearest the hit view come first, so they get the first chance to take the touch.
    for (View* v = touchView_.get(); v; v = v->superview()) {
      for (auto& g : v->gestureRecognizers()) {
        if (!g->isEnabled()) continue;
        auto d = g->delegate();
        if (d && !d->gestureRecognizerShouldReceiveTouch(*g, t)) continue;
        trackers_.push_back(g);
      }
    }
  }
  if (!touchView_) return;
  t.view = touchView_.get();
  auto view = touchView_;
  // Copies keep the loop and the view valid if a handler sends another touch and thereby clears
  // the members.
  auto trackers = trackers_;
  bool taken = false;
  for (auto& g : trackers) {
    // Once one recognizer has the gesture, the others stop seeing this sequence.
    if (taken && !g->hasRecognized()) continue;
    switch (t.phase) {
      case TouchPhase::Began: g->touchBegan(t); break;
      case TouchPhase::Moved: g->touchMoved(t); break;
      case TouchPhase::Ended: g->touchEnded(t); break;
      case TouchPhase::Cancelled: g->touchCancelled(t); break;
    }
    if (g->hasRecognized() || g->state() == GestureState::Cancelled) {
      // A recognizer that does not cancel touches leaves both the view and the other recognizers
      // running.
      if (g->cancelsTouchesInView()) taken = true;
    }
  }
  if (taken && !viewCancelled_) {
    viewCancelled_ = true;
    // The view gets one cancellation: after Began, a Moved that is taken sends touchesCancelled,
    // and the later Moved and Ended send it nothing. If Began itself is taken, the view saw no
    // touch to cancel.
    if (t.phase != TouchPhase::Began) view->touchesCancelled(t);
  } else if (!viewCancelled_) {
    switch (t.phase) {
      case TouchPhase::Began: view->touchesBegan(t); break;
      case TouchPhase::Moved: view->touchesMoved(t); break;
      case TouchPhase::Ended: view->touchesEnded(t); break;
      case TouchPhase::Cancelled: view->touchesCancelled(t); break;
    }
  }
  if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Cancelled) endTouchSequence();
}

}  // namespace platform
