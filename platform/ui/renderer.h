#pragma once

#include <cairo.h>

#include <string>
#include <vector>

#include "platform/media/image.h"
#include "platform/ui/view.h"

namespace platform {

// Draws a view and its visible subviews, in the view's own bounds, into an RGBA bitmap
// of `scale` pixels per point: backgrounds, corner radii, borders, shadows, alpha, clipping,
// and each view's own content (text, images, custom drawing). Main thread only.
Image render(View& view, double scale = 1);
// Draws a view tree into a cairo context whose user space is the view's bounds.
void renderInto(cairo_t* cr, View& view);
// Renders and writes a PNG; false with a reason when the file cannot be written.
bool saveScreenshot(View& view, double scale, const std::string& path, std::string* error = nullptr);
// What the main screen shows: every window shown, back to front, each at its place (an
// alert's own window over the screen it dims), at `scale` pixels per point.
Image renderScreen(double scale);

// A rounded-rectangle path in user space (radius clipped to half the short side).
void roundedRectPath(cairo_t* cr, const Rect& r, double radius);

// A view that paints a linear gradient over its bounds.
class GradientView : public View {
 public:
  using View::View;
  std::string kind() const override { return "GradientView"; }
  // Stops: colours at locations 0..1 (evenly spread when no locations are given).
  void setColors(std::vector<Color> colors, std::vector<double> locations = {});
  // Unit points in the bounds: (0.5, 0) -> (0.5, 1) is top to bottom.
  void setStartPoint(Point p) { start_ = p; }
  void setEndPoint(Point p) { end_ = p; }
  void drawRect(cairo_t* cr, const Rect& rect) const override;

 private:
  std::vector<Color> colors_;
  std::vector<double> locations_;
  Point start_{0.5, 0};
  Point end_{0.5, 1};
};

}  // namespace platform
