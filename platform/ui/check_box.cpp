/*
 * Flips a check box when a tracked touch ends inside it, reports the change, and draws the box
 * with cairo. The flip goes through setOnAnimated, which requests a redraw, and drawRect picks the
 * ring colour and the tick from on_.
 */
#include "platform/ui/check_box.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/animation.h"

namespace platform {

void CheckBox::setOnAnimated(bool on, bool animated) {
  if (animated && on != on_) AnimationLog::shared().record("checkbox", duration_);
  on_ = on;
  setNeedsDisplay();
}

void CheckBox::touchesEnded(const Touch& t) {
  // Read before the base handler runs, since ending the touch there can change the tracking state.
  const bool flip = touchInside(t) && isTracking();
  Control::touchesEnded(t);
  if (!flip) return;
  setOnAnimated(!on_, true);
  sendActionsForControlEvents(ControlEvent::ValueChanged);
  if (auto d = delegate()) d->didTapCheckBox(*this);
}

void CheckBox::drawRect(cairo_t* cr, const Rect& rect) const {
  const double w = bounds().size.width, h = bounds().size.height;
  // A stroke straddles its path, so one line width is taken off: a 24 by 24 box with line width 2
  // gives side 22, and the outline just reaches the edges.
  const double side = std::min(w, h) - lineWidth_;
  if (side > 0) {
    const double x = (w - side) / 2, y = (h - side) / 2;
    auto path = [&] {
      cairo_new_path(cr);
      if (type_ == CheckBoxType::Circle) {
        cairo_arc(cr, w / 2, h / 2, side / 2, 0, 2 * M_PI);
      } else {
        cairo_rectangle(cr, x, y, side, side);
      }
    };
    cairo_save(cr);
    cairo_set_line_width(cr, lineWidth_);
    const Color ring = on_ ? onTint_ : tint_;
    path();
    cairo_set_source_rgba(cr, ring.r, ring.g, ring.b, ring.a);
    cairo_stroke(cr);
    if (on_) {
      cairo_new_path(cr);
      cairo_move_to(cr, x + side * 0.27, y + side * 0.52);
      cairo_line_to(cr, x + side * 0.44, y + side * 0.68);
      cairo_line_to(cr, x + side * 0.74, y + side * 0.34);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_set_source_rgba(cr, onCheck_.r, onCheck_.g, onCheck_.b, onCheck_.a);
      cairo_stroke(cr);
    }
    cairo_restore(cr);
  }
  View::drawRect(cr, rect);
}

}  // namespace platform
