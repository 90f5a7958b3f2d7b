#pragma once

#include "platform/ui/geometry.h"

namespace platform {

// The phone's display: a portrait screen of 375 x 667 points at scale 2 unless a test
// or the console sets another. Main thread only.
class Screen {
 public:
  static Screen& mainScreen();
  Rect bounds() const { return bounds_; }
  // The main screen's bounds, where most layouts start.
  static Rect mainBounds() { return mainScreen().bounds(); }
  // The bounds less the status bar while the application shows it.
  Rect applicationFrame() const;
  double scale() const { return scale_; }
  void setBounds(const Rect& b) { bounds_ = b; }
  void setScale(double s) { scale_ = s > 0 ? s : 1; }
  // Height of the status bar above every screen.
  static constexpr double kStatusBarHeight = 20;

 private:
  Rect bounds_{0, 0, 375, 667};
  double scale_ = 2;
};

}  // namespace platform
