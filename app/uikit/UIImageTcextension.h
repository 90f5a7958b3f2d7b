#pragma once

#include <functional>
#include <memory>

#include "platform/media/image.h"
#include "platform/media/image_reducer.h"
#include "platform/services/image_loader.h"
#include "platform/ui/color.h"
#include "platform/ui/geometry.h"
#include "platform/ui/view.h"

// Screenshots and box-blurred copies, the frosted backgrounds behind sheets and menus.
namespace UIImageTcextension {
// Everything the application's windows show, at scale 2 whatever the screen's own scale.
platform::Image screenshot();
// Box blur with a 7 x 7 kernel.
platform::Image bluredImage(const platform::Image& image);
// Box blur with the kernel of blurKernelSize(level); the copy has scale 1.
platform::Image blurryImageWithBlurLevel(const platform::Image& image, double level);
// 0..1 -> the odd number at or above level x 100; any other level (or NaN) -> 51.
int blurKernelSize(double level);
// A k x k box blur with the edges extended; any pixel format is read as RGBA8 first.
platform::Image boxBlur(const platform::Image& image, int kernel);

// What a view of `pixels` shows of a picture larger than it, blurred at `level`: for an aspect
// fill the centred part in the view's proportions, otherwise the whole picture, reduced to the
// view's pixels; a picture no larger than the view is blurred whole. The blur's cost follows
// the view, not the picture.
platform::Image blurryImageAsShown(const platform::Image& image, platform::PixelSize pixels, platform::ContentMode mode,
                                   double level);
// A load that decodes a picture for such a view and blurs it on the loader's worker.
platform::ImageFit blurryFit(platform::PixelSize pixels, platform::ContentMode mode, double level);

// Told of every blur before it runs, on the thread that runs it, with the picture handed to it
// (tests count what is blurred and where). Any thread.
void setBlurObserver(std::function<void(const platform::Image&)> observer);
}  // namespace UIImageTcextension

// One-colour images for button backgrounds.
namespace UIImageCommon {
// 1 x 1 point of the colour.
platform::Image imageWithColor(const platform::Color& color);
// An image of the frame's size (scale 1, not opaque) with the frame's area filled.
platform::Image imageWithColorWithFrame(const platform::Color& color, const platform::Rect& frame);
}  // namespace UIImageCommon

namespace UIImageTCAddition {
// Stretches from the centre: caps of half the width and half the height, whole points.
std::shared_ptr<const platform::Image> streImage(const std::shared_ptr<const platform::Image>& image);
}  // namespace UIImageTCAddition
