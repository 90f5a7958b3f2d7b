#include "platform/ui/text_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace platform {

// One context per thread; fixed resolution and no hinting, so a point is a pixel at
// scale 1 and sizes do not depend on the scale a screen is drawn at.
PangoContext* textContext() {
  struct Holder {
    PangoFontMap* map = nullptr;
    PangoContext* ctx = nullptr;
    Holder() {
      map = pango_cairo_font_map_new();
      ctx = pango_font_map_create_context(map);
      pango_cairo_context_set_resolution(ctx, 72);
      cairo_font_options_t* opts = cairo_font_options_create();
      cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
      cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
      cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
      pango_cairo_context_set_font_options(ctx, opts);
      cairo_font_options_destroy(opts);
    }
    ~Holder() {
      g_object_unref(ctx);
      g_object_unref(map);
    }
  };
  thread_local Holder holder;
  return holder.ctx;
}

namespace {

PangoFontDescription* describe(const Font& f) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, f.family.c_str());
  pango_font_description_set_absolute_size(d, std::max(1.0, f.pointSize) * PANGO_SCALE);
  pango_font_description_set_weight(d, f.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  return d;
}

guint16 channel16(double v) { return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

void insert(PangoAttrList* list, PangoAttribute* a, size_t start, size_t length) {
  a->start_index = static_cast<guint>(start);
  a->end_index = static_cast<guint>(start + length);
  pango_attr_list_insert(list, a);
}

}  // namespace

TextLayout::TextLayout(const AttributedString& text, const TextStyle& style, double maxWidth)
    : style_(style), maxWidth_(maxWidth) {
  layout_ = pango_layout_new(textContext());
  pango_layout_set_text(layout_, text.string().c_str(), static_cast<int>(text.string().size()));
  PangoFontDescription* d = describe(style.font);
  pango_layout_set_font_description(layout_, d);
  pango_font_description_free(d);

  PangoAttrList* attrs = newTextAttributes();
  for (const auto& run : text.runs()) {
    if (run.color) {
      insert(attrs, pango_attr_foreground_new(channel16(run.color->r), channel16(run.color->g), channel16(run.color->b)),
             run.start, run.length);
    }
    if (run.font) {
      PangoFontDescription* fd = describe(*run.font);
      insert(attrs, pango_attr_font_desc_new(fd), run.start, run.length);
      pango_font_description_free(fd);
    }
    if (run.underline != UnderlineStyle::None) {
      insert(attrs,
             pango_attr_underline_new(run.underline == UnderlineStyle::Double ? PANGO_UNDERLINE_DOUBLE
                                                                                : PANGO_UNDERLINE_SINGLE),
             run.start, run.length);
    }
    if (run.kern) {
      insert(attrs, pango_attr_letter_spacing_new(static_cast<int>(std::lround(*run.kern * PANGO_SCALE))), run.start,
             run.length);
    }
  }
  pango_layout_set_attributes(layout_, attrs);
  pango_attr_list_unref(attrs);

  switch (style.alignment) {
    case TextAlignment::Center: pango_layout_set_alignment(layout_, PANGO_ALIGN_CENTER); break;
    case TextAlignment::Right: pango_layout_set_alignment(layout_, PANGO_ALIGN_RIGHT); break;
    case TextAlignment::Justified: pango_layout_set_justify(layout_, TRUE); break;
    default: pango_layout_set_alignment(layout_, PANGO_ALIGN_LEFT); break;
  }
  if (maxWidth > 0) {
    pango_layout_set_width(layout_, static_cast<int>(maxWidth * PANGO_SCALE));
    pango_layout_set_wrap(layout_, style.lineBreak == LineBreakMode::CharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    PangoEllipsizeMode ell = PANGO_ELLIPSIZE_NONE;
    if (style.lineBreak == LineBreakMode::TruncateTail) ell = PANGO_ELLIPSIZE_END;
    if (style.lineBreak == LineBreakMode::TruncateHead) ell = PANGO_ELLIPSIZE_START;
    if (style.lineBreak == LineBreakMode::TruncateMiddle) ell = PANGO_ELLIPSIZE_MIDDLE;
    if (ell != PANGO_ELLIPSIZE_NONE) {
      pango_layout_set_ellipsize(layout_, ell);
      pango_layout_set_height(layout_, style.numberOfLines > 0 ? -style.numberOfLines : -1000000);
    }
  }
}

TextLayout::~TextLayout() { g_object_unref(layout_); }

int TextLayout::lineCount() const {
  int n = pango_layout_get_line_count(layout_);
  return style_.numberOfLines > 0 ? std::min(n, style_.numberOfLines) : n;
}

std::vector<std::string> TextLayout::lines() const {
  const char* text = pango_layout_get_text(layout_);
  std::vector<std::string> out;
  const int shown = lineCount();
  for (const GSList* l = pango_layout_get_lines_readonly(layout_); l && static_cast<int>(out.size()) < shown;
       l = l->next) {
    const auto* line = static_cast<const PangoLayoutLine*>(l->data);
    out.emplace_back(text + line->start_index, static_cast<size_t>(line->length));
  }
  return out;
}

double TextLayout::caretX(size_t index) const {
  const size_t length = std::strlen(pango_layout_get_text(layout_));
  PangoRectangle pos;
  pango_layout_index_to_pos(layout_, static_cast<int>(std::min(index, length)), &pos);
  return static_cast<double>(pos.x) / PANGO_SCALE;
}

size_t TextLayout::indexAtX(double x) const {
  int index = 0, trailing = 0;
  // A point outside the line is taken to its nearest end.
  pango_layout_xy_to_index(layout_, static_cast<int>(std::lround(x * PANGO_SCALE)), 0, &index, &trailing);
  const char* text = pango_layout_get_text(layout_);
  // In the second half of a character pango gives its start and the number of code points
  // it holds: the caret goes after it.
  return static_cast<size_t>(g_utf8_offset_to_pointer(text + index, trailing) - text);
}

double TextLayout::heightOfLines(int lines) const {
  if (lines <= 0) return 0;
  PangoLayoutIter* it = pango_layout_get_iter(layout_);
  double bottom = 0;
  int i = 0;
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(it, nullptr, &logical);
    bottom = static_cast<double>(logical.y + logical.height) / PANGO_SCALE;
  } while (++i < lines && pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);
  return bottom;
}

Size TextLayout::size() const {
  if (pango_layout_get_character_count(layout_) == 0) return {0, 0};
  int lines = lineCount();
  double width = 0;
  for (int i = 0; i < lines; ++i) {
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout_, i);
    PangoRectangle logical;
    pango_layout_line_get_extents(line, nullptr, &logical);
    width = std::max(width, static_cast<double>(logical.width) / PANGO_SCALE);
  }
  if (maxWidth_ > 0) width = std::min(width, maxWidth_);
  return {std::ceil(width - 1e-6), std::ceil(heightOfLines(lines) - 1e-6)};
}

void TextLayout::draw(cairo_t* cr, Color defaultColor) const {
  cairo_save(cr);
  cairo_set_source_rgba(cr, defaultColor.r, defaultColor.g, defaultColor.b, defaultColor.a);
  // Lines past the limit are clipped rather than drawn over the next view.
  cairo_rectangle(cr, -1e5, 0, 2e5, heightOfLines(lineCount()) + 1);
  cairo_clip(cr);
  pango_cairo_show_layout(cr, layout_);
  cairo_restore(cr);
}

void TextLayout::drawShadow(cairo_t* cr, Color color, Size offset) const {
  if (color.a <= 0) return;
  cairo_save(cr);
  cairo_rectangle(cr, -1e5, offset.height, 2e5, heightOfLines(lineCount()) + 1);
  cairo_clip(cr);
  cairo_translate(cr, offset.width, offset.height);
  // The glyphs' outline in one colour, whatever colours the runs give the text.
  cairo_new_path(cr);
  pango_cairo_layout_path(cr, layout_);
  cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
  cairo_fill(cr);
  cairo_restore(cr);
}

PangoAttrList* newTextAttributes() {
  PangoAttrList* attrs = pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
  return attrs;
}

std::string_view drawnText(std::string_view text) { return text.substr(0, text.find('\0')); }

std::vector<size_t> characterBoundaries(std::string_view text) {
  // The text as pango_layout_set_text keeps it: cut at its first NUL, each byte that does
  // not validate made 0xFF, which glib reads as one character of its own. Judged in place,
  // what follows such a byte joins it as pango draws it (a mark, a joiner, a skin tone).
  std::string laid(drawnText(text));
  for (size_t from = 0;;) {
    const char* end = nullptr;
    if (g_utf8_validate(laid.c_str() + from, -1, &end)) break;
    from = static_cast<size_t>(end - laid.c_str());
    laid[from++] = '\xFF';
  }
  std::vector<size_t> out{0};
  if (laid.empty()) return out;
  const glong characters = g_utf8_strlen(laid.c_str(), -1);
  std::vector<PangoLogAttr> attrs(static_cast<size_t>(characters) + 1);
  pango_get_log_attrs(laid.c_str(), static_cast<int>(laid.size()), -1, pango_language_get_default(), attrs.data(),
                      static_cast<int>(attrs.size()));
  const char* at = laid.c_str();
  for (glong i = 1; i <= characters; ++i) {
    at = g_utf8_next_char(at);
    if (i == characters || attrs[static_cast<size_t>(i)].is_cursor_position) {
      out.push_back(static_cast<size_t>(at - laid.c_str()));
    }
  }
  return out;
}

size_t wholeCharacterCount(std::string_view text) { return characterBoundaries(text).size() - 1; }

size_t characterStartBefore(std::string_view text, size_t offset) {
  // Judged on the whole text: an offset inside a character (a lone regional indicator before
  // its pair's second, a CR before its LF) has that character's start.
  const std::vector<size_t> boundaries = characterBoundaries(text);
  const auto after = std::lower_bound(boundaries.begin(), boundaries.end(), offset);
  return after == boundaries.begin() ? offset : *std::prev(after);
}

size_t characterEndAfter(std::string_view text, size_t offset) {
  const std::vector<size_t> boundaries = characterBoundaries(text);
  const auto at = std::lower_bound(boundaries.begin(), boundaries.end(), offset);
  return at == boundaries.end() ? boundaries.back() : *at;
}

Size measureText(const std::string& text, const Font& font, double maxWidth, int numberOfLines) {
  TextStyle style;
  style.font = font;
  style.numberOfLines = numberOfLines;
  style.lineBreak = LineBreakMode::WordWrap;
  return TextLayout(AttributedString(text), style, maxWidth).size();
}

Size measureText(const AttributedString& text, const TextStyle& style, double maxWidth) {
  return TextLayout(text, style, maxWidth).size();
}

Font Font::fontWithNameSize(const std::string& name, double size) {
  Font f{name, size, false};
  // Only the fixed family is installed; a bold face name keeps its weight.
  if (name.find("Bold") != std::string::npos || name.find("bold") != std::string::npos) f.bold = true;
  f.family = "DejaVu Sans";
  return f;
}

double Font::lineHeight() const { return measureText("Ag", *this).height; }

}  // namespace platform

// Fontconfig keeps process-wide caches that it never frees; under the leak checker
// they would fail every program that measures text.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
