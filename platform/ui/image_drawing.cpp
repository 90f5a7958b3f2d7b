/*
 * Converts between Image's straight-alpha RGBA pixels and cairo's premultiplied ARGB32 surfaces,
 * and draws an image into a rectangle by its content mode. Drawing first turns the image into a
 * temporary surface, then paints it through one helper: nine parts for a stretchable image that
 * fills its rectangle, one part otherwise. Both paths destroy the surface before returning.
 */
#include "platform/ui/image_drawing.h"

#include <algorithm>
#include <cmath>

namespace platform {

cairo_surface_t* surfaceFromImage(const Image& image) {
  Image rgba = image.toRGBA();
  int w = rgba.pixelWidth(), h = rgba.pixelHeight();
  // An image without pixels still gets a 1 by 1 surface, which stays clear because the loops below
  // copy nothing.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, w), std::max(1, h));
  cairo_surface_flush(s);
  unsigned char* dst = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      Image::Rgba p = rgba.pixel(x, y);
      uint32_t a = p.a;
      // Adding 127 rounds to the nearest value. A red of 200 at alpha 128 gives (25600 + 127) /
      // 255 = 100; imageFromSurface turns that back into 199, so a round trip through translucent
      // pixels can be off slightly.
      uint32_t r = (p.r * a + 127) / 255, g = (p.g * a + 127) / 255, b = (p.b * a + 127) / 255;
      row[x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
  // Cairo must be told that the pixels were written behind its back, just as the flush above had
  // to come before writing.
  cairo_surface_mark_dirty(s);
  return s;
}

Image imageFromSurface(cairo_surface_t* surface, double scale) {
  // Finishes any drawing cairo still holds back, so the bytes read below are up to date.
  cairo_surface_flush(surface);
  int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* src = cairo_image_surface_get_data(surface);
  Image out(w, h, PixelFormat::RGBA8, scale);
  // Straight into the pixels, row by row: every picture a test or a blurred sheet takes of the
  // window comes through here, so it is kept to the arithmetic each pixel needs.
  uint8_t* dst = out.data().data();
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<const uint32_t*>(src + static_cast<size_t>(y) * stride);
    // The destination pointer runs on from row to row without a gap, while the source restarts at
    // each stride, since cairo may pad its rows.
    for (int x = 0; x < w; ++x, dst += 4) {
      const uint32_t v = row[x];
      const uint32_t a = v >> 24;
      if (a == 255) {  // opaque: nothing to undo
        dst[0] = static_cast<uint8_t>(v >> 16);
        dst[1] = static_cast<uint8_t>(v >> 8);
        dst[2] = static_cast<uint8_t>(v);
        dst[3] = 255;
      } else if (a != 0) {  // cairo's colours come multiplied by their alpha
        // Half of alpha is added to round to nearest. The cap matters when a colour exceeds its
        // alpha: 200 at alpha 100 would give 510, which would wrap in a byte.
        const auto un = [a](uint32_t c) { return static_cast<uint8_t>(std::min<uint32_t>(255, (c * 255 + a / 2) / a)); };
        dst[0] = un((v >> 16) & 0xff);
        dst[1] = un((v >> 8) & 0xff);
        dst[2] = un(v & 0xff);
        dst[3] = static_cast<uint8_t>(a);
      }  // a clear pixel stays the zeros the image starts with
    }
  }
  return out;
}

namespace {
// Paints the part `src` of the surface, given in points, stretched over `dst` in user space;
// `scale` turns points into the surface's pixels. A part with no area is skipped, which also keeps
// the divisions below from dividing by zero.
void drawPart(cairo_t* cr, cairo_surface_t* s, double scale, const Rect& src, const Rect& dst, double alpha) {
  if (src.isEmpty() || dst.isEmpty()) return;
  cairo_save(cr);
  cairo_rectangle(cr, dst.origin.x, dst.origin.y, dst.size.width, dst.size.height);
  cairo_clip(cr);
  cairo_translate(cr, dst.origin.x, dst.origin.y);
  // From here one unit is one surface pixel. A source 10 points wide at scale 2 is 20 pixels; over
  // a destination 40 wide the factor is 2.
  cairo_scale(cr, dst.size.width / (src.size.width * scale), dst.size.height / (src.size.height * scale));
  cairo_set_source_surface(cr, s, -src.origin.x * scale, -src.origin.y * scale);
  // Filter and extend belong to the source pattern, so they are set after the source. Padding
  // repeats the edge pixels, so smoothing at the image's border does not mix in transparency.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
}
}  // namespace

void drawImage(cairo_t* cr, const Image& image, const Rect& dest, ContentMode mode, double alpha) {
  if (image.isEmpty() || dest.isEmpty()) return;
  cairo_surface_t* s = surfaceFromImage(image);
  double iw = image.width(), ih = image.height(), sc = image.scale();
  if (image.isStretchable() && mode == ContentMode::ScaleToFill) {
    const auto& c = image.capInsets();
    // Cut positions in the image and in the destination; the caps keep their size and the middle
    // takes the rest. An image 30 wide with caps of 10, drawn 100 wide from 0, is cut at 0, 10,
    // 20, 30 and lands on 0, 10, 90, 100.
    double xs[4] = {0, c.left, iw - c.right, iw};
    double xd[4] = {dest.origin.x, dest.origin.x + c.left, dest.maxX() - c.right, dest.maxX()};
    double ys[4] = {0, c.top, ih - c.bottom, ih};
    double yd[4] = {dest.origin.y, dest.origin.y + c.top, dest.maxY() - c.bottom, dest.maxY()};
    // The seams between the parts fall on whole device pixels: two parts meeting inside a
    // pixel would each cover only their share of it, and what lies beneath would show
    // through as a faint line across the picture.
    for (int i = 1; i < 3; ++i) {
      double x = xd[i], y = yd[i];
      cairo_user_to_device(cr, &x, &y);
      x = std::round(x);
      y = std::round(y);
      cairo_device_to_user(cr, &x, &y);
      // Rounding may carry a seam past the outer edge, so it is held within the destination.
      xd[i] = std::clamp(x, xd[0], xd[3]);
      yd[i] = std::clamp(y, yd[0], yd[3]);
    }
    for (int r = 0; r < 3; ++r) {
      for (int k = 0; k < 3; ++k) {
        drawPart(cr, s, sc, Rect(xs[k], ys[r], xs[k + 1] - xs[k], ys[r + 1] - ys[r]),
                 Rect(xd[k], yd[r], xd[k + 1] - xd[k], yd[r + 1] - yd[r]), alpha);
      }
    }
    cairo_surface_destroy(s);
    return;
  }
  Rect target = dest;
  switch (mode) {
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
      // The smaller factor shows the whole image, the larger covers the whole rectangle. For 100
      // by 50 in 200 by 200, fit uses 2 (200 by 100) and fill uses 4 (400 by 200).
      double f = mode == ContentMode::ScaleAspectFit ? std::min(dest.size.width / iw, dest.size.height / ih)
                                                      : std::max(dest.size.width / iw, dest.size.height / ih);
      target = Rect(dest.midX() - iw * f / 2, dest.midY() - ih * f / 2, iw * f, ih * f);
      break;
    }
    case ContentMode::Center: target = Rect(dest.midX() - iw / 2, dest.midY() - ih / 2, iw, ih); break;
    case ContentMode::Top: target = Rect(dest.midX() - iw / 2, dest.origin.y, iw, ih); break;
    case ContentMode::Bottom: target = Rect(dest.midX() - iw / 2, dest.maxY() - ih, iw, ih); break;
    case ContentMode::Left: target = Rect(dest.origin.x, dest.midY() - ih / 2, iw, ih); break;
    case ContentMode::Right: target = Rect(dest.maxX() - iw, dest.midY() - ih / 2, iw, ih); break;
    case ContentMode::ScaleToFill: break;
  }
  cairo_save(cr);
  // The target may reach outside `dest` when filling or when drawn at its own size, and drawPart
  // clips only to the target.
  cairo_rectangle(cr, dest.origin.x, dest.origin.y, dest.size.width, dest.size.height);
  cairo_clip(cr);
  drawPart(cr, s, sc, Rect(0, 0, iw, ih), target, alpha);
  cairo_restore(cr);
  cairo_surface_destroy(s);
}

}  // namespace platform
