/*
 * Measures and draws a row of equal filled circles with cairo, each coloured by the delegate, or
 * grey when there is none.
 */
#include "platform/ui/circle_activity_indicator.h"

#include <cmath>

namespace platform {

CircleActivityIndicatorView::CircleActivityIndicatorView(std::size_t numberOfCircles, double radius,
                                                         double internalSpacing)
    : count_(numberOfCircles), radius_(radius), spacing_(internalSpacing) {}

Size CircleActivityIndicatorView::sizeThatFits(Size) const {
  // Without this, zero circles would be −spacing wide.
  if (count_ == 0) return {0, 0};
  const double n = static_cast<double>(count_);
  // The defaults, 5 circles of radius 10 with spacing 5, give 100 + 20 = 120 by 20.
  return {n * 2 * radius_ + (n - 1) * spacing_, 2 * radius_};
}

void CircleActivityIndicatorView::drawRect(cairo_t* cr, const Rect& rect) const {
  View::drawRect(cr, rect);
  // The question is asked at each drawing, so a delegate that varies its answer is seen.
  auto self = const_cast<CircleActivityIndicatorView*>(this);
  // Locked once, so the delegate stays alive for the whole loop.
  auto delegate = delegate_.lock();
  const Rect b = bounds();
  const double y = b.midY();
  for (std::size_t i = 0; i < count_; ++i) {
    Color c = delegate ? delegate->activityIndicatorViewCircleBackgroundColorAtIndex(*self, i) : Color::gray();
    // Centres lie 2r + spacing apart: 10, 35, 60 and so on for the defaults when the bounds start
    // at 0.
    double x = b.minX() + radius_ + static_cast<double>(i) * (2 * radius_ + spacing_);
    cairo_new_path(cr);
    cairo_arc(cr, x, y, radius_, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    cairo_fill(cr);
  }
}

}  // namespace platform
