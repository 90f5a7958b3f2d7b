#pragma once

#include "platform/ui/button.h"

// The application's buttons: each takes touches over at least 44 x 44 points centred on it.
// A smaller side is grown by half of what it lacks on each end; a larger button keeps its
// bounds. Every button the kit makes is one of these. Main thread only.
class UIButtonEnlargeEdge : public platform::Button {
 public:
  static constexpr double kMinimumTouchSide = 44;

  explicit UIButtonEnlargeEdge(platform::ButtonType type = platform::ButtonType::Custom) : platform::Button(type) {}
  static std::shared_ptr<UIButtonEnlargeEdge> buttonWithType(platform::ButtonType type = platform::ButtonType::Custom) {
    return std::make_shared<UIButtonEnlargeEdge>(type);
  }

  // The area that takes touches, in the button's own coordinates.
  static platform::Rect enlargedArea(const platform::Rect& bounds);
  bool pointInside(platform::Point p) const override;
};
