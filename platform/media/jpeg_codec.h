#pragma once

#include <cstdint>
#include <vector>

#include "platform/media/image.h"

namespace platform::jpeg {

// JPEG bytes of `image` at its full size (alpha dropped). `quality` is the platform's scale
// from 0.0 (libjpeg's lowest, 1) to 1.0 (100); values outside it are clamped. Empty for an
// empty image. Pure; any thread.
std::vector<std::uint8_t> encode(const Image& image, double quality);

}  // namespace platform::jpeg
