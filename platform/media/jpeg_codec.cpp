/*
 * Compresses an image to JPEG bytes in memory with libjpeg. encode packs the pixels as RGB and
 * converts the quality, then compress runs the library into a buffer that encode copies and frees.
 * A library error jumps back into compress, which reports false, and encode returns no bytes.
 */
#include "platform/media/jpeg_codec.h"

#include <stdio.h>  // jpeglib.h needs FILE

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>

namespace platform::jpeg {
namespace {

struct Errors {
  // Must stay the first member: errorExit casts the library's pointer to it back to Errors.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// The library requires that this handler not return, and its default one exits the process.
void errorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<Errors*>(info->err)->jump, 1); }

// Kept apart from encode so that only plain data lives across setjmp.
bool compress(const std::vector<std::uint8_t>& rgb, int width, int height, int quality, unsigned char*& out,
              unsigned long& size) {
  jpeg_compress_struct info{};
  Errors errors{};
  info.err = jpeg_std_error(&errors.mgr);
  // Set after jpeg_std_error, which fills in every handler and would overwrite it.
  errors.mgr.error_exit = errorExit;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const std::size_t stride = std::size_t(width) * 3;
  while (info.next_scanline < info.image_height) {
    auto* row = const_cast<JSAMPLE*>(rgb.data() + stride * info.next_scanline);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

std::vector<std::uint8_t> encode(const Image& image, double quality) {
  if (image.isEmpty()) return {};
  const Image rgba = image.toRGBA();
  std::vector<std::uint8_t> rgb;
  rgb.reserve(std::size_t(rgba.pixelWidth()) * rgba.pixelHeight() * 3);
  const auto& px = rgba.data();
  for (std::size_t i = 0; i + 3 < px.size(); i += 4) rgb.insert(rgb.end(), {px[i], px[i + 1], px[i + 2]});
  // NaN would pass through clamp unchanged, so it is turned into the lowest quality first.
  const double q = std::isnan(quality) ? 0 : std::clamp(quality, 0.0, 1.0);
  const int libjpegQuality = std::max(1, static_cast<int>(std::lround(q * 100)));
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const bool ok = compress(rgb, rgba.pixelWidth(), rgba.pixelHeight(), libjpegQuality, out, size);
  std::vector<std::uint8_t> bytes;
  if (ok && out) bytes.assign(out, out + size);
  free(out);
  return bytes;
}

}  // namespace platform::jpeg
