#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class PixelFormat { Gray8, GrayAlpha8, RGB8, RGBA8 };

int bytesPerPixel(PixelFormat f);

// A bitmap image: pixels (straight, not premultiplied alpha), a scale (pixels per point)
// and the caps that stay unstretched when it is drawn larger. Immutable once shared.
class Image {
 public:
  struct Caps {
    double top = 0, left = 0, bottom = 0, right = 0;  // points
    bool operator==(const Caps&) const = default;
  };
  struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
  };

  Image() = default;
  // A blank (transparent black) image.
  Image(int widthPx, int heightPx, PixelFormat format = PixelFormat::RGBA8, double scale = 1);

  int pixelWidth() const { return width_; }
  int pixelHeight() const { return height_; }
  PixelFormat format() const { return format_; }
  double scale() const { return scale_; }
  void setScale(double s) { scale_ = s > 0 ? s : 1; }
  // Size in points.
  double width() const { return width_ / scale_; }
  double height() const { return height_ / scale_; }
  bool isEmpty() const { return width_ == 0 || height_ == 0; }
  const std::string& name() const { return name_; }
  void setName(std::string n) { name_ = std::move(n); }

  const std::vector<uint8_t>& data() const { return data_; }
  std::vector<uint8_t>& data() { return data_; }
  int stride() const { return width_ * bytesPerPixel(format_); }
  // Any format read as RGBA; out-of-range reads give transparent black.
  Rgba pixel(int x, int y) const;
  void setPixel(int x, int y, Rgba c);

  // The same pixels as RGBA8.
  Image toRGBA() const;

  const Caps& capInsets() const { return caps_; }
  bool isStretchable() const { return caps_ != Caps{}; }
  // A copy whose middle stretches and whose caps keep their size.
  Image stretchableImageWithLeftCapWidthTopCapHeight(double left, double top) const;
  Image resizableImageWithCapInsets(const Caps& caps) const;

 private:
  int width_ = 0;
  int height_ = 0;
  PixelFormat format_ = PixelFormat::RGBA8;
  double scale_ = 1;
  std::vector<uint8_t> data_;
  Caps caps_;
  std::string name_;
};

// Images from colours, parts and blurs.
namespace image_ops {
// A solid image of `width` x `height` points.
Image imageWithColor(Image::Rgba color, double width = 1, double height = 1, double scale = 1);
// The part of the image inside the rectangle (points), clipped to the image; empty when
// nothing of it lies inside.
Image crop(const Image& image, double x, double y, double width, double height);
// Box blur of `radius` pixels, `passes` times (three passes look like a Gaussian).
// Any format is converted to RGBA first; a radius below 1 returns the RGBA copy.
Image boxBlur(const Image& image, int radius, int passes = 3);
// Scales to a size in pixels (nearest neighbour, enough for thumbnails).
Image scaled(const Image& image, int widthPx, int heightPx);
}  // namespace image_ops

}  // namespace platform
