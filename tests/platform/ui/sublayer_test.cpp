/*
 * Builds small view trees with extra layers, renders them to an image and reads single pixels to
 * tell which layer ended up on top. Solid fills let a probed point stand for one layer, so the
 * probe coordinates depend on the frames chosen in the same test. The activity indicator and ring
 * pulse tests also check the questions put to a delegate, the animating state and a text
 * description. The last test renders nothing: it uses the fixture's window and driver and looks
 * for layer frames in the driver's dump.
 */
#include "platform/ui/sublayer.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/circle_activity_indicator.h"
#include "platform/ui/label.h"
#include "platform/ui/renderer.h"
#include "platform/ui/ring_pulse_layer.h"
#include "tests/platform/ui/ui_fixture.h"

namespace platform {
namespace {

using Rgba = Image::Rgba;
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
constexpr Rgba kGreen{0, 255, 0, 255};

// Fractions are cut off, so 27.5 reads pixel 27. Callers pass points, which match pixels only
// while the image has one pixel per point.
Rgba at(const Image& img, double x, double y) { return img.pixel(static_cast<int>(x), static_cast<int>(y)); }

std::shared_ptr<View> whiteRoot() {
  auto root = std::make_shared<View>(Rect(0, 0, 200, 100));
  root->setBackgroundColor(Color::whiteColor());
  return root;
}

// The path is in the layer's own coordinates, so it starts at (0, 0) whatever the frame's origin;
// passing the frame itself would shift the square twice.
std::shared_ptr<ShapeLayer> square(const Rect& frame, Color fill) {
  auto layer = std::make_shared<ShapeLayer>();
  layer->setFrame(frame);
  layer->setPath(Path::rect(Rect(0, 0, frame.width(), frame.height())));
  layer->setFillColor(fill);
  return layer;
}

TEST(SublayerTest, ShapeLayerAtIndexZeroLiesUnderALabel) {
  auto root = whiteRoot();
  auto label = std::make_shared<Label>(Rect(10, 10, 180, 80));
  label->setText("HHHHHH");
  label->setFont(Font::boldSystemFontOfSize(40));
  label->setTextColor(Color::black());
  root->addSubview(label);
  // The layer goes in after the label, so its place underneath comes from index 0 and not from the
  // order of the calls.
  root->layer().insertSublayer(square(Rect(0, 0, 200, 100), Color::red()), 0);

  Image img = render(*root);
  EXPECT_EQ(at(img, 2, 2), kRed) << "the layer covers the view's background";
  bool dark = false, red = false;
  // Row 50 is the middle of the label (10 + 80 / 2). Scanning it for one dark and one pure red
  // pixel avoids assuming where a letter falls.
  for (int x = 10; x < 190; ++x) {
    Rgba p = at(img, x, 50);
    dark |= p.r < 80 && p.g < 80 && p.b < 80;
    red |= p == kRed;
  }
  EXPECT_TRUE(dark) << "the label's text is drawn over the layer";
  EXPECT_TRUE(red);
}

TEST(SublayerTest, LayersDrawInTheirOrderAndMoveWhenInsertedAgain) {
  auto root = whiteRoot();
  auto red = square(Rect(20, 20, 60, 60), Color::red());
  auto blue = square(Rect(50, 20, 60, 60), Color::blue());
  auto plain = std::make_shared<Sublayer>();
  plain->setFrame(Rect(150, 10, 20, 20));
  plain->setBackgroundColor(Color::green());
  root->layer().addSublayer(red);
  root->layer().addSublayer(blue);
  root->layer().addSublayer(plain);
  struct Step {
    const char* what;
    std::function<void()> change;
    Rgba overlap, plainSpot;
  };
  // Each change acts on what the earlier steps left behind, so their order matters. Red spans x 20
  // to 80 and blue 50 to 110, so the probe at x 65 shows whichever is higher. Index 5 is past the
  // three layers present and puts red on top.
  std::vector<Step> steps = {
      {"as added", [] {}, kBlue, kGreen},
      {"red inserted again on top", [&] { root->layer().insertSublayer(red, 5); }, kRed, kGreen},
      {"red back to the bottom", [&] { root->layer().insertSublayer(red, 0); }, kBlue, kGreen},
      {"blue removed", [&] { root->layer().removeSublayer(blue.get()); }, kRed, kGreen},
      {"plain layer hidden", [&] { plain->setHidden(true); }, kRed, kWhite},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.change();
    Image img = render(*root);
    EXPECT_EQ(at(img, 65, 50), s.overlap);
    EXPECT_EQ(at(img, 160, 20), s.plainSpot);
  }
  // Red and the plain layer remain: hiding a layer does not take it out of the list.
  EXPECT_EQ(root->layer().sublayers.size(), 2u) << "inserting a present layer moves it";
}

// Answers every circle with the next colour of a palette, counting the questions.
class Palette : public CircleActivityIndicatorDelegate {
 public:
  std::vector<std::size_t> asked;
  Color activityIndicatorViewCircleBackgroundColorAtIndex(CircleActivityIndicatorView&, std::size_t index) override {
    asked.push_back(index);
    return index % 2 ? Color::blue() : Color::red();
  }
};

TEST(CircleIndicatorTest, SizesToItsCirclesAndAsksEachColourAtEveryDrawing) {
  auto indicator = std::make_shared<CircleActivityIndicatorView>(10, 10, 5);
  auto palette = std::make_shared<Palette>();
  indicator->setDelegate(palette);
  // Ten circles of radius 10 with gaps of 5 give 10 * 20 + 9 * 5 = 245.
  indicator->sizeToFit();
  // n·2r + (n−1)·spacing by 2r.
  EXPECT_EQ(indicator->frame().size.width, 245);
  EXPECT_EQ(indicator->frame().size.height, 20);

  auto root = std::make_shared<View>(Rect(0, 0, 260, 40));
  root->setBackgroundColor(Color::whiteColor());
  indicator->setFrame(Rect(5, 10, 245, 20));
  root->addSubview(indicator);
  const std::vector<std::size_t> once = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  Image img = render(*root);
  EXPECT_EQ(palette->asked, once);
  render(*root);
  EXPECT_EQ(palette->asked.size(), 2 * once.size()) << "asked again at the next drawing";
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    // Circle centres at 5 + 10 + i·25, the gaps between them untouched.
    EXPECT_EQ(at(img, 15 + i * 25, 20), i % 2 ? kBlue : kRed);
    // The first circle covers x 5 to 25 and the second starts at 30, so 27.5 falls in the gap. The
    // last circle has no gap after it.
    if (i < 9) {
      EXPECT_EQ(at(img, 15 + i * 25 + 12.5, 20), kWhite);
    }
  }
  indicator->startAnimating();
  EXPECT_TRUE(indicator->isAnimating());
  indicator->stopAnimating();
  EXPECT_FALSE(indicator->isAnimating());
}

TEST(RingPulseLayerTest, RingsAreDrawnUnderADiscAndKeptAsADescription) {
  auto root = whiteRoot();
  auto rings = std::make_shared<RingPulseLayer>();
  rings->setFrame(Rect(0, 0, 200, 100));
  rings->setCenter(Point(100, 50));
  rings->setRadius(45);
  rings->setNumberOfRings(3);
  rings->setAnimationDuration(2.5);
  rings->setPulseInterval(0.8);
  rings->setRingColor(Color::blue());
  root->layer().insertSublayer(rings, 0);
  auto disc = std::make_shared<View>(Rect(85, 35, 30, 30));
  disc->setBackgroundColor(Color::green());
  disc->layer().cornerRadius = 15;
  root->addSubview(disc);

  Image img = render(*root);
  EXPECT_EQ(at(img, 100, 50), kGreen) << "the disc lies over the rings";
  // This point is 40 from the centre: outside the disc's radius of 15, within the rings' 45. Only
  // a blue tint is required, not an exact shade.
  Rgba ring = at(img, 100, 10);  // between the disc and the outer radius
  EXPECT_GT(ring.b, ring.r);
  EXPECT_LT(ring.r, 250);
  EXPECT_EQ(at(img, 100 + 47, 50), kWhite) << "nothing beyond the radius";
  EXPECT_EQ(rings->description(), "rings 3 radius 45 at (100, 50) 2.5 s per ring every 0.8 s");
}

class LayerOutlineTest : public testing::UiTest {};

TEST_F(LayerOutlineTest, OutlineListsVisibleLayersUnderTheirView) {
  auto host = std::make_shared<View>(Rect(10, 100, 100, 100));
  host->layer().addSublayer(square(Rect(5, 5, 20, 20), Color::red()));
  // Placed at the host's origin, it would be listed at (10,100) if it were not hidden; the visible
  // layer's (5, 5) becomes (15,105) in the same way.
  auto hidden = square(Rect(0, 0, 10, 10), Color::blue());
  hidden->setHidden(true);
  host->layer().addSublayer(hidden);
  window->addSubview(host);
  const std::string outline = driver.dump();
  EXPECT_NE(outline.find("ShapeLayer (15,105 20x20)"), std::string::npos) << outline;
  EXPECT_EQ(outline.find("ShapeLayer (10,100"), std::string::npos) << outline;
}

}  // namespace
}  // namespace platform
