#pragma once

#include <cairo.h>

#include "platform/media/image.h"
#include "platform/ui/geometry.h"
#include "platform/ui/view.h"

namespace platform {

// Draws `image` into `dest` (user space of `cr`) as the content mode says; a stretchable
// image keeps its caps and stretches its middle.
void drawImage(cairo_t* cr, const Image& image, const Rect& dest, ContentMode mode = ContentMode::ScaleToFill,
               double alpha = 1);

// A cairo surface with the image's pixels (premultiplied ARGB32); caller destroys it.
cairo_surface_t* surfaceFromImage(const Image& image);
// The RGBA8 image of a surface; `scale` sets pixels per point.
Image imageFromSurface(cairo_surface_t* surface, double scale);

}  // namespace platform
