/*
 * Describes the ring animation as text and paints its resting state as overlapping filled discs.
 */
#include "platform/ui/ring_pulse_layer.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace platform {

std::string RingPulseLayer::description() const {
  std::ostringstream out;
  out << "rings " << rings_ << " radius " << radius_ << " at (" << center_.x << ", " << center_.y << ") " << duration_
      << " s per ring every " << interval_ << " s";
  return out.str();
}

void RingPulseLayer::drawContent(cairo_t* cr) const {
  // Outermost first, so the inner, stronger rings lie on top.
  for (int i = rings_; i >= 1; --i) {
    double r = radius_ * i / rings_;
    // With 3 rings and an opaque colour, the alpha after halving is 0.3, 0.4 and 0.5 from
    // outermost to innermost. Zero rings skip the loop, so the radius division is never reached.
    double alpha = color_.a * (1.0 - 0.6 * (i - 1) / std::max(1, rings_));
    cairo_new_path(cr);
    cairo_arc(cr, center_.x, center_.y, r, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, color_.r, color_.g, color_.b, alpha * 0.5);
    cairo_fill(cr);
  }
}

}  // namespace platform
