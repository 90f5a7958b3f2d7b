#pragma once

#include <memory>

#include "platform/media/image.h"
#include "platform/ui/geometry.h"

namespace platform {
class View;
}  // namespace platform

namespace UIViewLayer {
// Circular: corner radius half the shorter side, clipped, a gray border of 0.5 points.
void setRound(platform::View& view);
// The view drawn at its bounds size, at scale 2.
platform::Image getLayerImage(platform::View& view);

// Adds the image in `frame` and, directly below it, its mirror image at `opacity`, fading
// from opaque where it meets the image to clear 40% of the way down. Neither takes touches.
// Returns the view.
platform::View& reflectImageWithFrameOpacityAtView(std::shared_ptr<const platform::Image> image,
                                                   const platform::Rect& frame, double opacity,
                                                   platform::View& view);
// The mirrored copy of an image as the reflection shows it: upside down, its alpha fading
// from full at the top row to none at 40% of its height.
platform::Image reflectedImage(const platform::Image& image);

// An endless, cumulative half-turn rotation per `seconds`, kept after completion; the layer
// is rasterised at the screen's scale. A paused layer is resumed.
void startRotationAnimatingWithDuration(platform::View& view, double seconds);
// Removes every animation of the layer.
void stopRotationAnimating(platform::View& view);
// Holds the layer's clock still where it is, and lets it run on from there.
void pauseAnimating(platform::View& view);
void resumeAnimating(platform::View& view);
// The layer's own time now (its clock as paused, resumed or offset).
double currentLayerTime(const platform::View& view);
}  // namespace UIViewLayer

namespace CALayerLayerImage {
// A snapshot of the layer (its view's drawing) at its bounds size, scale 2, not opaque.
platform::Image getLayerImage(platform::View& layerOwner);
}  // namespace CALayerLayerImage

// The class library's part of the view additions.
namespace UIViewAddition {
// The first direct subview with the tag; null when none.
std::shared_ptr<platform::View> subViewWithTag(const platform::View& view, int tag);
double radius(const platform::View& view);
// Sets the corner radius and clips to the bounds.
void setRadius(platform::View& view, double radius);
}  // namespace UIViewAddition
