/*
 * Maps an icon name to a Unicode character and draws it as centred text in the view less its
 * insets. The font starts at the shorter side of that area and shrinks until the measured text
 * fits.
 */
#include "platform/ui/icon_font_view.h"

#include <algorithm>
#include <map>

#include "platform/ui/attributed_string.h"
#include "platform/ui/text_layout.h"

namespace platform {

std::optional<std::string> IconFontView::glyphNamed(const std::string& name) {
  static const std::map<std::string, std::string> kGlyphs = {
      {"telephone", "\u260E"}, {"search", "\u2315"}, {"close", "\u2715"}, {"check", "\u2713"}, {"user", "\u263A"}};
  const auto it = kGlyphs.find(name);
  if (it == kGlyphs.end()) return std::nullopt;
  return it->second;
}

void IconFontView::drawRect(cairo_t* cr, const Rect& rect) const {
  View::drawRect(cr, rect);
  const auto glyph = glyphNamed(iconName_);
  const double w = bounds().size.width - insets_.left - insets_.right;
  const double h = bounds().size.height - insets_.top - insets_.bottom;
  if (!glyph || w <= 0 || h <= 0) return;
  TextStyle style;
  style.font = Font::systemFontOfSize(std::min(w, h));
  style.alignment = TextAlignment::Center;
  // Shrink until the glyph's box fits the inset area.
  for (int i = 0; i < 8; ++i) {
    // At most eight steps of 0.85, so the font never drops below about 27% of its first size. An
    // area 20 wide and high tries 20, 17, 14.45 and so on.
    const Size s = measureText(*glyph, style.font);
    if (s.width <= w && s.height <= h) break;
    style.font.pointSize *= 0.85;
  }
  TextLayout layout(AttributedString(*glyph), style, w);
  const Size used = layout.size();
  cairo_save(cr);
  // The style centres the glyph only across the width; this shift centres it down the height.
  cairo_translate(cr, insets_.left, insets_.top + (h - used.height) / 2);
  layout.draw(cr, iconColor_);
  cairo_restore(cr);
}

}  // namespace platform
