#pragma once

#include <cstddef>
#include <memory>

#include "platform/ui/view.h"

namespace platform {

class CircleActivityIndicatorView;

// Gives the indicator the colour of each circle, asked again at every drawing.
class CircleActivityIndicatorDelegate {
 public:
  virtual ~CircleActivityIndicatorDelegate() = default;
  virtual Color activityIndicatorViewCircleBackgroundColorAtIndex(CircleActivityIndicatorView& view,
                                                                  std::size_t index) = 0;
};

// A row of circles that animate in turn: `numberOfCircles` circles of `radius`, with
// `internalSpacing` points between two circles. The animation itself has no visible
// counterpart here; drawing shows the circles at rest. Main thread only.
class CircleActivityIndicatorView : public View {
 public:
  CircleActivityIndicatorView(std::size_t numberOfCircles = 5, double radius = 10, double internalSpacing = 5);
  std::string kind() const override { return "CircleActivityIndicator"; }

  std::size_t numberOfCircles() const { return count_; }
  void setNumberOfCircles(std::size_t n) { count_ = n; }
  double radius() const { return radius_; }
  void setRadius(double r) { radius_ = r; }
  double internalSpacing() const { return spacing_; }
  void setInternalSpacing(double s) { spacing_ = s; }
  // Held weakly; without one every circle is grey.
  void setDelegate(std::weak_ptr<CircleActivityIndicatorDelegate> d) { delegate_ = std::move(d); }

  void startAnimating() { animating_ = true; }
  void stopAnimating() { animating_ = false; }
  bool isAnimating() const { return animating_; }

  // n·2r + (n−1)·spacing wide, 2r high.
  Size sizeThatFits(Size) const override;
  Size intrinsicContentSize() const override { return sizeThatFits({}); }
  // Circles left to right, centred vertically in the bounds.
  void drawRect(cairo_t* cr, const Rect& rect) const override;

 private:
  std::size_t count_;
  double radius_;
  double spacing_;
  std::weak_ptr<CircleActivityIndicatorDelegate> delegate_;
  bool animating_ = false;
};

}  // namespace platform
