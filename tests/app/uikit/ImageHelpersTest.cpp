/*
 * Tests the picture helpers: blur sizes, the box blur itself, blurring a picture as a view shows
 * it, screenshots, plain colour pictures and stretchable ones. The fast blur is compared with a
 * slow mean worked out pixel by pixel, with a tolerance of 1 for rounding. Other expected values
 * come from simple pictures with one sharp edge, where the share of each colour inside the window
 * can be counted by hand. Only the screenshot tests need the fixture's screen; the rest work on
 * pictures in memory.
 */
#include "app/uikit/UIImageTcextension.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "platform/ui/view.h"
#include "tests/app/uikit/uikit_fixture.h"

namespace {

using platform::Image;
using Rgba = Image::Rgba;

TEST(BlurKernel, SizeFollowsTheLevel) {
  struct Case {
    double level;
    int kernel;
  };
  const std::vector<Case> cases = {{0.8, 81}, {0.5, 51}, {0, 1},   {1, 101},
                                   {0.07, 7}, {1.5, 51}, {-0.2, 51}, {std::numeric_limits<double>::quiet_NaN(), 51}};
  for (const auto& c : cases) EXPECT_EQ(UIImageTcextension::blurKernelSize(c.level), c.kernel) << c.level;
}

// The mean of the k x k window around each pixel, edges repeated, computed the slow way.
Rgba slowBoxMean(const Image& img, int x, int y, int k) {
  // The window reaches r pixels each way and so is 2r + 1 wide, which equals k only for odd k.
  // Colours are averaged without regard to alpha, so this is a fair reference for opaque pictures
  // only.
  int r = k / 2;
  double sum[4] = {0, 0, 0, 0};
  for (int dy = -r; dy <= r; ++dy) {
    for (int dx = -r; dx <= r; ++dx) {
      // Clamping the coordinates repeats the edge pixels, so the divisor stays k * k even when the
      // window hangs over the border.
      Rgba p = img.pixel(std::clamp(x + dx, 0, img.pixelWidth() - 1), std::clamp(y + dy, 0, img.pixelHeight() - 1));
      sum[0] += p.r, sum[1] += p.g, sum[2] += p.b, sum[3] += p.a;
    }
  }
  auto ch = [&](int i) { return static_cast<uint8_t>(std::lround(sum[i] / (k * k))); };
  return {ch(0), ch(1), ch(2), ch(3)};
}

TEST(BoxBlur, MatchesTheWindowMeanWithRepeatedEdges) {
  // The fixed seed gives the same picture on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  Image img(13, 9);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 13; ++x) {
      img.setPixel(x, y, {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), 255});
    }
  }
  // Size 1 must leave the picture as it is, and 51 is wider than the whole 13 by 9 picture, so
  // every window runs past its edges.
  for (int k : {1, 3, 7, 51}) {
    Image out = UIImageTcextension::boxBlur(img, k);
    ASSERT_EQ(out.pixelWidth(), 13);
    ASSERT_EQ(out.pixelHeight(), 9);
    for (int y = 0; y < 9; ++y) {
      for (int x = 0; x < 13; ++x) {
        Rgba got = out.pixel(x, y), want = slowBoxMean(img, x, y, k);
        EXPECT_NEAR(got.r, want.r, 1) << k << " at " << x << "," << y;
        EXPECT_NEAR(got.g, want.g, 1) << k << " at " << x << "," << y;
        EXPECT_NEAR(got.b, want.b, 1) << k << " at " << x << "," << y;
        EXPECT_EQ(got.a, 255);
      }
    }
  }
}

TEST(BoxBlur, ReadsOtherPixelFormatsAsRgba) {
  Image gray(10, 4, platform::PixelFormat::Gray8, 2);
  for (int y = 0; y < 4; ++y) {
    // Gray8 holds one byte per pixel and the rows follow each other without padding here, hence
    // the index y * 10 + x.
    for (int x = 0; x < 10; ++x) gray.data()[y * 10 + x] = x < 5 ? 0 : 200;
  }
  Image out = UIImageTcextension::bluredImage(gray);
  EXPECT_EQ(out.format(), platform::PixelFormat::RGBA8);
  // The source has scale 2 but the result has scale 1, so its width in points equals its 10
  // pixels.
  EXPECT_EQ(out.scale(), 1);
  EXPECT_EQ(out.width(), 10);
  Image rgba = gray.toRGBA();
  for (int x = 0; x < 10; ++x) {
    // The default blur is compared with a window of 7, three pixels each way.
    Rgba got = out.pixel(x, 1), want = slowBoxMean(rgba, x, 1, 7);
    EXPECT_NEAR(got.r, want.r, 1) << x;
    EXPECT_EQ(got.r, got.g);
    EXPECT_EQ(got.g, got.b);
  }
  // Level 0 keeps the content.
  Image same = UIImageTcextension::blurryImageWithBlurLevel(gray, 0);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(same.pixel(x, 2), rgba.pixel(x, 2)) << x;
}

TEST(BoxBlur, TransparentNeighboursDoNotDarkenColour) {
  Image img(12, 1);
  for (int x = 0; x < 6; ++x) img.setPixel(x, 0, {255, 0, 0, 255});
  Image out = UIImageTcextension::boxBlur(img, 5);
  // With a window of 5, these four pixels see both halves: at x = 4 four of the five columns are
  // red, at x = 7 only one. Alpha falls with that share, but red must stay 255, so colour has to
  // be weighted by alpha instead of being mixed with the black of empty pixels.
  for (int x = 4; x < 8; ++x) {
    Rgba p = out.pixel(x, 0);
    EXPECT_GT(p.a, 0) << x;
    EXPECT_LT(p.a, 255) << x;
    EXPECT_EQ(p.r, 255) << x;
    EXPECT_EQ(p.g, 0) << x;
  }
  // This window covers columns 9 to 11 and the repeated edge, none of them red.
  EXPECT_EQ(out.pixel(11, 0).a, 0);
}

// A picture's left half red, right half blue.
Image halves(int w, int h) {
  Image img(w, h, platform::PixelFormat::RGB8);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) img.setPixel(x, y, x < w / 2 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255});
  }
  return img;
}

// The blur is handed what the view shows, at the view's pixels: an aspect fill's centred part,
// a stretched whole, or a picture no larger than the view as it comes.
TEST(BlurAsShown, TheBlurSeesOnlyTheViewsPixels) {
  using platform::ContentMode;
  using platform::PixelSize;
  struct Case {
    const char* name;
    PixelSize picture, view;
    ContentMode mode;
    PixelSize blurred;
  };
  // An aspect fill first crops to the part that shows. For 2000 by 1000 in 100 by 200 that is the
  // middle 500 by 1000, scaled down to 100 by 200. Nothing is enlarged: the 4096 by 100 strip
  // keeps its 100 rows and about 100 * 750 / 1334 = 56 columns. When stretching, each side takes
  // the smaller of picture and view, so 640 by 480 in 750 by 446 gives 640 by 446.
  const std::vector<Case> cases = {
      {"wide, filling a tall view", {2000, 1000}, {100, 200}, ContentMode::ScaleAspectFill, {100, 200}},
      {"square, filling the menu", {1334, 1334}, {750, 1334}, ContentMode::ScaleAspectFill, {750, 1334}},
      {"a strip, filling the menu", {4096, 100}, {750, 1334}, ContentMode::ScaleAspectFill, {56, 100}},
      {"stretched", {2000, 1000}, {100, 200}, ContentMode::ScaleToFill, {100, 200}},
      {"stretched, one side short", {640, 480}, {750, 446}, ContentMode::ScaleToFill, {640, 446}},
      {"smaller than the view", {64, 64}, {750, 1334}, ContentMode::ScaleAspectFill, {64, 64}},
  };
  std::vector<PixelSize> seen;
  // The observer receives the picture handed to the blur, so the size is recorded before blurring
  // and not just read from the result.
  UIImageTcextension::setBlurObserver([&seen](const Image& p) { seen.push_back({p.pixelWidth(), p.pixelHeight()}); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    const Image out =
        UIImageTcextension::blurryImageAsShown(halves(c.picture.width, c.picture.height), c.view, c.mode, 0.01);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], c.blurred);
    EXPECT_EQ(out.pixelWidth(), c.blurred.width);
    EXPECT_EQ(out.pixelHeight(), c.blurred.height);
    // The centre stays where it was: red just left of it, blue just right (a 1-pixel blur).
    EXPECT_EQ(out.pixel(out.pixelWidth() / 2 - 2, out.pixelHeight() / 2).r, 255);
    // Samples lie two pixels off the centre, since scaling down may mix red and blue in the
    // columns that touch the edge.
    EXPECT_EQ(out.pixel(out.pixelWidth() / 2 + 2, out.pixelHeight() / 2).b, 255);
  }
  UIImageTcextension::setBlurObserver({});
}

class ScreenshotTest : public UikitTest {};

TEST_F(ScreenshotTest, BlurredScreenshotOfSampleScreenKeepsSizeAndBlursTheEdge) {
  // A white screen whose left half is black: one sharp vertical edge at 187.5 points.
  auto root = screen->view();
  root->setBackgroundColor(platform::Color::whiteColor());
  auto dark = std::make_shared<platform::View>(platform::Rect(0, 0, 187.5, 667));
  dark->setBackgroundColor(platform::Color::black());
  root->addSubview(dark);

  Image shot = UIImageTcextension::screenshot();
  ASSERT_EQ(shot.pixelWidth(), 750);
  ASSERT_EQ(shot.pixelHeight(), 1334);
  EXPECT_EQ(shot.scale(), 2);
  // At scale 2 the edge at 187.5 points falls exactly between pixels 374 and 375, so neither
  // column is a mixture.
  EXPECT_EQ(shot.pixel(374, 600), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(shot.pixel(375, 600), (Rgba{255, 255, 255, 255}));

  Image blurred = UIImageTcextension::blurryImageWithBlurLevel(shot, 0.8);
  EXPECT_EQ(blurred.pixelWidth(), 750);
  EXPECT_EQ(blurred.pixelHeight(), 1334);
  EXPECT_EQ(blurred.scale(), 1);
  EXPECT_EQ(blurred.width(), 750);
  // An 81-pixel window: a pixel's grey is the share of white columns within 40 of it.
  for (int x : {300, 334, 335, 350, 374, 375, 400, 414, 415, 500}) {
    int white = 0;
    for (int c = x - 40; c <= x + 40; ++c) white += c >= 375 ? 1 : 0;
    double want = 255.0 * white / 81;
    Rgba p = blurred.pixel(x, 650);
    EXPECT_NEAR(p.r, want, 1) << x;
    EXPECT_EQ(p.a, 255) << x;
  }
}

// The size in pixels must stay at twice the 375 by 667 points even when the screen reports scale
// 3.
TEST_F(ScreenshotTest, ScreenshotIsAtScaleTwoWhateverTheScreenScale) {
  platform::Screen::mainScreen().setScale(3);
  Image shot = UIImageTcextension::screenshot();
  EXPECT_EQ(shot.pixelWidth(), 750);
  EXPECT_EQ(shot.pixelHeight(), 1334);
  EXPECT_EQ(shot.scale(), 2);
}

TEST(ColourImages, FillTheFrameAreaOnly) {
  Image clear = UIImageCommon::imageWithColor(platform::Color::clear());
  EXPECT_EQ(clear.pixelWidth(), 1);
  EXPECT_EQ(clear.pixelHeight(), 1);
  EXPECT_EQ(clear.pixel(0, 0).a, 0);
  EXPECT_EQ(UIImageCommon::imageWithColor(platform::Color::red()).pixel(0, 0), (Rgba{255, 0, 0, 255}));

  // The frame's size sets the picture's size, and its origin also shifts the fill inside it. Of
  // the 5 by 4 pixels only columns 2 to 4 and rows 1 to 3 are painted; the rest stay transparent.
  Image framed = UIImageCommon::imageWithColorWithFrame(platform::Color::blue(), platform::Rect(2, 1, 5, 4));
  ASSERT_EQ(framed.pixelWidth(), 5);
  ASSERT_EQ(framed.pixelHeight(), 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) {
      bool inside = x >= 2 && y >= 1;
      EXPECT_EQ(framed.pixel(x, y).a, inside ? 255 : 0) << x << "," << y;
    }
  }
}

TEST(StretchableImage, CapsAtTheCentreInWholePoints) {
  auto img = std::make_shared<const Image>(platform::image_ops::imageWithColor({0, 0, 0, 255}, 21, 21));
  auto stretched = UIImageTCAddition::streImage(img);
  ASSERT_TRUE(stretched);
  // Half of 21 is 10.5, and the cap is cut down to the whole number 10.
  EXPECT_EQ(stretched->capInsets().left, 10);
  EXPECT_EQ(stretched->capInsets().top, 10);
  EXPECT_EQ(UIImageTCAddition::streImage(nullptr), nullptr);
}

}  // namespace
