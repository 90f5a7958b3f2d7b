#pragma once

#include <gtest/gtest.h>

#include <sstream>

#include "platform/ui/navigation_controller.h"
#include "platform/ui/renderer.h"
#include "platform/ui/window.h"

// Whether a view of a screen shows below the navigation bar in the window's picture: its
// frame starts at or below the bar's bottom, hiding it changes pixels inside its frame (it
// is seen) and none inside the bar's (it draws nothing over or under the bar).
inline ::testing::AssertionResult showsBelowTheBar(platform::Window& window, const platform::NavigationBar& bar,
                                                   platform::View& view) {
  window.layoutIfNeeded();
  const platform::Rect barFrame = bar.frameInWindow(), frame = view.frameInWindow();
  std::ostringstream what;
  what << view.kind() << " \"" << view.displayText() << "\" " << platform::toString(frame);
  if (bar.isHidden() || !bar.isVisibleOnScreen()) return ::testing::AssertionFailure() << "no bar is shown";
  if (frame.minY() < barFrame.maxY()) {
    return ::testing::AssertionFailure() << what.str() << " starts under the bar " << platform::toString(barFrame);
  }
  const double scale = 1;
  const platform::Image with = platform::render(window, scale);
  view.setHidden(true);
  const platform::Image without = platform::render(window, scale);
  view.setHidden(false);
  bool seen = false;
  for (int y = 0; y < with.pixelHeight(); ++y) {
    for (int x = 0; x < with.pixelWidth(); ++x) {
      if (with.pixel(x, y) == without.pixel(x, y)) continue;
      const platform::Point p{(x + 0.5) / scale, (y + 0.5) / scale};
      if (barFrame.contains(p)) return ::testing::AssertionFailure() << what.str() << " shows in the bar";
      seen = seen || frame.contains(p);
    }
  }
  if (!seen) return ::testing::AssertionFailure() << what.str() << " shows nowhere in the picture";
  return ::testing::AssertionSuccess();
}
