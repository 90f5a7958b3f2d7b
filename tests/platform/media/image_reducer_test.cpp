/*
 * Checks the arithmetic of shrinking pictures against results worked out by hand. coverSize
 * chooses the dimensions, and the reducer averages source pixels into them, either for a whole
 * picture through reduced() or row by row through ImageReducer. The cases also cover weighting by
 * alpha, sizes out of range and an empty picture.
 */
#include "platform/media/image_reducer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace platform {
namespace {

using Rgba = Image::Rgba;

TEST(CoverSizeTest, TheLeastSizeInThePicturesProportionsThatCoversTheTarget) {
  struct Case {
    PixelSize picture, target, want;
  };
  // For 640 x 480 and a 220 square, fitting the width would give a height of 165, too short.
  // Fitting the height gives 640 * 220 / 480 = 293.3, rounded up to 294.
  const std::vector<Case> cases = {
      {{4096, 4096}, {750, 1334}, {1334, 1334}},  // the menu's background at scale 2
      {{4096, 4096}, {120, 120}, {120, 120}},
      {{640, 480}, {220, 220}, {294, 220}},       // the other side rounded up, never short
      {{480, 640}, {220, 220}, {220, 294}},
      {{1000, 10}, {3, 3}, {300, 3}},
      {{64, 64}, {750, 1334}, {64, 64}},          // never enlarged
      {{4096, 100}, {750, 1334}, {4096, 100}},    // one side already short of the target
      {{4096, 4096}, {0, 0}, {4096, 4096}},       // no target: as it comes
      {{4096, 4096}, {100, 0}, {4096, 4096}},
      {{1, 1}, {1, 1}, {1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.picture.width) + "x" + std::to_string(c.picture.height) + " for " +
                 std::to_string(c.target.width) + "x" + std::to_string(c.target.height));
    const PixelSize got = coverSize(c.picture, c.target);
    EXPECT_EQ(got.width, c.want.width);
    EXPECT_EQ(got.height, c.want.height);
  }
}

TEST(ImageReducerTest, EachPixelIsTheMeanOfTheSourcePixelsInIt) {
  // 5 x 2 grey to 2 x 1: columns 0-2 and 3-4.
  Image grey(5, 2, PixelFormat::Gray8);
  const std::uint8_t values[] = {10, 20, 30, 100, 200, 40, 50, 60, 0, 100};
  std::copy(std::begin(values), std::end(values), grey.data().begin());
  const Image small = reduced(grey, {2, 1});
  ASSERT_EQ(small.pixelWidth(), 2);
  ASSERT_EQ(small.pixelHeight(), 1);
  EXPECT_EQ(small.format(), PixelFormat::Gray8);
  EXPECT_EQ(small.data()[0], 35);   // (10 + 20 + 30 + 40 + 50 + 60) / 6
  EXPECT_EQ(small.data()[1], 100);  // (100 + 200 + 0 + 100) / 4

  // Rows fed one at a time give the same as the whole, and the result is whole at the end.
  ImageReducer reducer({5, 2}, {2, 1}, PixelFormat::Gray8);
  // Rows go in from top to bottom as bare pointers. A grey pixel takes one byte, so the second row
  // starts 5 bytes in.
  reducer.addRow(grey.data().data());
  EXPECT_FALSE(reducer.isComplete());
  reducer.addRow(grey.data().data() + 5);
  EXPECT_TRUE(reducer.isComplete());
  EXPECT_EQ(reducer.take().data(), small.data());
}

TEST(ImageReducerTest, TransparentPixelsLendNoColour) {
  Image rgba(2, 2, PixelFormat::RGBA8);
  rgba.setPixel(0, 0, {255, 0, 0, 255});
  rgba.setPixel(1, 0, {0, 255, 0, 0});  // invisible green
  rgba.setPixel(0, 1, {255, 0, 0, 255});
  rgba.setPixel(1, 1, {0, 0, 255, 0});
  const Image one = reduced(rgba, {1, 1});
  // Colour is weighted by alpha: the two reds count fully, the green and blue not at all, so red
  // stays 255. Alpha is a plain mean, 510 / 4 = 127.5, rounded to 128.
  EXPECT_EQ(one.pixel(0, 0), (Rgba{255, 0, 0, 128}));

  // Here the alpha weights add up to zero, and the result must still be defined: fully clear, with
  // no colour.
  Image clear(3, 3, PixelFormat::GrayAlpha8);
  EXPECT_EQ(reduced(clear, {1, 1}).pixel(0, 0), (Rgba{0, 0, 0, 0}));
}

TEST(ImageReducerTest, SizesAreClampedToThePicturesOwn) {
  Image rgb(7, 3, PixelFormat::RGB8);
  // Each side is limited separately to between 1 and the picture's own: {0, -1} becomes {1, 1},
  // and {3, 9} keeps its 3 but has 9 lowered to 3.
  for (const auto& [asked, want] : std::vector<std::pair<PixelSize, PixelSize>>{
           {{7, 3}, {7, 3}}, {{70, 30}, {7, 3}}, {{0, -1}, {1, 1}}, {{3, 9}, {3, 3}}}) {
    const Image out = reduced(rgb, asked);
    EXPECT_EQ(out.pixelWidth(), want.width);
    EXPECT_EQ(out.pixelHeight(), want.height);
    EXPECT_EQ(out.data().size(), static_cast<std::size_t>(out.stride()) * want.height);
  }
  EXPECT_TRUE(reduced(Image(), {4, 4}).isEmpty());
}

}  // namespace
}  // namespace platform
