/*
 * Narrows the plain button's hit test to the visible part of its picture, by mapping the touched
 * point to a pixel and comparing that pixel's alpha with the threshold.
 */
#include "platform/ui/shape_button.h"

#include <cmath>

#include "platform/ui/image_view.h"

namespace platform {

namespace {

// Whether the picture drawn into `where` is opaque enough at `p`.
bool opaqueAt(const Image& image, const Rect& where, Point p) {
  if (image.isEmpty() || where.size.width <= 0 || where.size.height <= 0 || !where.contains(p)) return false;
  // A point 25 into a picture drawn 100 wide from 200 pixels falls on pixel 50.
  const int x = static_cast<int>(std::floor((p.x - where.origin.x) / where.size.width * image.pixelWidth()));
  const int y = static_cast<int>(std::floor((p.y - where.origin.y) / where.size.height * image.pixelHeight()));
  return image.pixel(x, y).a >= ShapeButton::kAlphaThreshold;
}

}  // namespace

std::shared_ptr<ShapeButton> ShapeButton::buttonWithType(ButtonType type) { return std::make_shared<ShapeButton>(type); }

bool ShapeButton::pointInside(Point p) const {
  if (!Button::pointInside(p)) return false;
  if (auto background = currentBackgroundImage()) return opaqueAt(*background, bounds(), p);
  // The image view's frame is used because the picture may cover only part of the button.
  if (auto image = currentImage()) return opaqueAt(*image, imageView()->frame(), p);
  return true;
}

}  // namespace platform
