#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/image.h"

namespace platform {

// A rectangle in coordinates normalised to a picture: (0, 0) its top left, (1, 1) its
// bottom right.
struct NormalizedRect {
  double x = 0, y = 0, width = 1, height = 1;
  bool operator==(const NormalizedRect&) const = default;
};

// Draws a text as a QR code with libqrencode. Stateless; any thread.
class QRCodeWriter {
 public:
  enum class Level { L, M, Q, H };

  // A black-on-white RGBA image of exactly `sidePx` by `sidePx`: the text in 8-bit mode
  // (bytes and case kept), `quietZone` white modules around the symbol, each module a whole
  // number of pixels (the largest that fits) and the symbol centred. Fractional modules
  // would blur long codes beyond reading. Nothing, with an error text, for an empty text, a
  // text beyond the level's capacity, or a side too small for the modules and quiet zone.
  static std::optional<Image> encode(const std::string& text, Level level, int quietZone, int sidePx,
                                     std::string* error = nullptr);
};

// Finds bar codes of every kind zbar knows but SQ codes in a picture. Stateless; any thread.
class QRCodeDecoder {
 public:
  // Largest picture side read, as for PNG files.
  static constexpr int kMaxSide = 16384;
  // Codes reported from one picture at most.
  static constexpr std::size_t kMaxCodes = 16;

  // The decoded bytes of each code found, as they were read (control characters
  // included), in zbar's order. The picture, of any pixel format (transparency over white),
  // is read as 8-bit grey; with `area`, only the part inside it is searched. An empty or
  // oversized picture, or one whose pixels are missing, finds nothing and sets `error`.
  static std::vector<std::string> decode(const Image& picture, const std::optional<NormalizedRect>& area = std::nullopt,
                                         std::string* error = nullptr);
};

}  // namespace platform
