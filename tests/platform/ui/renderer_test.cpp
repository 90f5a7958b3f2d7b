#include "platform/ui/renderer.h"

#include <gtest/gtest.h>

#include "platform/media/png_codec.h"
#include "platform/ui/image_drawing.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/text_field.h"
#include "tests/support/pixels.h"
#include "tests/support/text_seen.h"

namespace platform {
namespace {

using Rgba = Image::Rgba;

struct Scene {
  std::shared_ptr<View> root = std::make_shared<View>(Rect(0, 0, 200, 150));
  std::shared_ptr<Label> label = std::make_shared<Label>(Rect(10, 10, 120, 30));
  std::shared_ptr<Button> button = Button::buttonWithType(ButtonType::Custom);
  std::shared_ptr<ImageView> image;

  Scene() {
    root->setBackgroundColor(Color::whiteColor());
    label->setText("Hello");
    label->setFont(Font::boldSystemFontOfSize(20));
    button->setFrame(Rect(10, 60, 100, 40));
    button->setBackgroundColor(Color::red());
    button->setTitleForState("OK", ControlState::Normal);
    button->layer().borderWidth = 2;
    button->layer().borderColor = Color::blue();
    image = std::make_shared<ImageView>(std::make_shared<Image>(image_ops::imageWithColor({0, 160, 0, 255}, 8, 8)));
    image->setFrame(Rect(150, 60, 40, 40));
    root->addSubview(label);
    root->addSubview(button);
    root->addSubview(image);
  }
};

// Whether any pixel in the rectangle (points) is dark, i.e. text was drawn there.
bool hasDarkPixel(const Image& img, const Rect& r, double scale) {
  for (int y = static_cast<int>(r.minY() * scale); y < static_cast<int>(r.maxY() * scale); ++y) {
    for (int x = static_cast<int>(r.minX() * scale); x < static_cast<int>(r.maxX() * scale); ++x) {
      Rgba p = img.pixel(x, y);
      if (p.r < 100 && p.g < 100 && p.b < 100) return true;
    }
  }
  return false;
}

TEST(RendererTest, LabelButtonAndImageAppearWhereTheirFramesSay) {
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    Scene s;
    Image img = render(*s.root, scale);
    ASSERT_EQ(img.pixelWidth(), static_cast<int>(200 * scale));
    ASSERT_EQ(img.pixelHeight(), static_cast<int>(150 * scale));
    auto at = [&](double x, double y) { return img.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale)); };
    EXPECT_EQ(at(170, 80), (Rgba{0, 160, 0, 255}));  // image
    EXPECT_EQ(at(15, 95), (Rgba{255, 0, 0, 255}));   // button background, clear of its title
    EXPECT_EQ(at(10.5, 80), (Rgba{0, 0, 255, 255}));  // button border
    EXPECT_EQ(at(180, 20), (Rgba{255, 255, 255, 255}));  // nothing there
    EXPECT_EQ(at(5, 130), (Rgba{255, 255, 255, 255}));
    EXPECT_TRUE(hasDarkPixel(img, Rect(10, 10, 120, 30), scale));  // the label's text
    EXPECT_FALSE(hasDarkPixel(img, Rect(0, 40, 200, 15), scale));   // between label and button
    // The white title sits in the middle of the button.
    Rgba title{0, 0, 0, 0};
    bool whiteInButton = false;
    for (int x = 40; x < 80 && !whiteInButton; ++x) {
      title = at(x, 80);
      whiteInButton = title.r > 200 && title.g > 200;
    }
    EXPECT_TRUE(whiteInButton);
  }
}

// A stretched picture of one colour draws that colour throughout, wherever it stands: no
// lighter line where its parts meet, also at a frame off the pixel grid.
TEST(RendererTest, AStretchedPictureShowsNoSeamsBetweenItsParts) {
  const Rgba slate{102, 113, 127, 255};
  const auto picture = std::make_shared<const Image>(
      image_ops::imageWithColor(slate, 40, 40, 2).stretchableImageWithLeftCapWidthTopCapHeight(2, 2));
  for (const Rect frame : {Rect(10, 10, 150, 40), Rect(10.3, 10.3, 150.2, 40), Rect(10.75, 9.4, 149.5, 41.7)}) {
    SCOPED_TRACE(toString(frame));
    auto root = std::make_shared<View>(Rect(0, 0, 200, 80));
    root->setBackgroundColor(Color::whiteColor());
    auto view = std::make_shared<ImageView>(picture);
    view->setFrame(frame);
    root->addSubview(view);
    const Image shot = render(*root, 2);
    // Every whole pixel inside the frame, away from its soft outer edge.
    const Rect inner(std::ceil(frame.minX() * 2) / 2, std::ceil(frame.minY() * 2) / 2,
                     std::floor(frame.maxX() * 2) / 2 - std::ceil(frame.minX() * 2) / 2,
                     std::floor(frame.maxY() * 2) / 2 - std::ceil(frame.minY() * 2) / 2);
    const int all = duvtest::countPixels(shot, inner, 2, [](Rgba) { return true; });
    EXPECT_EQ(duvtest::countPixels(shot, inner, 2, [&](Rgba p) { return p == slate; }), all);
  }
}

TEST(RendererTest, HiddenTransparentAndClippedViewsFollowTheirFlags) {
  Scene s;
  s.image->setHidden(true);
  s.button->setAlpha(0.5);
  auto inner = std::make_shared<View>(Rect(-20, -20, 200, 200));
  inner->setBackgroundColor(Color::black());
  s.label->addSubview(inner);
  s.label->setClipsToBounds(true);
  Image img = render(*s.root, 1);
  EXPECT_EQ(img.pixel(170, 80), (Rgba{255, 255, 255, 255}));
  Rgba half = img.pixel(15, 95);
  EXPECT_EQ(half.r, 255);
  EXPECT_NEAR(half.g, 128, 2);  // red at half over white
  EXPECT_EQ(img.pixel(20, 20), (Rgba{0, 0, 0, 255}));      // inside the label
  EXPECT_EQ(img.pixel(140, 20), (Rgba{255, 255, 255, 255}));  // clipped away
}

// A label lower than its line shows the whole line centred on its frame unless it clips.
TEST(RendererTest, ALabelLowerThanItsLineShowsTheLineUnlessItClips) {
  for (bool clips : {false, true}) {
    SCOPED_TRACE(clips);
    Scene s;
    s.label->setFrame(Rect(10, 20, 120, 4));
    s.label->setClipsToBounds(clips);
    Image img = render(*s.root, 1);
    const bool above = hasDarkPixel(img, Rect(10, 8, 120, 12), 1), below = hasDarkPixel(img, Rect(10, 24, 120, 12), 1);
    EXPECT_EQ(above, !clips);
    EXPECT_EQ(below, !clips);
  }
}

// A line wider than its label or field is drawn in a smaller font when the view is told to
// fit it (a label down to its scale factor, a field down to its minimum size) and cut at its
// end only when even that is too wide.
TEST(RendererTest, ALongLineShrinksIntoItsWidthBeforeItIsCut) {
  struct Case {
    const char* name;
    bool field, adjusts;
    double limit;  // a label's minimum scale factor, a field's minimum font size
    bool whole;
  };
  const std::string text = "Room Loudspeaker";  // about 190 points at 20
  for (const Case& c : std::vector<Case>{{"label told to fit, down to half", false, true, 0.5, true},
                                         {"label with a factor but not told", false, false, 0.5, false},
                                         {"label that may not shrink enough", false, true, 0.9, false},
                                         {"field told to fit", true, true, 0, true},
                                         {"field not told", true, false, 0, false},
                                         {"field whose minimum is too large", true, true, 18, false}}) {
    SCOPED_TRACE(c.name);
    auto root = std::make_shared<View>(Rect(0, 0, 200, 60));
    root->setBackgroundColor(Color::whiteColor());
    const Rect frame(25, 10, 150, 40);
    std::shared_ptr<View> shown;
    bool whole = false;
    if (c.field) {
      auto field = std::make_shared<TextField>(frame);
      field->setFont(Font::systemFontOfSize(20));
      field->setText(text);
      field->setAdjustsFontSizeToFitWidth(c.adjusts);
      field->setMinimumFontSize(c.limit);
      root->addSubview(field);
      whole = duvtest::lastCharacterShows(*root, *field);
      EXPECT_EQ(field->displayedFont().pointSize < 20, c.adjusts);
    } else {
      auto label = std::make_shared<Label>(frame);
      label->setFont(Font::systemFontOfSize(20));
      label->setText(text);
      label->setAdjustsFontSizeToFitWidth(c.adjusts);
      label->setMinimumScaleFactor(c.limit);
      root->addSubview(label);
      whole = duvtest::lastCharacterShows(*root, *label);
      EXPECT_EQ(label->displayedStyle().font.pointSize < 20, c.adjusts);
    }
    EXPECT_EQ(whole, c.whole);
  }
}

// A drawn picture comes back with its colours as drawn: cairo keeps them multiplied by their
// alpha, which the picture's pixels undo; a clear pixel is all zeros.
TEST(RendererTest, APictureOfASurfaceHoldsItsColoursUnmultipliedByAlpha) {
  const struct {
    double r, g, b, a;
    Image::Rgba seen;
  } cases[] = {
      {1, 0, 0, 1, {255, 0, 0, 255}},
      {0.2, 0.4, 0.6, 1, {51, 102, 153, 255}},
      {1, 0.5, 0, 0.5, {255, 128, 0, 128}},
      {0, 0, 1, 0.1, {0, 0, 255, 25}},
      {0.3, 0.3, 0.3, 0, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3, 2);
    cairo_t* cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    cairo_paint(cr);
    cairo_destroy(cr);
    const Image image = imageFromSurface(surface, 2);
    cairo_surface_destroy(surface);
    EXPECT_EQ(image.pixelWidth(), 3);
    EXPECT_EQ(image.pixelHeight(), 2);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        const Image::Rgba p = image.pixel(x, y);
        EXPECT_EQ(p.r, c.seen.r) << c.r << " " << c.a;
        EXPECT_EQ(p.g, c.seen.g) << c.g << " " << c.a;
        EXPECT_EQ(p.b, c.seen.b) << c.b << " " << c.a;
        EXPECT_EQ(p.a, c.seen.a) << c.a;
      }
    }
  }
}

TEST(RendererTest, ScreenshotIsWrittenAsPng) {
  Scene s;
  std::string path = ::testing::TempDir() + "/renderer_test_shot.png";
  ASSERT_TRUE(saveScreenshot(*s.root, 2, path));
  auto back = png::readFile(path);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->pixelWidth(), 400);
  EXPECT_EQ(back->pixel(340, 160), (Rgba{0, 160, 0, 255}));
  std::string error;
  EXPECT_FALSE(saveScreenshot(*s.root, 1, "/nonexistent-dir/x.png", &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace platform
