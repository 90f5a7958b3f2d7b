/*
 * Widens hit testing without changing the button's frame or drawing.
 */
#include "app/uikit/UIButtonEnlargeEdge.h"

#include <algorithm>

platform::Rect UIButtonEnlargeEdge::enlargedArea(const platform::Rect& bounds) {
  // For a 30 x 50 button dx is 7 and dy 0, giving a 44 x 50 area from x -7.
  const double dx = std::max(0.0, kMinimumTouchSide - bounds.width()) / 2;
  const double dy = std::max(0.0, kMinimumTouchSide - bounds.height()) / 2;
  return platform::Rect(bounds.minX() - dx, bounds.minY() - dy, bounds.width() + 2 * dx, bounds.height() + 2 * dy);
}

bool UIButtonEnlargeEdge::pointInside(platform::Point p) const {
  return platform::Button::pointInside(p) || enlargedArea(bounds()).contains(p);
}
