/*
 * Encodes a generated picture at several qualities and decodes the result with libjpeg directly,
 * so the codec is checked against the library and not against a reader of its own. picture()
 * builds the input; readBack() returns the size, one quantisation step and the centre pixel. That
 * step shows which libjpeg quality was really used, which the byte count alone could not.
 */
#include "platform/media/jpeg_codec.h"

#include <stdio.h>

#include <jpeglib.h>

#include <gtest/gtest.h>

namespace platform {
namespace {

struct ReadBack {
  int width = 0, height = 0;
  int firstLumaQuant = 0;  // the DC step of the luminance table: 255 at libjpeg's quality 1
  Image::Rgba centre;
};

// Reads the bytes back with libjpeg itself.
ReadBack readBack(const std::vector<std::uint8_t>& bytes) {
  ReadBack r;
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  // Taken from the header. A missing table leaves firstLumaQuant at 0, which matches neither
  // expected value, 1 or 255.
  if (info.quant_tbl_ptrs[0]) r.firstLumaQuant = info.quant_tbl_ptrs[0]->quantval[0];
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  r.width = static_cast<int>(info.output_width);
  r.height = static_cast<int>(info.output_height);
  std::vector<std::uint8_t> row(std::size_t(r.width) * 3);
  while (info.output_scanline < info.output_height) {
    const int y = static_cast<int>(info.output_scanline);
    JSAMPROW p = row.data();
    jpeg_read_scanlines(&info, &p, 1);
    if (y == r.height / 2) {
      const std::size_t x = std::size_t(r.width / 2) * 3;
      r.centre = {row[x], row[x + 1], row[x + 2], 255};
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return r;
}

Image picture(int w, int h) {
  Image image(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The casts wrap at 256, so the centre of a 640 x 480 picture, x 320 and y 240, gets red 64
      // and green 240. Blue is 200 everywhere.
      image.setPixel(x, y, {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 200, 255});
    }
  }
  return image;
}

TEST(JpegCodecTest, WholePictureAtTheChosenQualityWithZeroAsLibjpegsLowest) {
  const Image image = picture(640, 480);
  const auto lowest = jpeg::encode(image, 0.0);
  const auto best = jpeg::encode(image, 1.0);
  // ASSERT ends the test here because readBack() on no bytes would reach libjpeg's standard error
  // handler, which exits the process.
  ASSERT_FALSE(lowest.empty());
  ASSERT_FALSE(best.empty());
  const auto low = readBack(lowest);
  const auto high = readBack(best);
  EXPECT_EQ(low.width, 640);
  EXPECT_EQ(low.height, 480);
  EXPECT_EQ(low.firstLumaQuant, 255) << "quality 1 of libjpeg, clamped to baseline steps";
  EXPECT_EQ(high.firstLumaQuant, 1) << "quality 100";
  EXPECT_LT(lowest.size(), best.size());
  EXPECT_NEAR(high.centre.b, 200, 4);
  EXPECT_EQ(readBack(jpeg::encode(image, -3)).firstLumaQuant, 255) << "clamped";
  EXPECT_EQ(readBack(jpeg::encode(image, 7)).firstLumaQuant, 1) << "clamped";
}

TEST(JpegCodecTest, AnEmptyPictureGivesNoBytes) { EXPECT_TRUE(jpeg::encode(Image(), 0.5).empty()); }

}  // namespace
}  // namespace platform
