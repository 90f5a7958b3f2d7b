/*
 * Sets, replaces or removes one attribute over a byte range of a styled text. The range is
 * clipped, the text is rebuilt without that attribute inside it, and a given value is then added
 * to the cleared stretch. Runs pass through addRun, which can copy a run whole or just one of its
 * attributes.
 */
#include "app/uikit/NSMutableAttributedStringAttrbute.h"

#include <algorithm>

namespace NSMutableAttributedStringAttrbute {

namespace {
enum class Which { Color, Font, Underline };

std::optional<Which> which(const std::string& name) {
  if (name == kForegroundColor) return Which::Color;
  if (name == kFont) return Which::Font;
  if (name == kUnderlineStyle) return Which::Underline;
  return std::nullopt;
}

// With `only` empty, whatever the run carries is copied; otherwise just that one attribute. A zero
// length adds nothing, so callers may pass empty remainders.
void addRun(platform::AttributedString& out, const platform::AttributedString::Run& r, size_t start, size_t length,
            std::optional<Which> only) {
  if (length == 0) return;
  if (r.color && (!only || *only == Which::Color)) out.addColor(start, length, *r.color);
  if (r.font && (!only || *only == Which::Font)) out.addFont(start, length, *r.font);
  if (r.underline != platform::UnderlineStyle::None && (!only || *only == Which::Underline)) {
    out.addUnderline(start, length, r.underline);
  }
}

// The text without `w` over [start, end): the other attributes are kept as they were.
platform::AttributedString without(const platform::AttributedString& in, Which w, size_t start, size_t end) {
  platform::AttributedString out(in.string());
  for (const auto& r : in.runs()) {
    platform::AttributedString::Run others = r;
    if (w == Which::Color) others.color.reset();
    if (w == Which::Font) others.font.reset();
    if (w == Which::Underline) others.underline = platform::UnderlineStyle::None;
    addRun(out, others, r.start, r.length, std::nullopt);
    const size_t rEnd = r.start + r.length;
    // Puts `w` back on the parts of the run outside the range. A coloured run over [2, 10) with
    // range [4, 6) gets its colour back on [2, 4) and [6, 10).
    if (r.start < start) addRun(out, r, r.start, std::min(rEnd, start) - r.start, w);
    if (rEnd > end) {
      size_t from = std::max(r.start, end);
      addRun(out, r, from, rEnd - from, w);
    }
  }
  return out;
}
}  // namespace

void setAttributeValueRange(platform::AttributedString& text, const std::optional<std::string>& name,
                            const std::optional<Value>& value, size_t start, size_t length) {
  if (!name) return;
  auto w = which(*name);
  if (!w) return;
  if (value) {
    bool fits = (*w == Which::Color && std::holds_alternative<platform::Color>(*value)) ||
                (*w == Which::Font && std::holds_alternative<platform::Font>(*value)) ||
                (*w == Which::Underline && std::holds_alternative<platform::UnderlineStyle>(*value));
    if (!fits) return;
  }
  const size_t s = std::min(start, text.length());
  // Clamping the length before adding keeps s + length from overflowing. With 10 bytes, start 8
  // and length 5, s is 8 and e is 10.
  const size_t e = std::min(text.length(), s + std::min(length, text.length() - s));
  text = without(text, *w, s, e);
  if (!value) return;
  if (auto* c = std::get_if<platform::Color>(&*value)) text.addColor(s, e - s, *c);
  if (auto* f = std::get_if<platform::Font>(&*value)) text.addFont(s, e - s, *f);
  if (auto* u = std::get_if<platform::UnderlineStyle>(&*value)) text.addUnderline(s, e - s, *u);
}

}  // namespace NSMutableAttributedStringAttrbute
