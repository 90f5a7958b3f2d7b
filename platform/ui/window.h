#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/view.h"

namespace platform {

class ViewController;
class GestureRecognizer;

// Window levels: a window of a higher level lies over those of lower levels; within a
// level, the one shown last lies on top.
struct WindowLevel {
  static constexpr double Normal = 0;
  static constexpr double StatusBar = 1000;
  static constexpr double Alert = 2000;
};

// The top of a view tree: shows its root controller's view and routes touches. Windows
// register with the application as they are made; a person sees and touches the
// front-most visible one under the finger. Main thread only.
class Window : public View {
 public:
  Window();
  explicit Window(const Rect& frame);
  ~Window() override;

  std::string kind() const override { return "Window"; }
  Window* window() const override { return const_cast<Window*>(this); }

  std::shared_ptr<ViewController> rootViewController() const { return root_; }
  void setRootViewController(std::shared_ptr<ViewController> vc);
  double windowLevel() const { return level_; }
  void setWindowLevel(double l) { level_ = l; }
  // Showing a hidden window brings it to the front of its level.
  void setHidden(bool hidden) override;
  // When the window last came to the front of its level (larger: later).
  std::uint64_t shownOrder() const { return shownOrder_; }
  void makeKeyAndVisible();
  void makeKeyWindow();
  bool isKeyWindow() const;
  // The controller a person sees: the root's topmost presented controller.
  ViewController* topViewController() const;

  // Touch routing: hit-tests on Began, feeds the gesture recognizers of the hit view and
  // its ancestors, then the view, unless a recognizer took the touch.
  void sendTouch(Touch t);
  // The view the current touch began on, if any.
  View* touchedView() const { return touchView_.get(); }

 private:
  void endTouchSequence();

  std::shared_ptr<ViewController> root_;
  void orderFront();

  double level_ = WindowLevel::Normal;
  std::uint64_t shownOrder_ = 0;
  std::shared_ptr<View> touchView_;
  std::vector<std::shared_ptr<GestureRecognizer>> trackers_;
  bool viewCancelled_ = false;
};

}  // namespace platform
