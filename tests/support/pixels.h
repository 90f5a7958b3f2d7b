#pragma once

#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>

#include "platform/media/image.h"
#include "platform/ui/color.h"
#include "platform/ui/geometry.h"

// Reading rendered pictures in tests: rectangles are in points of a picture drawn at
// `scale` pixels per point.
namespace duvtest {

// Whether a pixel shows the colour (opaque), each channel within `tolerance` of 255.
inline bool looksLike(platform::Image::Rgba p, platform::Color c, int tolerance = 12) {
  auto close = [tolerance](int seen, double want) { return std::abs(seen - static_cast<int>(std::lround(want * 255))) <= tolerance; };
  return close(p.r, c.r) && close(p.g, c.g) && close(p.b, c.b);
}

// The pixels of the rectangle that satisfy `match`.
inline int countPixels(const platform::Image& picture, const platform::Rect& r, double scale,
                       const std::function<bool(platform::Image::Rgba)>& match) {
  int n = 0;
  for (int y = static_cast<int>(r.minY() * scale); y < static_cast<int>(std::ceil(r.maxY() * scale)); ++y) {
    for (int x = static_cast<int>(r.minX() * scale); x < static_cast<int>(std::ceil(r.maxX() * scale)); ++x) {
      n += match(picture.pixel(x, y)) ? 1 : 0;
    }
  }
  return n;
}

inline int countLike(const platform::Image& picture, const platform::Rect& r, double scale, platform::Color c,
                     int tolerance = 12) {
  return countPixels(picture, r, scale, [&](platform::Image::Rgba p) { return looksLike(p, c, tolerance); });
}

// How many pixels of the rectangle differ between two pictures of the same size.
inline int countDiffering(const platform::Image& a, const platform::Image& b, const platform::Rect& r, double scale) {
  int n = 0;
  for (int y = static_cast<int>(r.minY() * scale); y < static_cast<int>(std::ceil(r.maxY() * scale)); ++y) {
    for (int x = static_cast<int>(r.minX() * scale); x < static_cast<int>(std::ceil(r.maxX() * scale)); ++x) {
      n += a.pixel(x, y) == b.pixel(x, y) ? 0 : 1;
    }
  }
  return n;
}

// Whether `after` is `before` with `c` painted over it at some coverage (an antialiased
// edge of a line in that colour): every channel moved the same share of the way to `c`.
inline bool paintedOver(platform::Image::Rgba before, platform::Image::Rgba after, platform::Color c,
                        int tolerance = 4) {
  const int from[3] = {before.r, before.g, before.b}, to[3] = {after.r, after.g, after.b};
  const double want[3] = {c.r * 255, c.g * 255, c.b * 255};
  int widest = 0;
  for (int i = 1; i < 3; ++i) {
    if (std::abs(want[i] - from[i]) > std::abs(want[widest] - from[widest])) widest = i;
  }
  if (std::abs(want[widest] - from[widest]) < 1) return false;
  const double share = (to[widest] - from[widest]) / (want[widest] - from[widest]);
  if (share <= 0.05 || share > 1.02) return false;
  for (int i = 0; i < 3; ++i) {
    if (std::abs(from[i] + share * (want[i] - from[i]) - to[i]) > tolerance) return false;
  }
  return true;
}

// The smallest rectangle (points) holding every pixel of `r` that satisfies `match`; none
// when no pixel does.
inline std::optional<platform::Rect> extentOf(const platform::Image& picture, const platform::Rect& r, double scale,
                                              const std::function<bool(platform::Image::Rgba)>& match) {
  int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
  for (int y = static_cast<int>(r.minY() * scale); y < static_cast<int>(std::ceil(r.maxY() * scale)); ++y) {
    for (int x = static_cast<int>(r.minX() * scale); x < static_cast<int>(std::ceil(r.maxX() * scale)); ++x) {
      if (!match(picture.pixel(x, y))) continue;
      minX = std::min(minX, x);
      minY = std::min(minY, y);
      maxX = std::max(maxX, x);
      maxY = std::max(maxY, y);
    }
  }
  if (maxX < 0) return std::nullopt;
  return platform::Rect(minX / scale, minY / scale, (maxX - minX + 1) / scale, (maxY - minY + 1) / scale);
}

}  // namespace duvtest
