/*
 * Holds an on/off state that a finished tap flips and reports, and draws it as a round-ended track
 * with a thumb at one end.
 */
#include "platform/ui/switch_control.h"

#include <cmath>

#include "platform/ui/animation.h"

namespace platform {

Switch::Switch() { View::setFrame(Rect(0, 0, 51, 31)); }

Switch::Switch(const Rect& frame) : Switch() { setFrame(frame); }

void Switch::setOnAnimated(bool on, bool animated) {
  if (animated && on != on_) AnimationLog::shared().record("switch", 0.25);
  on_ = on;
}

void Switch::touchesEnded(const Touch& t) {
  bool inside = touchInside(t);
  // Tested before the base class handles the end of the touch, so isTracking() still describes
  // this touch.
  if (inside && isTracking()) {
    on_ = !on_;
    sendActionsForControlEvents(ControlEvent::ValueChanged);
  }
  Control::touchesEnded(t);
}

void Switch::drawRect(cairo_t* cr, const Rect& rect) const {
  // At 51 by 31 the radius is 15.5, so the thumb's centre is at x 15.5 when off and 35.5 when on.
  double w = bounds().size.width, h = bounds().size.height, r = h / 2;
  Color track = on_ ? onTint_ : Color::white(0.9);
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_arc(cr, r, r, r, M_PI / 2, 3 * M_PI / 2);
  cairo_arc(cr, w - r, r, r, -M_PI / 2, M_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgba(cr, track.r, track.g, track.b, track.a);
  cairo_fill(cr);
  double cx = on_ ? w - r : r;
  cairo_arc(cr, cx, r, r - 2, 0, 2 * M_PI);
  cairo_set_source_rgba(cr, thumbTint_.r, thumbTint_.g, thumbTint_.b, thumbTint_.a);
  cairo_fill(cr);
  cairo_restore(cr);
  View::drawRect(cr, rect);
}

}  // namespace platform
