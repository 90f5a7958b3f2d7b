#pragma once

#include <cstdint>
#include <vector>

#include "platform/media/image.h"

namespace platform {

struct PixelSize {
  int width = 0;
  int height = 0;
  bool isEmpty() const { return width <= 0 || height <= 0; }
  bool operator==(const PixelSize&) const = default;
};

// The least size, in the picture's own proportions, that still covers `target` (what a view
// filling itself with the picture shows of it). A picture no larger than that, or an empty
// target, keeps its own size: pictures are reduced, never enlarged.
PixelSize coverSize(PixelSize picture, PixelSize target);

// Reduces a picture handed over one row at a time, top to bottom, to a size no larger in
// either direction: each pixel of the result is the mean of the source pixels that fall in
// it, weighted by their alpha so that transparent pixels lend no colour. It holds one row of
// sums and the result, never the source. One picture per object; any thread, one at a time.
class ImageReducer {
 public:
  ImageReducer(PixelSize source, PixelSize result, PixelFormat format);
  // The next source row: source.width pixels of the format, packed.
  void addRow(const std::uint8_t* row);
  bool isComplete() const { return rowsSeen_ == source_.height; }
  // The result, scale 1; complete once every source row was added.
  Image take();

 private:
  void flushBand();

  const PixelSize source_;
  const PixelSize result_;
  const int channels_;
  const bool alpha_;
  std::vector<int> column_;                // source column -> result column
  std::vector<std::uint32_t> columnCount_;  // source columns in each result column
  std::vector<std::uint64_t> sums_;         // per result pixel and channel, colour premultiplied
  int rowsSeen_ = 0;
  int band_ = 0;       // the result row the rows now added fall in
  int bandRows_ = 0;   // source rows added to it
  Image out_;
};

// An image already decoded, reduced the same way (each side clamped to 1 and the image's own;
// scale 1, the name kept).
Image reduced(const Image& image, PixelSize size);

}  // namespace platform
