/*
 * Keeps the current page within the page count, turns a tap into a step of one page and draws the
 * row of dots centred in the bounds.
 */
#include "platform/ui/page_control.h"

#include <algorithm>
#include <cmath>

namespace platform {

std::string PageControl::displayText() const {
  return pages_ > 0 ? std::to_string(current_ + 1) + "/" + std::to_string(pages_) : std::string();
}

void PageControl::setNumberOfPages(int n) {
  pages_ = std::max(0, n);
  // Clamps the current page again, since a lower count can leave it past the end: index 4 becomes
  // 2 when three pages remain.
  setCurrentPage(current_);
}

void PageControl::setCurrentPage(int p) { current_ = std::clamp(p, 0, std::max(0, pages_ - 1)); }

void PageControl::touchesEnded(const Touch& t) {
  bool inside = touchInside(t);
  if (inside && isTracking()) {
    int before = current_;
    setCurrentPage(current_ + (t.locationInView(this).x < bounds().midX() ? -1 : 1));
    // A tap at either end clamps back to the same page, so no event goes out.
    if (current_ != before) sendActionsForControlEvents(ControlEvent::ValueChanged);
  }
  Control::touchesEnded(t);
}

void PageControl::drawRect(cairo_t* cr, const Rect& rect) const {
  if (!isShown()) return;
  // Dots are 7 wide with centres 16 apart: three pages span 39, so the first centre lies 16 left
  // of the middle.
  double total = pages_ * 16.0 - 9;
  double x = bounds().midX() - total / 2 + 3.5, y = bounds().midY();
  cairo_save(cr);
  for (int i = 0; i < pages_; ++i) {
    Color c = i == current_ ? currentDot_ : dot_;
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    cairo_arc(cr, x + i * 16.0, y, 3.5, 0, 2 * M_PI);
    cairo_fill(cr);
  }
  cairo_restore(cr);
  View::drawRect(cr, rect);
}

}  // namespace platform
