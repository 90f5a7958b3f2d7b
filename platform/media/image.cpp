/*
 * Stores pixels as packed rows of 8-bit channels and derives new images from them. pixel and
 * setPixel translate between each format and RGBA, so toRGBA and scaled work through them without
 * a case per format, while crop and boxBlur handle the bytes directly. Crop rectangles, caps and
 * solid image sizes are in points and are tied to pixels through the scale; blur radius and scaled
 * sizes are in pixels. The operations leave their input unchanged.
 */
#include "platform/media/image.h"

#include <algorithm>
#include <cmath>

namespace platform {

int bytesPerPixel(PixelFormat f) {
  switch (f) {
    case PixelFormat::Gray8: return 1;
    case PixelFormat::GrayAlpha8: return 2;
    case PixelFormat::RGB8: return 3;
    case PixelFormat::RGBA8: return 4;
  }
  return 4;
}

Image::Image(int widthPx, int heightPx, PixelFormat format, double scale)
    : width_(std::max(0, widthPx)), height_(std::max(0, heightPx)), format_(format), scale_(scale > 0 ? scale : 1) {
  // Widening to size_t before multiplying keeps the byte count of a large image from overflowing
  // int. Negative sides have become 0 and give an empty buffer.
  data_.assign(static_cast<size_t>(width_) * height_ * bytesPerPixel(format_), 0);
}

Image::Rgba Image::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
  const uint8_t* p = data_.data() + (static_cast<size_t>(y) * width_ + x) * bytesPerPixel(format_);
  switch (format_) {
    case PixelFormat::Gray8: return {p[0], p[0], p[0], 255};
    case PixelFormat::GrayAlpha8: return {p[0], p[0], p[0], p[1]};
    case PixelFormat::RGB8: return {p[0], p[1], p[2], 255};
    case PixelFormat::RGBA8: return {p[0], p[1], p[2], p[3]};
  }
  return {};
}

void Image::setPixel(int x, int y, Rgba c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t* p = data_.data() + (static_cast<size_t>(y) * width_ + x) * bytesPerPixel(format_);
  // The weights add up to 1000, so white stays 255; pure red gives 255 * 299 / 1000 = 76.
  uint8_t gray = static_cast<uint8_t>((c.r * 299 + c.g * 587 + c.b * 114) / 1000);
  switch (format_) {
    case PixelFormat::Gray8: p[0] = gray; break;
    case PixelFormat::GrayAlpha8: p[0] = gray; p[1] = c.a; break;
    case PixelFormat::RGB8: p[0] = c.r; p[1] = c.g; p[2] = c.b; break;
    case PixelFormat::RGBA8: p[0] = c.r; p[1] = c.g; p[2] = c.b; p[3] = c.a; break;
  }
}

Image Image::toRGBA() const {
  if (format_ == PixelFormat::RGBA8) return *this;
  Image out(width_, height_, PixelFormat::RGBA8, scale_);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) out.setPixel(x, y, pixel(x, y));
  }
  // The constructor sets only size, format and scale, so caps and name have to be carried over by
  // hand.
  out.caps_ = caps_;
  out.name_ = name_;
  return out;
}

// The stretched pixel is 1 / scale points wide: 21 points at scale 2 with a left cap of 10 leave
// 21 - 10 - 0.5 = 10.5 for the right. A cap of 0 leaves the opposite side at 0 too.
Image Image::stretchableImageWithLeftCapWidthTopCapHeight(double left, double top) const {
  // The right and bottom caps mirror the given ones less the one stretched pixel.
  Caps caps{top, left, top > 0 ? std::max(0.0, height() - top - 1 / scale_) : 0,
            left > 0 ? std::max(0.0, width() - left - 1 / scale_) : 0};
  return resizableImageWithCapInsets(caps);
}

Image Image::resizableImageWithCapInsets(const Caps& caps) const {
  Image out = *this;
  out.caps_ = {std::clamp(caps.top, 0.0, height()), std::clamp(caps.left, 0.0, width()),
               std::clamp(caps.bottom, 0.0, height()), std::clamp(caps.right, 0.0, width())};
  return out;
}

namespace image_ops {

Image imageWithColor(Image::Rgba color, double width, double height, double scale) {
  // At least one pixel per side, so 0.3 points at scale 1 still gives a visible image.
  int w = std::max(1, static_cast<int>(std::lround(width * scale)));
  int h = std::max(1, static_cast<int>(std::lround(height * scale)));
  Image out(w, h, PixelFormat::RGBA8, scale);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) out.setPixel(x, y, color);
  }
  return out;
}

Image crop(const Image& image, double x, double y, double width, double height) {
  double s = image.scale();
  // Edges are widened outwards to whole pixels: at scale 2, x 0.75 and width 1 cover 1.5 to 3.5,
  // so columns 1 to 3 are copied.
  int x0 = std::max(0, static_cast<int>(std::floor(x * s)));
  int y0 = std::max(0, static_cast<int>(std::floor(y * s)));
  int x1 = std::min(image.pixelWidth(), static_cast<int>(std::ceil((x + width) * s)));
  int y1 = std::min(image.pixelHeight(), static_cast<int>(std::ceil((y + height) * s)));
  if (x1 <= x0 || y1 <= y0) return Image(0, 0, image.format(), s);
  Image out(x1 - x0, y1 - y0, image.format(), s);
  int bpp = bytesPerPixel(image.format());
  for (int row = y0; row < y1; ++row) {
    const uint8_t* src = image.data().data() + (static_cast<size_t>(row) * image.pixelWidth() + x0) * bpp;
    std::copy(src, src + static_cast<size_t>(x1 - x0) * bpp,
              out.data().data() + static_cast<size_t>(row - y0) * out.stride());
  }
  return out;
}

namespace {
// One horizontal or vertical pass of a running-sum box filter; edges repeat the border
// pixel so the image does not darken towards its sides.
void boxPass(const std::vector<uint8_t>& src, std::vector<uint8_t>& dst, int w, int h, int radius, bool horizontal) {
  int n = horizontal ? w : h;
  int lines = horizontal ? h : w;
  int window = 2 * radius + 1;
  for (int line = 0; line < lines; ++line) {
    // Maps a position along the line to the byte offset of its pixel; clamping the position is
    // what repeats the border.
    auto at = [&](int i) -> size_t {
      i = std::clamp(i, 0, n - 1);
      int x = horizontal ? i : line, y = horizontal ? line : i;
      return (static_cast<size_t>(y) * w + x) * 4;
    };
    for (int c = 0; c < 4; ++c) {
      int sum = 0;
      for (int i = -radius; i <= radius; ++i) sum += src[at(i) + c];
      for (int i = 0; i < n; ++i) {
        // Adding half the window rounds to nearest: a sum of 13 over 5 samples gives 3, not 2.
        dst[at(i) + c] = static_cast<uint8_t>((sum + window / 2) / window);
        // Slides the window by one, adding the sample that enters and dropping the one that
        // leaves, so the cost per pixel does not grow with the radius. The dropped sample is read
        // after its neighbours were written, so `src` and `dst` must be different buffers.
        sum += src[at(i + radius + 1) + c] - src[at(i - radius) + c];
      }
    }
  }
}
}  // namespace

Image boxBlur(const Image& image, int radius, int passes) {
  Image out = image.toRGBA();
  if (radius < 1 || out.isEmpty()) return out;
  int w = out.pixelWidth(), h = out.pixelHeight();
  // Blur premultiplied values so transparent pixels do not bleed their colour.
  std::vector<uint8_t> a = out.data();
  for (size_t i = 0; i < a.size(); i += 4) {
    for (int c = 0; c < 3; ++c) a[i + c] = static_cast<uint8_t>((a[i + c] * a[i + 3] + 127) / 255);
  }
  std::vector<uint8_t> b(a.size());
  for (int p = 0; p < std::max(1, passes); ++p) {
    // A horizontal and a vertical pass together make the square box. Each round ends in `a`, which
    // the next round and the final step read.
    boxPass(a, b, w, h, radius, true);
    boxPass(b, a, w, h, radius, false);
  }
  for (size_t i = 0; i < a.size(); i += 4) {
    uint8_t alpha = a[i + 3];
    // Undoes the premultiplying, with some rounding loss: 200 at alpha 128 is held as 100 and
    // comes back as 199. Alpha 0 has no colour to recover and becomes black.
    for (int c = 0; c < 3; ++c) a[i + c] = alpha ? static_cast<uint8_t>(std::min(255, (a[i + c] * 255 + alpha / 2) / alpha)) : 0;
  }
  out.data() = std::move(a);
  return out;
}

Image scaled(const Image& image, int widthPx, int heightPx) {
  Image out(std::max(0, widthPx), std::max(0, heightPx), image.format(), image.scale());
  // An empty source gives a blank image of the requested size.
  if (image.isEmpty()) return out;
  for (int y = 0; y < out.pixelHeight(); ++y) {
    for (int x = 0; x < out.pixelWidth(); ++x) {
      // Integer division picks the source pixel: from 4 columns to 2, columns 0 and 2 are taken.
      // The loops run only for positive target sizes, so neither division is by zero.
      out.setPixel(x, y, image.pixel(x * image.pixelWidth() / widthPx, y * image.pixelHeight() / heightPx));
    }
  }
  return out;
}

}  // namespace image_ops
}  // namespace platform
