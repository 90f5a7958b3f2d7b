#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>

#include "platform/ui/button.h"
#include "platform/ui/geometry.h"
#include "platform/ui/image_drawing.h"
#include "platform/ui/renderer.h"
#include "platform/ui/view.h"
#include "tests/support/pixels.h"

// Whether a text view reads where it stands in a window's picture: its ink against what
// lies beneath it, what covers it, and where it lies. Works for any view that draws text
// (labels, text fields, buttons' titles); rectangles are in window points. The "window" may
// be any view at the root of the picture.
namespace duvtest {

// WCAG relative luminance of an sRGB pixel.
inline double luminance(platform::Image::Rgba p) {
  auto channel = [](int v) {
    const double c = v / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(p.r) + 0.7152 * channel(p.g) + 0.0722 * channel(p.b);
}

inline double contrastRatio(platform::Image::Rgba a, platform::Image::Rgba b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct TextSeen {
  // Pixels the text covers wholly (its glyphs' cores, not their soft edges), found by drawing
  // the view alone above black and above white: they look the same above both.
  int core = 0;
  // Of those, the pixels that stand out where the view stands: a contrast ratio of at least 3
  // (the least for large text to be read) against what the picture shows without the view.
  // A text covered by another view, or drawn in the colour of what lies beneath, has few.
  int standOut = 0;
};

// A rectangle of a picture's pixels.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
};

// The pixels inside `region` of `root`'s picture at `scale`, the same as a whole picture's
// there: the whole is drawn, moved by whole pixels, onto a surface the size of the region,
// so nothing else is made into pixels.
inline platform::Image renderPart(platform::View& root, const PixelRect& region, double scale) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, region.width, region.height);
  cairo_t* cr = cairo_create(surface);
  cairo_translate(cr, -region.x, -region.y);
  cairo_scale(cr, scale, scale);
  cairo_translate(cr, -root.bounds().origin.x, -root.bounds().origin.y);
  platform::renderInto(cr, root);
  cairo_destroy(cr);
  platform::Image part = platform::imageFromSurface(surface, scale);
  cairo_surface_destroy(surface);
  return part;
}

// The view alone at its place in the window, on a board the size of the window, for as long as
// this lives; then it is put back where it was.
class Alone {
 public:
  Alone(platform::View& window, platform::View& view) : parent_(view.superview()), frame_(view.frame()) {
    const auto& siblings = parent_->subviews();
    const auto at = std::find_if(siblings.begin(), siblings.end(), [&](const auto& s) { return s.get() == &view; });
    self_ = *at;
    index_ = static_cast<size_t>(at - siblings.begin());
    const platform::Rect inWindow = view.convertRectToView(view.bounds(), &window);
    self_->removeFromSuperview();
    self_->setFrame(inWindow);
    board_ = std::make_shared<platform::View>(window.bounds());
    board_->addSubview(self_);
  }
  ~Alone() {
    self_->removeFromSuperview();
    self_->setFrame(frame_);
    parent_->insertSubviewAtIndex(self_, index_);
  }
  Alone(const Alone&) = delete;
  Alone& operator=(const Alone&) = delete;

  // The pixels of the board's picture at `scale` that the view may draw on: the extents of the
  // ink it lays down, recorded rather than drawn, with a pixel's margin for the edges'
  // smoothing, within a picture of `width` by `height`.
  PixelRect ink(double scale, int width, int height) {
    board_->setBackgroundColor(platform::Color::clear());
    cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    cairo_t* cr = cairo_create(recording);
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, -board_->bounds().origin.x, -board_->bounds().origin.y);
    platform::renderInto(cr, *board_);
    cairo_destroy(cr);
    double x = 0, y = 0, w = 0, h = 0;
    cairo_recording_surface_ink_extents(recording, &x, &y, &w, &h);
    cairo_surface_destroy(recording);
    if (w <= 0 || h <= 0) return {};
    const int x0 = std::max(0, static_cast<int>(std::floor(x)) - 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(y)) - 1);
    const int x1 = std::min(width, static_cast<int>(std::ceil(x + w)) + 1);
    const int y1 = std::min(height, static_cast<int>(std::ceil(y + h)) + 1);
    return {x0, y0, x1 - x0, y1 - y0};
  }
  // The board's picture, above `backdrop`.
  platform::Image drawn(platform::Color backdrop, double scale) {
    board_->setBackgroundColor(backdrop);
    return platform::render(*board_, scale);
  }
  // The board's picture within `region`, above `backdrop`.
  platform::Image drawn(const PixelRect& region, platform::Color backdrop, double scale) {
    board_->setBackgroundColor(backdrop);
    return renderPart(*board_, region, scale);
  }

 private:
  platform::View* parent_;
  platform::Rect frame_;
  std::shared_ptr<platform::View> self_;
  size_t index_ = 0;
  std::shared_ptr<platform::View> board_;
};

// The view drawn alone at its place in the window, above `backdrop` (clear: nothing); it is
// put back where it was afterwards.
inline platform::Image drawnAlone(platform::View& window, platform::View& view, platform::Color backdrop,
                                  double scale = 2) {
  return Alone(window, view).drawn(backdrop, scale);
}

// How many pixels of an opaque view's frame show something else than the view itself: what
// lies over it (or is drawn over it by a view in front).
inline int pixelsCovering(platform::View& window, platform::View& view, double scale = 2) {
  window.layoutIfNeeded();
  const platform::Image in = platform::render(window, scale);
  const platform::Image alone = drawnAlone(window, view, platform::Color::clear(), scale);
  return countDiffering(in, alone, view.convertRectToView(view.bounds(), &window), scale);
}

// The view is drawn four times more: transparent and in place, then alone above black and
// above white at the same place. For views with a clear background (labels, text fields,
// buttons' titles). Alone, only the pixels the view may draw on are drawn, and only they are
// looked at: elsewhere it draws nothing, so its picture above black and above white differs
// there and no pixel can be a core one. The window is drawn whole: what lies beneath, a
// picture scaled to fill it say, is not drawn pixel for pixel the same into a part.
inline TextSeen textSeen(platform::View& window, platform::View& view, double scale = 2) {
  window.layoutIfNeeded();
  // Transparent rather than hidden: a button shows its title label again at each layout.
  const double alpha = view.alpha();
  view.setAlpha(0);
  const platform::Image without = platform::render(window, scale);
  view.setAlpha(alpha);
  const platform::Image in = platform::render(window, scale);
  PixelRect region;
  platform::Image onBlack, onWhite;
  {
    Alone alone(window, view);
    region = alone.ink(scale, in.pixelWidth(), in.pixelHeight());
    if (region.empty()) return {};
    onBlack = alone.drawn(region, platform::Color::black(), scale);
    onWhite = alone.drawn(region, platform::Color::whiteColor(), scale);
  }

  auto distance = [](platform::Image::Rgba a, platform::Image::Rgba b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
  };
  TextSeen seen;
  for (int y = 0; y < region.height; ++y) {
    for (int x = 0; x < region.width; ++x) {
      // Above black and above white alike: covered to about nine tenths or more.
      if (distance(onBlack.pixel(x, y), onWhite.pixel(x, y)) > 3 * 28) continue;
      ++seen.core;
      seen.standOut += contrastRatio(in.pixel(region.x + x, region.y + y), without.pixel(region.x + x, region.y + y)) >= 3
                           ? 1
                           : 0;
    }
  }
  return seen;
}

// The text stands out where it stands (nothing covers it, it is not drawn in the colour of
// what lies beneath) and its view lies inside the window.
inline ::testing::AssertionResult readsOnScreen(platform::View& window, platform::View& view) {
  const TextSeen seen = textSeen(window, view);
  std::ostringstream what;
  what << view.kind() << " \"" << view.displayText() << "\" at "
       << platform::toString(view.convertRectToView(view.bounds(), &window));
  if (seen.core == 0) return ::testing::AssertionFailure() << what.str() << " draws nothing";
  if (seen.standOut < seen.core * 9 / 10) {
    return ::testing::AssertionFailure() << what.str() << " is covered or does not stand out: " << seen.standOut
                                         << " of its " << seen.core << " glyph pixels have contrast 3 or more";
  }
  const platform::Rect frame = view.convertRectToView(view.bounds(), &window), screen = window.bounds();
  if (frame.minX() < screen.minX() || frame.maxX() > screen.maxX() || frame.minY() < screen.minY() ||
      frame.maxY() > screen.maxY()) {
    return ::testing::AssertionFailure() << what.str() << " leaves the screen " << platform::toString(screen);
  }
  return ::testing::AssertionSuccess() << what.str() << " reads";
}

// Whether the text's last character is drawn: taking it away changes the picture. A text
// cut at its end ("…") draws the same with or without it. Works for labels and text fields.
inline bool lastCharacterShows(platform::View& window, const std::function<std::string()>& text,
                               const std::function<void(const std::string&)>& setText, double scale = 2) {
  window.layoutIfNeeded();
  const std::string wholeText = text();
  std::size_t cut = wholeText.size();
  while (cut > 0 && (static_cast<unsigned char>(wholeText[cut - 1]) & 0xC0) == 0x80) --cut;  // UTF-8 continuation
  if (cut > 0) --cut;
  const platform::Image whole = platform::render(window, scale);
  setText(wholeText.substr(0, cut));
  window.layoutIfNeeded();
  const platform::Image shorter = platform::render(window, scale);
  setText(wholeText);
  window.layoutIfNeeded();
  for (int y = 0; y < whole.pixelHeight(); ++y) {
    for (int x = 0; x < whole.pixelWidth(); ++x) {
      if (whole.pixel(x, y) != shorter.pixel(x, y)) return true;
    }
  }
  return false;
}

// Labels and text fields through their text; a button through its title for its state (its
// title label takes the title back at each layout).
template <class TextView>
bool lastCharacterShows(platform::View& window, TextView& view, double scale = 2) {
  if constexpr (std::is_base_of_v<platform::Button, TextView>) {
    const unsigned state = view.state();
    return lastCharacterShows(
        window, [&] { return view.currentTitle(); }, [&](const std::string& t) { view.setTitleForState(t, state); },
        scale);
  } else {
    return lastCharacterShows(
        window, [&] { return std::string(view.text()); }, [&](const std::string& t) { view.setText(t); }, scale);
  }
}

}  // namespace duvtest
