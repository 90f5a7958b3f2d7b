/*
 * Keeps a number within a range and maps it to and from the thumb's place on the track. Touches go
 * through track, which turns the point into a value, clamps it and decides whether to send
 * ValueChanged; drawing uses the inverse mapping in thumbCenter. The two must agree, or the thumb
 * would not follow the finger.
 */
#include "platform/ui/slider.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/ui/animation.h"
#include "platform/ui/image_drawing.h"

namespace platform {

Slider::Slider() { setFrame(Rect(0, 0, 100, 31)); }
Slider::Slider(const Rect& frame) { setFrame(frame); }

std::string Slider::displayText() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", value_);
  return buf;
}

void Slider::setValue(double v) { value_ = std::clamp(v, min_, std::max(min_, max_)); }

void Slider::setValueAnimated(double v, bool animated) {
  if (animated) AnimationLog::shared().record("slider", 0.25);
  setValue(v);
}

void Slider::setMinimumValue(double v) {
  min_ = v;
  // The other end gives way: a minimum of 5 on a range of 0 to 1 makes both ends 5, and the value
  // follows.
  if (max_ < min_) max_ = min_;
  setValue(value_);
}

void Slider::setMaximumValue(double v) {
  max_ = v;
  if (min_ > max_) min_ = max_;
  setValue(value_);
}

double Slider::valueAtPoint(Point p) const {
  double usable = bounds().size.width - kThumbSize;
  if (usable <= 0) return min_;
  // The thumb's centre travels from 14 to width - 14. On a slider 100 wide, x 50 gives (50 - 14) /
  // 72 = 0.5, the middle of the range.
  double f = std::clamp((p.x - kThumbSize / 2) / usable, 0.0, 1.0);
  return min_ + f * (max_ - min_);
}

Point Slider::thumbCenter() const {
  // An empty range would divide by zero, so the thumb then rests at the left.
  double f = max_ > min_ ? (value_ - min_) / (max_ - min_) : 0;
  return {kThumbSize / 2 + f * (bounds().size.width - kThumbSize), bounds().size.height / 2};
}

void Slider::track(const Touch& t, bool last) {
  double before = value_;
  setValue(valueAtPoint(t.locationInView(this)));
  // A continuous slider reports each real change; otherwise one report comes at the end of the
  // touch, even if the value is the same.
  if ((continuous_ && value_ != before) || (last && !continuous_)) sendActionsForControlEvents(ControlEvent::ValueChanged);
}

void Slider::touchesBegan(const Touch& t) {
  Control::touchesBegan(t);
  track(t, false);
}

void Slider::touchesMoved(const Touch& t) {
  Control::touchesMoved(t);
  track(t, false);
}

void Slider::touchesEnded(const Touch& t) {
  track(t, true);
  Control::touchesEnded(t);
}

void Slider::drawRect(cairo_t* cr, const Rect& rect) const {
  Point c = thumbCenter();
  double y = bounds().size.height / 2;
  cairo_save(cr);
  cairo_set_line_width(cr, 2);
  // A track picture keeps its own height, centred on the track's line.
  auto trackPart = [&](const std::shared_ptr<const Image>& image, Color tint, double from, double to) {
    if (image && !image->isEmpty()) {
      const double h = std::min(image->height(), bounds().size.height);
      drawImage(cr, *image, Rect(from, y - h / 2, std::max(0.0, to - from), h));
      return;
    }
    cairo_set_source_rgba(cr, tint.r, tint.g, tint.b, tint.a);
    cairo_move_to(cr, from, y);
    cairo_line_to(cr, to, y);
    cairo_stroke(cr);
  };
  trackPart(minTrackImage_, minTrack_, 2, c.x);
  trackPart(maxTrackImage_, maxTrack_, c.x, bounds().size.width - 2);
  cairo_arc(cr, c.x, c.y, kThumbSize / 2 - 1, 0, 2 * M_PI);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  cairo_fill_preserve(cr);
  cairo_set_source_rgba(cr, 0.8, 0.8, 0.8, 1);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  cairo_restore(cr);
  View::drawRect(cr, rect);
}

}  // namespace platform
