/*
 * Draws a spinner as twelve fixed spokes that fade around the circle. The style picks size and
 * colour, while starting and stopping only switch a flag and the view's visibility; the picture
 * itself does not depend on time.
 */
#include "platform/ui/activity_indicator.h"

#include <cmath>

namespace platform {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style) {
  setStyle(style);
  // Needs style_ already set: the frame is 37 by 37 for WhiteLarge, 20 by 20 otherwise.
  Size s = sizeThatFits({});
  setFrame(Rect(0, 0, s.width, s.height));
  setHidden(true);
  setUserInteractionEnabled(false);
}

// Replaces a colour given earlier through setColor() and leaves the frame as it was.
void ActivityIndicatorView::setStyle(ActivityIndicatorStyle s) {
  style_ = s;
  color_ = s == ActivityIndicatorStyle::Gray ? Color::gray() : Color::whiteColor();
}

void ActivityIndicatorView::setHidesWhenStopped(bool h) {
  hidesWhenStopped_ = h;
  if (!animating_) setHidden(h);
}

void ActivityIndicatorView::startAnimating() {
  animating_ = true;
  setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
  animating_ = false;
  if (hidesWhenStopped_) setHidden(true);
}

Size ActivityIndicatorView::sizeThatFits(Size) const {
  return style_ == ActivityIndicatorStyle::WhiteLarge ? Size{37, 37} : Size{20, 20};
}

void ActivityIndicatorView::drawRect(cairo_t* cr, const Rect& rect) const {
  double cx = bounds().midX(), cy = bounds().midY(), r = std::min(bounds().size.width, bounds().size.height) / 2;
  cairo_save(cr);
  cairo_set_line_width(cr, std::max(1.0, r / 5));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (int i = 0; i < 12; ++i) {
    double a = i * M_PI / 6;
    // Opacity climbs from 0.25 of the colour's alpha at spoke 0 to the full alpha at spoke 11;
    // each spoke is stroked separately to carry its own.
    cairo_set_source_rgba(cr, color_.r, color_.g, color_.b, color_.a * (0.25 + 0.75 * i / 11.0));
    cairo_move_to(cr, cx + std::cos(a) * r * 0.5, cy + std::sin(a) * r * 0.5);
    cairo_line_to(cr, cx + std::cos(a) * r * 0.95, cy + std::sin(a) * r * 0.95);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
  View::drawRect(cr, rect);
}

}  // namespace platform
