#pragma once

#include <memory>

#include "platform/media/image.h"

namespace platform {
class View;
}  // namespace platform

namespace UIViewLayer {
// Circular: corner radius half the shorter side, clipped, a gray border of 0.5 points.
void setRound(platform::View& view);
// The view drawn at its bounds size, at scale 2.
platform::Image getLayerImage(platform::View& view);
}  // namespace UIViewLayer

// The class library's part of the view additions.
namespace UIViewAddition {
// The first direct subview with the tag; null when none.
std::shared_ptr<platform::View> subViewWithTag(const platform::View& view, int tag);
double radius(const platform::View& view);
// Sets the corner radius and clips to the bounds.
void setRadius(platform::View& view, double radius);
}  // namespace UIViewAddition
