/*
 * Works on a view's layer: rounding, snapshots, reflections, and an endless rotation that can be
 * paused. Pausing and resuming rest on the layer's clock, where speed, timeOffset and beginTime
 * together decide what time its animations see. pauseAnimating leaves the frozen time in
 * timeOffset and resumeAnimating reads it from there, so the two belong together. The rotation
 * goes through UIViewAnimation::addAnimation and lasts until stopRotationAnimating.
 */
#include "app/baselib/UIViewLayer.h"

#include <algorithm>
#include <cmath>

#include "app/baselib/UIViewAnimation.h"
#include "platform/ui/animation.h"
#include "platform/ui/image_view.h"
#include "platform/ui/renderer.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"

namespace UIViewLayer {

void setRound(platform::View& view) {
  const platform::Rect b = view.bounds();
  // Half the shorter side: 80 by 40 gives radius 20 and a capsule, a square gives a circle. The
  // radius is computed once, so a resized view needs another call.
  view.layer().cornerRadius = std::min(b.size.width, b.size.height) / 2;
  view.setClipsToBounds(true);
  view.layer().borderColor = platform::Color::gray();
  view.layer().borderWidth = 0.5;
}

platform::Image getLayerImage(platform::View& view) { return CALayerLayerImage::getLayerImage(view); }

platform::Image reflectedImage(const platform::Image& image) {
  const platform::Image source = image.toRGBA();
  const int w = source.pixelWidth(), h = source.pixelHeight();
  platform::Image out(w, h, platform::PixelFormat::RGBA8, source.scale());
  // The mask runs clear at 0.6 to white at 1.0 of the layer's height; the half turn about
  // the x axis puts its opaque end at the top, against the image's bottom edge.
  for (int y = 0; y < h; ++y) {
    const double fromTop = (y + 0.5) / h;
    // With 10 rows, row 0 has fromTop 0.05 and mask 0.875, so alpha 200 becomes 175. From row 4 on
    // the quotient is negative and clamps to clear.
    const double mask = std::clamp((0.4 - fromTop) / 0.4, 0.0, 1.0);
    for (int x = 0; x < w; ++x) {
      // Rows are read from the bottom up, which makes the mirror image.
      platform::Image::Rgba p = source.pixel(x, h - 1 - y);
      p.a = static_cast<uint8_t>(std::lround(p.a * mask));
      out.setPixel(x, y, p);
    }
  }
  return out;
}

// Adds two subviews per call and removes none, so repeated calls pile up. A null image leaves the
// view untouched.
platform::View& reflectImageWithFrameOpacityAtView(std::shared_ptr<const platform::Image> image,
                                                   const platform::Rect& frame, double opacity,
                                                   platform::View& view) {
  if (!image) return view;
  auto shown = std::make_shared<platform::ImageView>(image);
  shown->setFrame(frame);
  shown->setUserInteractionEnabled(false);
  view.addSubview(shown);

  auto mirror = std::make_shared<platform::ImageView>(std::make_shared<const platform::Image>(reflectedImage(*image)));
  // The mirror starts at the picture's lower edge: a frame at y 20 with height 50 puts it at y 70.
  mirror->setFrame(platform::Rect(frame.origin.x, frame.maxY(), frame.size.width, frame.size.height));
  mirror->setAlpha(opacity);
  mirror->setUserInteractionEnabled(false);
  view.addSubview(mirror);
  return view;
}

void startRotationAnimatingWithDuration(platform::View& view, double seconds) {
  auto spin = platform::LayerAnimation::basic("transform", {M_PI, 0, 0, 1}, seconds);
  spin.fromValue = {0, 0, 0, 1};
  // A pass is only half a turn; accumulating lets the next one go on from there instead of jumping
  // back. A full turn therefore takes twice `seconds`.
  spin.cumulative = true;
  spin.repeatCount = platform::LayerAnimation::kForever;
  // Kept and endless, so addAnimation schedules no removal.
  spin.removedOnCompletion = false;
  UIViewAnimation::addAnimation(view, std::move(spin));
  view.layer().shouldRasterize = true;
  view.layer().rasterizationScale = platform::Screen::mainScreen().scale();
  // A layer still paused has speed 0 and would show the new spin standing still.
  if (view.layer().speed == 0) resumeAnimating(view);
}

// Clears every animation on the layer, not just the rotation.
void stopRotationAnimating(platform::View& view) { view.layer().removeAllAnimations(); }

double currentLayerTime(const platform::View& view) {
  return view.layer().convertTimeFromParent(platform::ui_clock::nowSeconds());
}

void pauseAnimating(platform::View& view) {
  // The time must be read before speed becomes 0, because the conversion depends on speed.
  const double paused = currentLayerTime(view);
  view.layer().speed = 0;
  view.layer().timeOffset = paused;
}

void resumeAnimating(platform::View& view) {
  platform::Layer& layer = view.layer();
  const double paused = layer.timeOffset;
  layer.speed = 1;
  layer.timeOffset = 0;
  layer.beginTime = 0;
  // The fields are reset first so that this conversion gives plain running time. Paused at 12 and
  // resumed at 20, beginTime becomes 8, and the layer continues from 20 - 8 = 12.
  layer.beginTime = currentLayerTime(view) - paused;
}

}  // namespace UIViewLayer

namespace CALayerLayerImage {
platform::Image getLayerImage(platform::View& layerOwner) { return platform::render(layerOwner, 2); }
}  // namespace CALayerLayerImage

namespace UIViewAddition {

// Looks at direct subviews only and returns the first match, or null.
std::shared_ptr<platform::View> subViewWithTag(const platform::View& view, int tag) {
  for (const auto& sub : view.subviews()) {
    if (sub->tag() == tag) return sub;
  }
  return nullptr;
}

double radius(const platform::View& view) { return view.layer().cornerRadius; }

void setRadius(platform::View& view, double radius) {
  view.layer().cornerRadius = radius;
  // Clipping is switched on for a radius of 0 as well, and is never switched off here.
  view.setClipsToBounds(true);
}

}  // namespace UIViewAddition
