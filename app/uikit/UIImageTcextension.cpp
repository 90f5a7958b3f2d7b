/*
 * Blurs pictures, captures the screen and builds one-colour and stretchable images. The blurs all
 * end in boxBlur: the level-based functions first turn the level into an odd kernel size, and
 * blurryImageAsShown crops and reduces a large picture beforehand so that fewer pixels are summed.
 * blurryFit packs that path into a callback that can run later. The observer is the one thing kept
 * between calls, and it is read and written under a mutex.
 */
#include "app/uikit/UIImageTcextension.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/renderer.h"

namespace UIImageTcextension {

namespace {

std::mutex& observerMutex() {
  static std::mutex m;
  return m;
}
std::function<void(const platform::Image&)>& observerSlot() {
  static std::function<void(const platform::Image&)> observer;
  return observer;
}

// The centred part of a picture in the proportions of `view` (what an aspect fill shows).
platform::Image centredPart(const platform::Image& image, platform::PixelSize view) {
  // 64 bits, because the cross products below can exceed an int for large pictures.
  const std::int64_t w = image.pixelWidth(), h = image.pixelHeight();
  std::int64_t pw = w, ph = h;
  // Compares the two aspect ratios without dividing. A 400 x 300 picture for a 100 x 100 view is
  // too wide (40000 > 30000), so pw becomes 300 and 50 pixels go from each side. The lower limit
  // of 1 keeps a very thin picture from vanishing.
  if (w * view.height > h * view.width) {
    pw = std::max<std::int64_t>(1, (h * view.width + view.height / 2) / view.height);
  } else {
    ph = std::max<std::int64_t>(1, (w * view.height + view.width / 2) / view.width);
  }
  if (pw == w && ph == h) return image;
  const double s = image.scale();
  // The offsets are halved as integers to land on whole pixels; dividing by the scale then turns
  // pixels into the units crop is given.
  platform::Image part = platform::image_ops::crop(image, static_cast<double>((w - pw) / 2) / s,
                                                   static_cast<double>((h - ph) / 2) / s, pw / s, ph / s);
  part.setName(image.name());
  return part;
}

}  // namespace

platform::Image screenshot() { return platform::renderScreen(2); }

void setBlurObserver(std::function<void(const platform::Image&)> observer) {
  std::lock_guard lock(observerMutex());
  observerSlot() = std::move(observer);
}

int blurKernelSize(double level) {
  // Written as a negation so that NaN, which fails both comparisons, also gets 51.
  if (!(level >= 0 && level <= 1)) return 51;
  // Setting the lowest bit makes the size odd: 0.5 gives 50, then 51; 0 gives 1, a blur that
  // averages nothing.
  return static_cast<int>(level * 100) | 1;
}

platform::Image boxBlur(const platform::Image& image, int kernel) {
  std::function<void(const platform::Image&)> observer;
  {
    std::lock_guard lock(observerMutex());
    // Copied under the lock but called after it is released, so an observer may itself call
    // setBlurObserver without a deadlock.
    observer = observerSlot();
  }
  if (observer) observer(image);
  platform::Image converted;  // only for pictures of another format
  // src may refer to converted, which therefore has to live until the function ends.
  const platform::Image& src =
      image.format() == platform::PixelFormat::RGBA8 ? image : (converted = image.toRGBA());
  const int w = src.pixelWidth();
  const int h = src.pixelHeight();
  platform::Image out(w, h, platform::PixelFormat::RGBA8, 1);
  // The clamped indexes below need at least one column and one row.
  if (w == 0 || h == 0) return out;
  // An even kernel grows to the next odd size (6 gives r = 3, k = 7), and anything below 1 counts
  // as 1.
  const int r = std::max(kernel, 1) / 2;
  const int k = 2 * r + 1;
  const size_t n = static_cast<size_t>(w) * h;
  // Premultiplied, so transparent pixels do not darken their neighbours; one row at a time.
  std::vector<uint32_t> line(static_cast<size_t>(w) * 4);
  const uint8_t* px = src.data().data();
  auto clampTo = [](int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
  // Horizontal sums, then vertical sums of those: the k x k window with clamped edges.
  std::vector<uint32_t> rows(n * 4);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = px + static_cast<size_t>(y) * w * 4;
    for (int x = 0; x < w; ++x) {
      uint32_t a = row[x * 4 + 3];
      // Rounds to the nearest step: colour 200 at alpha 128 is stored as 100.
      for (int c = 0; c < 3; ++c) line[x * 4 + c] = (row[x * 4 + c] * a + 127) / 255;
      line[x * 4 + 3] = a;
    }
    uint32_t* dst = &rows[static_cast<size_t>(y) * w * 4];
    for (int c = 0; c < 4; ++c) {
      uint32_t sum = 0;
      // The window around x = 0, with the first pixel standing in for those left of the edge: for
      // r = 1 it sums pixels 0, 0 and 1.
      for (int i = -r; i <= r; ++i) sum += line[clampTo(i, w - 1) * 4 + c];
      for (int x = 0; x < w; ++x) {
        dst[x * 4 + c] = sum;
        // Slides the window by one pixel, so the cost per pixel does not grow with the kernel. For
        // r = 1 at x = 0, pixel 2 enters and one copy of pixel 0 leaves.
        sum += line[clampTo(x + r + 1, w - 1) * 4 + c];
        sum -= line[clampTo(x - r, w - 1) * 4 + c];
      }
    }
  }
  // The row sums were left undivided, so the mean is rounded once, here. The 64 bits matter for
  // very large kernels, as 255 x k x k passes 32 bits above k = 4104.
  const uint64_t area = static_cast<uint64_t>(k) * k;
  uint8_t* o = out.data().data();
  for (int x = 0; x < w; ++x) {
    for (int c = 0; c < 4; ++c) {
      auto at = [&](int y) { return rows[(static_cast<size_t>(clampTo(y, h - 1)) * w + x) * 4 + c]; };
      uint64_t sum = 0;
      for (int i = -r; i <= r; ++i) sum += at(i);
      for (int y = 0; y < h; ++y) {
        o[(static_cast<size_t>(y) * w + x) * 4 + c] = static_cast<uint8_t>((sum + area / 2) / area);
        sum += at(y + r + 1);
        sum -= at(y - r);
      }
    }
  }
  // Divides the opacity back out of the colours. Alpha 0 has no colour to recover and would divide
  // by zero.
  for (size_t i = 0; i < n; ++i) {
    uint32_t a = o[i * 4 + 3];
    for (int c = 0; c < 3; ++c) {
      o[i * 4 + c] = a == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(255, (o[i * 4 + c] * 255 + a / 2) / a));
    }
  }
  return out;
}

platform::Image bluredImage(const platform::Image& image) { return boxBlur(image, 7); }

platform::Image blurryImageWithBlurLevel(const platform::Image& image, double level) {
  return boxBlur(image, blurKernelSize(level));
}

platform::Image blurryImageAsShown(const platform::Image& image, platform::PixelSize pixels, platform::ContentMode mode,
                                   double level) {
  // A picture no larger than the view is blurred whole, as it comes.
  if (pixels.isEmpty() || (image.pixelWidth() <= pixels.width && image.pixelHeight() <= pixels.height)) {
    // An empty view size ends here too and does not reach centredPart, which divides by the view's
    // sides.
    return blurryImageWithBlurLevel(image, level);
  }
  const platform::Image part = mode == platform::ContentMode::ScaleAspectFill ? centredPart(image, pixels) : image;
  // Taken side by side so that neither side is enlarged: a stretched 4000 x 100 picture in a 400 x
  // 300 view is reduced to 400 x 100.
  const platform::PixelSize shown{std::min(pixels.width, part.pixelWidth()), std::min(pixels.height, part.pixelHeight())};
  return blurryImageWithBlurLevel(platform::reduced(part, shown), level);
}

platform::ImageFit blurryFit(platform::PixelSize pixels, platform::ContentMode mode, double level) {
  platform::ImageFit fit;
  fit.cover = pixels;
  // to_string writes six decimals, as in "blur 0.500000 fill"; the size is not in the name, only
  // in cover.
  fit.effectName = "blur " + std::to_string(level) + (mode == platform::ContentMode::ScaleAspectFill ? " fill" : " stretch");
  // Captures by value, since the callback outlives this call's parameters.
  fit.effect = [pixels, mode, level](const platform::Image& picture) {
    return blurryImageAsShown(picture, pixels, mode, level);
  };
  return fit;
}

}  // namespace UIImageTcextension

namespace UIImageCommon {

namespace {
platform::Image::Rgba rgba(const platform::Color& c) {
  // Clamped first, as a component outside 0..1 would not fit the byte; 0.5 becomes 128.
  auto ch = [](double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}
}  // namespace

platform::Image imageWithColor(const platform::Color& color) {
  return imageWithColorWithFrame(color, platform::Rect(0, 0, 1, 1));
}

platform::Image imageWithColorWithFrame(const platform::Color& color, const platform::Rect& frame) {
  const int w = std::max(0, static_cast<int>(std::ceil(frame.size.width)));
  const int h = std::max(0, static_cast<int>(std::ceil(frame.size.height)));
  platform::Image image(w, h, platform::PixelFormat::RGBA8, 1);
  // The origin counts inside the image: a frame at (2, 3) of size 10 x 10 fills columns 2 to 9 and
  // rows 3 to 9.
  const int x0 = std::clamp(static_cast<int>(std::floor(frame.origin.x)), 0, w);
  const int y0 = std::clamp(static_cast<int>(std::floor(frame.origin.y)), 0, h);
  const platform::Image::Rgba fill = rgba(color);
  for (int y = y0; y < h; ++y) {
    for (int x = x0; x < w; ++x) image.setPixel(x, y, fill);
  }
  return image;
}

}  // namespace UIImageCommon

namespace UIImageTCAddition {

std::shared_ptr<const platform::Image> streImage(const std::shared_ptr<const platform::Image>& image) {
  if (!image) return nullptr;
  return std::make_shared<const platform::Image>(
      image->stretchableImageWithLeftCapWidthTopCapHeight(std::floor(image->width() / 2), std::floor(image->height() / 2)));
}

}  // namespace UIImageTCAddition
