/*
 * Chooses a reduced size and averages a picture down to it while keeping just one row of sums. The
 * constructor assigns every source column to a result column, addRow adds the source rows of one
 * band together, and flushBand writes the band out as a result row. reduced drives these steps for
 * an image already in memory. Rows must arrive in order, and take comes last because it moves the
 * result out.
 */
#include "platform/media/image_reducer.h"

#include <algorithm>

namespace platform {

PixelSize coverSize(PixelSize picture, PixelSize target) {
  if (picture.isEmpty() || target.isEmpty()) return picture;
  if (target.width >= picture.width || target.height >= picture.height) return picture;
  // The products of two sides can exceed int, so they are computed in 64 bits.
  const std::int64_t pw = picture.width, ph = picture.height, tw = target.width, th = target.height;
  // The side whose ratio to the target is the larger one sets the scale; the other is rounded up.
  if (tw * ph >= th * pw) {
    return {target.width, static_cast<int>(std::clamp<std::int64_t>((ph * tw + pw - 1) / pw, 1, ph))};
  }
  // Covering 100 x 100 with 4000 x 3000 ends here: 4000 * 100 / 3000 is 133.3, rounded up to 134 x
  // 100.
  return {static_cast<int>(std::clamp<std::int64_t>((pw * th + ph - 1) / ph, 1, pw)), target.height};
}

ImageReducer::ImageReducer(PixelSize source, PixelSize result, PixelFormat format)
    : source_{std::max(0, source.width), std::max(0, source.height)},
      result_{std::clamp(result.width, source_.width > 0 ? 1 : 0, source_.width),
              std::clamp(result.height, source_.height > 0 ? 1 : 0, source_.height)},
      channels_(bytesPerPixel(format)),
      alpha_(format == PixelFormat::RGBA8 || format == PixelFormat::GrayAlpha8),
      out_(result_.width, result_.height, format, 1) {
  column_.resize(static_cast<std::size_t>(source_.width));
  columnCount_.assign(static_cast<std::size_t>(result_.width), 0);
  for (int x = 0; x < source_.width; ++x) {
    // Five columns reduced to two map to 0, 0, 0, 1, 1, with counts 3 and 2. The result is never
    // wider than the source, so every result column gets at least one and flushBand never divides
    // by a zero count.
    const int to = static_cast<int>(std::int64_t(x) * result_.width / source_.width);
    column_[static_cast<std::size_t>(x)] = to;
    ++columnCount_[static_cast<std::size_t>(to)];
  }
  sums_.assign(static_cast<std::size_t>(result_.width) * channels_, 0);
}

void ImageReducer::addRow(const std::uint8_t* row) {
  // Ignores surplus rows, and keeps a source of height 0 from reaching the division below.
  if (isComplete()) return;
  const int band = static_cast<int>(std::int64_t(rowsSeen_) * result_.height / source_.height);
  // The finished band must be written before band_ moves on, as flushBand uses band_ as its output
  // row.
  if (band != band_) flushBand();
  band_ = band;
  const int alphaAt = channels_ - 1;
  for (int x = 0; x < source_.width; ++x) {
    const std::uint8_t* p = row + static_cast<std::size_t>(x) * channels_;
    std::uint64_t* s = &sums_[static_cast<std::size_t>(column_[static_cast<std::size_t>(x)]) * channels_];
    if (alpha_) {
      const std::uint32_t a = p[alphaAt];
      for (int c = 0; c < alphaAt; ++c) s[c] += std::uint32_t(p[c]) * a;
      s[alphaAt] += a;
    } else {
      for (int c = 0; c < channels_; ++c) s[c] += p[c];
    }
  }
  ++bandRows_;
  // No later row would trigger the last band, so it is flushed here.
  if (++rowsSeen_ == source_.height) flushBand();
}

void ImageReducer::flushBand() {
  if (bandRows_ == 0) return;
  std::uint8_t* o = out_.data().data() + static_cast<std::size_t>(band_) * out_.stride();
  const int alphaAt = channels_ - 1;
  for (int x = 0; x < result_.width; ++x) {
    std::uint64_t* s = &sums_[static_cast<std::size_t>(x) * channels_];
    const std::uint64_t n = std::uint64_t(columnCount_[static_cast<std::size_t>(x)]) * bandRows_;
    std::uint8_t* p = o + static_cast<std::size_t>(x) * channels_;
    if (alpha_) {
      const std::uint64_t a = s[alphaAt];
      // Colour is divided by the alpha sum, not the pixel count: an opaque 200 beside a fully
      // transparent 50 stays 200, while alpha averages to 128.
      for (int c = 0; c < alphaAt; ++c) p[c] = a == 0 ? 0 : static_cast<std::uint8_t>((s[c] + a / 2) / a);
      p[alphaAt] = static_cast<std::uint8_t>((a + n / 2) / n);
    } else {
      for (int c = 0; c < channels_; ++c) p[c] = static_cast<std::uint8_t>((s[c] + n / 2) / n);
    }
  }
  std::fill(sums_.begin(), sums_.end(), 0);
  bandRows_ = 0;
}

Image ImageReducer::take() { return std::move(out_); }

Image reduced(const Image& image, PixelSize size) {
  const PixelSize own{image.pixelWidth(), image.pixelHeight()};
  const PixelSize to{std::clamp(size.width, 1, std::max(1, own.width)), std::clamp(size.height, 1, std::max(1, own.height))};
  // An unchanged size returns a plain copy that keeps scale and caps; a reduced image gets
  // neither.
  if (image.isEmpty() || to == own) return image;
  ImageReducer reducer(own, to, image.format());
  for (int y = 0; y < own.height; ++y) reducer.addRow(image.data().data() + static_cast<std::size_t>(y) * image.stride());
  Image out = reducer.take();
  out.setName(image.name());
  return out;
}

}  // namespace platform
