#include "platform/media/image.h"

#include <gtest/gtest.h>

#include <png.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/image_reducer.h"
#include "platform/media/png_codec.h"
#include "tests/support/held_memory.h"

namespace platform {
namespace {

using Rgba = Image::Rgba;

Image checker(PixelFormat format, int w, int h) {
  Image img(w, h, format);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t v = static_cast<uint8_t>((x * 37 + y * 91) % 256);
      img.setPixel(x, y, {v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v / 2), static_cast<uint8_t>(128 + v / 2)});
    }
  }
  return img;
}

TEST(PngTest, RoundTripsEveryPixelFormat) {
  for (PixelFormat f : {PixelFormat::Gray8, PixelFormat::GrayAlpha8, PixelFormat::RGB8, PixelFormat::RGBA8}) {
    SCOPED_TRACE(static_cast<int>(f));
    Image original = checker(f, 13, 7);
    auto bytes = png::encode(original);
    ASSERT_FALSE(bytes.empty());
    auto back = png::decode(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->format(), f);
    EXPECT_EQ(back->pixelWidth(), 13);
    EXPECT_EQ(back->pixelHeight(), 7);
    EXPECT_EQ(back->data(), original.data());
  }
}

TEST(PngTest, DamagedDataGivesNoImageAndAReason) {
  auto good = png::encode(checker(PixelFormat::RGBA8, 20, 20));
  std::vector<uint8_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  std::vector<uint8_t> flipped = good;
  for (size_t i = 40; i < flipped.size(); i += 7) flipped[i] ^= 0x5a;
  std::vector<uint8_t> huge = good;
  // Width field of the header claims a million pixels (the CRC no longer matches either).
  huge[16] = 0x00; huge[17] = 0x0f; huge[18] = 0x42; huge[19] = 0x40;
  const std::vector<std::vector<uint8_t>> cases = {{}, {1, 2, 3}, truncated, flipped, huge,
                                                  std::vector<uint8_t>(good.begin(), good.begin() + 8)};
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    std::string error;
    EXPECT_FALSE(png::decode(cases[i], &error).has_value());
    EXPECT_FALSE(error.empty());
  }
}

constexpr long kAfterHeader = 8 + 25;  // signature, IHDR

// `png` with a chunk of `type` put right after its header chunk: `body` follows a length
// field that says `declared` bytes, and a CRC only when the body is whole.
std::vector<uint8_t> withChunk(std::vector<uint8_t> png, const char* type, const std::string& body, uint32_t declared) {
  std::vector<uint8_t> chunk = {static_cast<uint8_t>(declared >> 24), static_cast<uint8_t>(declared >> 16),
                                static_cast<uint8_t>(declared >> 8), static_cast<uint8_t>(declared)};
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), body.begin(), body.end());
  if (declared == body.size()) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 4; i < chunk.size(); ++i) {
      crc ^= chunk[i];
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<uint8_t>(crc >> shift));
  }
  png.insert(png.begin() + kAfterHeader, chunk.begin(), chunk.end());
  return png;
}

long peakResidentKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(PngTest, AChunkClaimingMoreThanTheDataIsRefusedBeforeAnythingIsAllocated) {
  const auto good = png::encode(checker(PixelFormat::RGB8, 9, 5));
  // A text chunk that fits is read past; the pixels come out.
  auto fits = png::decode(withChunk(good, "tEXt", std::string("Comment\0fine", 12), 12));
  ASSERT_TRUE(fits.has_value());
  EXPECT_EQ(fits->pixelWidth(), 9);

  // One that claims 1.75 GB in a file of a few hundred bytes: the library would allocate and
  // clear all of it (seconds, and the memory a phone does not have) before finding it missing.
  // Also when the data ends right after that chunk's length and type.
  auto cut = withChunk(good, "zTXt", "", 0x68686868u);
  cut.resize(kAfterHeader + 8);
  for (const auto& claiming : {withChunk(good, "zTXt", "hhhbB", 0x68686868u), cut}) {
    SCOPED_TRACE(claiming.size());
    const long before = peakResidentKb();
    std::string error;
    EXPECT_FALSE(png::decode(claiming, &error).has_value());
    EXPECT_FALSE(error.empty());
    EXPECT_LT(peakResidentKb() - before, 256 * 1024);
  }
}

// Smooth in every channel, so that any row or column taken from the wrong place shows.
Image gradient(int w, int h) {
  Image img(w, h, PixelFormat::RGBA8);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      img.setPixel(x, y, {static_cast<uint8_t>(x * 255 / (w - 1)), static_cast<uint8_t>(y * 255 / (h - 1)),
                          static_cast<uint8_t>((x + y) * 255 / (w + h - 2)), static_cast<uint8_t>(255 - y * 127 / (h - 1))});
    }
  }
  return img;
}

void appendBytes(png_structp p, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
  out->insert(out->end(), data, data + n);
}
void noFlush(png_structp) {}

// RGBA PNG bytes, Adam7-interlaced: the codec itself writes only plain ones.
std::vector<uint8_t> interlacedPng(const Image& image) {
  std::vector<uint8_t> out;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  png_set_write_fn(p, &out, appendBytes, noFlush);
  png_set_IHDR(p, info, image.pixelWidth(), image.pixelHeight(), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_ADAM7,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(p, info);
  std::vector<png_bytep> rows(static_cast<size_t>(image.pixelHeight()));
  for (int y = 0; y < image.pixelHeight(); ++y) {
    rows[static_cast<size_t>(y)] = const_cast<png_bytep>(image.data().data() + static_cast<size_t>(y) * image.stride());
  }
  png_write_image(p, rows.data());
  png_write_end(p, nullptr);
  png_destroy_write_struct(&p, &info);
  return out;
}

int largestDifference(const Image& a, const Image& b) {
  int most = 0;
  for (size_t i = 0; i < a.data().size() && i < b.data().size(); ++i) most = std::max(most, std::abs(a.data()[i] - b.data()[i]));
  return most;
}

// A picture shown small is reduced while it is read: the result is the whole picture reduced,
// and the decoding never holds the picture at its own size (the calling thread's allocations
// are counted; the whole would be 4 MB).
TEST(PngTest, APictureReadForACoverSizeIsReducedRowByRowNeverHeldWhole) {
  const Image big = gradient(1024, 1024);
  const size_t whole = big.data().size();
  const std::vector<uint8_t> plain = png::encode(big);
  const std::vector<uint8_t> interlaced = interlacedPng(big);
  const Image small = gradient(1024, 511);  // an odd height, interlaced
  const std::vector<uint8_t> odd = interlacedPng(small);
  struct Case {
    const char* name;
    const std::vector<uint8_t>& bytes;
    const Image& source;
    PixelSize cover, want;
    int tolerance;  // interlaced: the last pass's rows stand for the rows above them
  };
  const std::vector<Case> cases = {
      {"plain", plain, big, {64, 48}, {64, 64}, 0},
      {"interlaced", interlaced, big, {64, 64}, {64, 64}, 2},
      {"interlaced, odd height", odd, small, {100, 40}, {100, 50}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Image> got;
    std::int64_t peak = 0;
    {
      duvtest::HeldMemory held;
      got = png::decode(c.bytes, c.cover);
      peak = held.peak();
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->format(), PixelFormat::RGBA8);
    ASSERT_EQ(got->pixelWidth(), c.want.width);
    ASSERT_EQ(got->pixelHeight(), c.want.height);
    EXPECT_LT(peak, static_cast<std::int64_t>(whole / 16)) << "held " << peak << " bytes";
    EXPECT_LE(largestDifference(*got, reduced(c.source, c.want)), c.tolerance);
  }
}

// Interlaced and reduced by less than half, or not reduced at all: read whole, as before.
TEST(PngTest, APictureNotReducedByHalfIsReadWholeAndStillReduced) {
  const Image source = gradient(256, 256);
  const auto bytes = interlacedPng(source);
  const auto most = png::decode(bytes, PixelSize{200, 200});
  ASSERT_TRUE(most.has_value());
  EXPECT_EQ(most->pixelWidth(), 200);
  EXPECT_EQ(most->data(), reduced(source, {200, 200}).data());
  for (PixelSize cover : {PixelSize{256, 256}, PixelSize{1000, 10}, PixelSize{}}) {
    const auto same = png::decode(bytes, cover);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->data(), source.data());
  }
}

TEST(ImageOpsTest, ColourImageAndCropHaveTheExpectedPixels) {
  Image red = image_ops::imageWithColor({255, 0, 0, 255}, 4, 3, 2);
  EXPECT_EQ(red.pixelWidth(), 8);
  EXPECT_EQ(red.pixelHeight(), 6);
  EXPECT_DOUBLE_EQ(red.width(), 4);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) ASSERT_EQ(red.pixel(x, y), (Rgba{255, 0, 0, 255}));
  }
  Image src = checker(PixelFormat::RGB8, 10, 10);
  Image part = image_ops::crop(src, 6, 7, 10, 10);  // runs past the edge: clipped
  EXPECT_EQ(part.pixelWidth(), 4);
  EXPECT_EQ(part.pixelHeight(), 3);
  EXPECT_EQ(part.pixel(0, 0), src.pixel(6, 7));
  EXPECT_EQ(part.pixel(3, 2), src.pixel(9, 9));
  EXPECT_TRUE(image_ops::crop(src, 20, 20, 5, 5).isEmpty());
}

TEST(ImageOpsTest, BoxBlurSpreadsEdgesAndKeepsFlatAreas) {
  // Left half black, right half white, opaque.
  Image img(20, 5, PixelFormat::RGBA8);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 20; ++x) img.setPixel(x, y, x < 10 ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255});
  }
  Image out = image_ops::boxBlur(img, 2, 1);
  EXPECT_EQ(out.pixel(0, 2), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(out.pixel(19, 2), (Rgba{255, 255, 255, 255}));
  // Next to the edge: 2 of 5 pixels (and then 3 of 5) are white.
  EXPECT_EQ(out.pixel(9, 2).r, 102);
  EXPECT_EQ(out.pixel(10, 2).r, 153);
  for (int x = 1; x < 20; ++x) EXPECT_GE(out.pixel(x, 2).r, out.pixel(x - 1, 2).r);
  EXPECT_EQ(out.pixel(9, 2).a, 255);
}

TEST(ImageOpsTest, NonRgbaImagesAreConvertedBeforeBlurring) {
  Image gray(9, 9, PixelFormat::Gray8);
  gray.setPixel(4, 4, {255, 255, 255, 255});
  Image out = image_ops::boxBlur(gray, 1, 1);
  EXPECT_EQ(out.format(), PixelFormat::RGBA8);
  // One white pixel over a 3 x 3 box: a ninth of it on each neighbour, opaque everywhere.
  EXPECT_EQ(out.pixel(4, 4), (Rgba{28, 28, 28, 255}));
  EXPECT_EQ(out.pixel(3, 5), (Rgba{28, 28, 28, 255}));
  EXPECT_EQ(out.pixel(2, 4), (Rgba{0, 0, 0, 255}));
  // A transparent image does not gain colour from nowhere.
  Image clear(5, 5, PixelFormat::RGBA8);
  clear.setPixel(2, 2, {255, 0, 0, 255});
  Image spread = image_ops::boxBlur(clear, 1, 1);
  EXPECT_EQ(spread.pixel(1, 1).r, 255);
  EXPECT_EQ(spread.pixel(1, 1).a, 28);
}

TEST(ImageTest, StretchableCapsAreClippedToTheImage) {
  Image img(10, 20, PixelFormat::RGBA8, 2);
  Image caps = img.stretchableImageWithLeftCapWidthTopCapHeight(2, 4);
  EXPECT_TRUE(caps.isStretchable());
  EXPECT_EQ(caps.capInsets(), (Image::Caps{4, 2, 5.5, 2.5}));
  Image wide = img.resizableImageWithCapInsets({50, 50, 50, 50});
  EXPECT_EQ(wide.capInsets(), (Image::Caps{10, 5, 10, 5}));
}

TEST(ImageStoreTest, LoadsNamedImagesAndPrefersTheDoubleScaleFile) {
  std::string dir = ::testing::TempDir() + "/image_store_test";
  std::system(("mkdir -p " + dir + "/image").c_str());
  ASSERT_TRUE(png::writeFile(image_ops::imageWithColor({0, 0, 255, 255}, 4, 4), dir + "/image/plain.png"));
  ASSERT_TRUE(png::writeFile(image_ops::imageWithColor({0, 255, 0, 255}, 2, 2), dir + "/image/icon.png"));
  ASSERT_TRUE(png::writeFile(image_ops::imageWithColor({255, 0, 0, 255}, 4, 4), dir + "/image/icon@2x.png"));
  ImageStore store;
  store.setRoot(dir);
  auto icon = store.imageNamed("image/icon");
  ASSERT_NE(icon, nullptr);
  EXPECT_DOUBLE_EQ(icon->scale(), 2);
  EXPECT_DOUBLE_EQ(icon->width(), 2);
  EXPECT_EQ(icon->pixel(0, 0), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(store.imageNamed("image/icon"), icon);  // kept
  EXPECT_NE(store.imageNamed("image/plain.png"), nullptr);
  EXPECT_EQ(store.imageNamed("image/missing"), nullptr);
  EXPECT_EQ(store.imageNamed("../etc/passwd"), nullptr);
}

}  // namespace
}  // namespace platform
