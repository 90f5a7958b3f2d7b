#pragma once

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/font.h"
#include "platform/ui/label.h"
#include "platform/ui/text_layout.h"

// Whether a text is drawn as a person reads a line: whole (nothing after a NUL is drawn), on
// one line (no separator breaks it), and each character to the right of those before it (no
// direction control turns a part around). The text between an isolate and its pop counts as
// one piece: a name written right to left runs its own way inside it, but the piece as a whole
// keeps its place among the characters around it.
namespace duvtest {

inline ::testing::AssertionResult drawnInOrderOnOneLine(const std::string& text, const platform::Font& font) {
  const auto quoted = [&] {
    std::ostringstream out;
    out << "\"";
    for (unsigned char c : text) {
      if (c < 0x20 || c == 0x7F) {
        out << "\\x" << std::hex << static_cast<int>(c) << std::dec;
      } else {
        out << c;
      }
    }
    return out.str() + "\"";
  };
  if (text.find('\0') != std::string::npos) {
    return ::testing::AssertionFailure() << quoted() << " holds a NUL: only \""
                                         << std::string(platform::drawnText(text)) << "\" is drawn";
  }
  PangoLayout* layout = pango_layout_new(platform::textContext());
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, font.family.c_str());
  pango_font_description_set_absolute_size(d, std::max(1.0, font.pointSize) * PANGO_SCALE);
  pango_layout_set_font_description(layout, d);
  pango_font_description_free(d);
  const int lines = pango_layout_get_line_count(layout);

  // Where each piece lies, left to right, in the order of the text.
  auto span = [&](size_t at, double& lo, double& hi) {
    PangoRectangle r;
    pango_layout_index_to_pos(layout, static_cast<int>(at), &r);
    const double a = static_cast<double>(r.x) / PANGO_SCALE, b = static_cast<double>(r.x + r.width) / PANGO_SCALE;
    lo = std::min(a, b);
    hi = std::max(a, b);
  };
  // Whole characters as pango draws them (a family joined by joiners, a letter with its
  // accents), each where its first byte is drawn.
  const std::vector<size_t> bounds = platform::characterBoundaries(text);
  std::ostringstream disorder;
  double edge = -1e9;
  for (size_t i = 0; i + 1 < bounds.size() && disorder.str().empty();) {
    const size_t start = bounds[i];
    double lo = 1e9, hi = -1e9;
    int depth = 0;
    do {
      const gunichar c = g_utf8_get_char_validated(text.c_str() + bounds[i], static_cast<gssize>(bounds[i + 1] - bounds[i]));
      if (c == 0x2066 || c == 0x2067 || c == 0x2068) ++depth;
      if (c == 0x2069 && depth > 0) --depth;
      double a = 0, b = 0;
      span(bounds[i], a, b);
      if (b > a) lo = std::min(lo, a), hi = std::max(hi, b);
      ++i;
    } while (depth > 0 && i + 1 < bounds.size());
    if (hi < lo) continue;  // draws nothing: a mark, a lone isolate
    if (lo < edge - 0.01) {
      disorder << "\"" << text.substr(start, bounds[i] - start) << "\" at " << lo
               << " stands left of what comes before it (up to " << edge << ")";
    }
    edge = std::max(edge, hi);
  }
  g_object_unref(layout);
  if (lines != 1) return ::testing::AssertionFailure() << quoted() << " is drawn on " << lines << " lines";
  if (!disorder.str().empty()) return ::testing::AssertionFailure() << quoted() << ": " << disorder.str();
  return ::testing::AssertionSuccess() << quoted() << " is drawn in order on one line";
}

inline ::testing::AssertionResult drawnInOrderOnOneLine(const platform::Label& label) {
  return drawnInOrderOnOneLine(label.text(), label.font());
}

}  // namespace duvtest
