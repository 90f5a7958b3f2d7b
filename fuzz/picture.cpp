// Pictures as they come from a server or a file: PNG or JPEG bytes through the picture
// decoder (sides capped, as the image loader caps them), and every decoded picture through
// the QR reader, whole and inside a scan area taken from the input's first bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/quiet_logs.h"
#include "platform/media/image.h"
#include "platform/media/qr_code.h"
#include "platform/services/image_loader.h"

namespace {

// Small enough that the reader's work per input stays in milliseconds.
constexpr std::uint32_t kMaxSide = 512;
constexpr std::size_t kAreaBytes = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kAreaBytes) return 0;
  // A scan area reaching a little past the picture on every side, as a screen may set it.
  auto fraction = [](std::uint8_t b) { return b / 170.0 - 0.25; };
  const platform::NormalizedRect area{fraction(data[0]), fraction(data[1]), fraction(data[2]), fraction(data[3])};
  const std::vector<std::uint8_t> bytes(data + kAreaBytes, data + size);

  platform::ImageLoadError error;
  const auto picture = platform::decodePicture(bytes, kMaxSide, &error);
  if (!picture) {
    if (error.message.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  const int w = picture->pixelWidth(), h = picture->pixelHeight();
  if (w <= 0 || h <= 0 || w > static_cast<int>(kMaxSide) || h > static_cast<int>(kMaxSide) ||
      picture->data().size() != static_cast<std::size_t>(picture->stride()) * static_cast<std::size_t>(h)) {
    __builtin_trap();  // a decoded picture is whole and within the cap
  }
  // The same bytes reduced as they are decoded for a small view: whole, within the cover's
  // size unless the picture is smaller, and never larger than the picture itself.
  const platform::PixelSize cover{37, 23};
  if (const auto small = platform::decodePicture(bytes, kMaxSide, nullptr, cover)) {
    const int sw = small->pixelWidth(), sh = small->pixelHeight();
    if (sw <= 0 || sh <= 0 || sw > w || sh > h || (sw > cover.width && sh > cover.height) ||
        small->data().size() != static_cast<std::size_t>(small->stride()) * static_cast<std::size_t>(sh)) {
      __builtin_trap();
    }
  }
  for (const auto& scan : {std::optional<platform::NormalizedRect>(), std::optional<platform::NormalizedRect>(area)}) {
    std::string why;
    const auto codes = platform::QRCodeDecoder::decode(*picture, scan, &why);
    if (codes.size() > platform::QRCodeDecoder::kMaxCodes) __builtin_trap();
  }
  return 0;
}
