#pragma once

#include <string>

#include "platform/ui/sublayer.h"

namespace platform {

// Rings that grow from the centre and fade, one after another. The animation is kept as
// its description (centre, radius, rings, seconds per ring, interval); drawing shows the
// rings at rest, evenly spaced out to the radius and fainter outwards. Main thread only.
class RingPulseLayer : public Sublayer {
 public:
  std::string kind() const override { return "RingPulseLayer"; }

  // The centre in the layer's own coordinates.
  Point center() const { return center_; }
  void setCenter(Point c) { center_ = c; }
  double radius() const { return radius_; }
  void setRadius(double r) { radius_ = r; }
  int numberOfRings() const { return rings_; }
  void setNumberOfRings(int n) { rings_ = n < 0 ? 0 : n; }
  double animationDuration() const { return duration_; }
  void setAnimationDuration(double seconds) { duration_ = seconds; }
  double pulseInterval() const { return interval_; }
  void setPulseInterval(double seconds) { interval_ = seconds; }
  Color ringColor() const { return color_; }
  void setRingColor(Color c) { color_ = c; }

  void startAnimating() { animating_ = true; }
  void stopAnimating() { animating_ = false; }
  bool isAnimating() const { return animating_; }
  // "rings 3 radius 60 at (30, 30) 2.5 s per ring every 0.8 s"
  std::string description() const;

 protected:
  void drawContent(cairo_t* cr) const override;

 private:
  Point center_;
  double radius_ = 60;
  int rings_ = 3;
  double duration_ = 3;
  double interval_ = 1;
  Color color_ = Color::rgb(0, 150, 255);
  bool animating_ = false;
};

}  // namespace platform
