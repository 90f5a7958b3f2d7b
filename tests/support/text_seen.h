#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>

#include "platform/ui/button.h"
#include "platform/ui/geometry.h"
#include "platform/ui/renderer.h"
#include "platform/ui/view.h"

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
  // Pixels the view changes when it is drawn above everything else at its place.
  int drawn = 0;
  // Pixels it changes where it stands (fewer than `drawn` when something covers it).
  int shown = 0;
  // Of the pixels shown, those that stand out from what lies beneath them (contrast ratio
  // of at least 3, the least for large text to be read).
  int legible = 0;
  // Where the pixels it shows lie; none when it shows nothing.
  std::optional<platform::Rect> extent;
};

// The view is drawn three times more: hidden, in place, and moved to the top of the
// window at the same place; it is put back where it was afterwards.
inline TextSeen textSeen(platform::View& window, platform::View& view, double scale = 2) {
  window.layoutIfNeeded();
  auto differs = [](platform::Image::Rgba a, platform::Image::Rgba b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 12;
  };
  // Transparent rather than hidden: a button shows its title label again at each layout.
  const double alpha = view.alpha();
  view.setAlpha(0);
  const platform::Image without = platform::render(window, scale);
  view.setAlpha(alpha);
  const platform::Image in = platform::render(window, scale);

  platform::View* parent = view.superview();
  const auto& siblings = parent->subviews();
  const auto at = std::find_if(siblings.begin(), siblings.end(), [&](const auto& s) { return s.get() == &view; });
  const std::shared_ptr<platform::View> self = *at;
  const size_t index = static_cast<size_t>(at - siblings.begin());
  const platform::Rect frame = view.frame(), inWindow = view.convertRectToView(view.bounds(), &window);
  self->removeFromSuperview();
  self->setFrame(inWindow);
  window.addSubview(self);
  const platform::Image top = platform::render(window, scale);
  self->removeFromSuperview();
  self->setFrame(frame);
  parent->insertSubviewAtIndex(self, index);

  TextSeen seen;
  int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
  for (int y = 0; y < without.pixelHeight(); ++y) {
    for (int x = 0; x < without.pixelWidth(); ++x) {
      const auto beneath = without.pixel(x, y);
      seen.drawn += differs(top.pixel(x, y), beneath) ? 1 : 0;
      if (!differs(in.pixel(x, y), beneath)) continue;
      ++seen.shown;
      seen.legible += contrastRatio(in.pixel(x, y), beneath) >= 3 ? 1 : 0;
      minX = std::min(minX, x), minY = std::min(minY, y), maxX = std::max(maxX, x), maxY = std::max(maxY, y);
    }
  }
  if (maxX >= 0) {
    seen.extent = platform::Rect(minX / scale, minY / scale, (maxX - minX + 1) / scale, (maxY - minY + 1) / scale);
  }
  return seen;
}

// The text shows whole (nothing covers it), reads against what lies beneath it, and lies
// inside the window.
inline ::testing::AssertionResult readsOnScreen(platform::View& window, platform::View& view) {
  const TextSeen seen = textSeen(window, view);
  std::ostringstream what;
  what << view.kind() << " \"" << view.displayText() << "\" at "
       << platform::toString(view.convertRectToView(view.bounds(), &window));
  if (seen.drawn == 0) return ::testing::AssertionFailure() << what.str() << " draws nothing";
  if (seen.shown < seen.drawn * 9 / 10) {
    return ::testing::AssertionFailure() << what.str() << " is covered: " << seen.shown << " of its " << seen.drawn
                                         << " pixels show";
  }
  // Antialiased strokes: the cores of the glyphs, not their soft edges, must stand out.
  if (seen.legible < seen.drawn / 4) {
    return ::testing::AssertionFailure() << what.str() << " does not stand out from beneath it: " << seen.legible
                                         << " of its " << seen.drawn << " pixels have contrast 3 or more";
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
