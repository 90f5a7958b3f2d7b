#pragma once

#include <pango/pangocairo.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/attributed_string.h"
#include "platform/ui/font.h"
#include "platform/ui/geometry.h"

namespace platform {

enum class TextAlignment { Left, Center, Right, Justified, Natural };
enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

struct TextStyle {
  Font font;
  TextAlignment alignment = TextAlignment::Natural;
  LineBreakMode lineBreak = LineBreakMode::TruncateTail;
  int numberOfLines = 1;  // 0: as many as the text needs
  bool operator==(const TextStyle&) const = default;
};

// One laid-out text: pango does the shaping, so measuring and drawing agree.
// Main thread only (pango contexts are not shared between threads).
class TextLayout {
 public:
  // `maxWidth` <= 0: no wrapping width.
  TextLayout(const AttributedString& text, const TextStyle& style, double maxWidth);
  ~TextLayout();
  TextLayout(const TextLayout&) = delete;
  TextLayout& operator=(const TextLayout&) = delete;

  // The size the text takes, rounded up to whole points, limited to the style's lines.
  Size size() const;
  int lineCount() const;
  // The part of the text each drawn line holds, in order (a byte that is not UTF-8 reads
  // as 0xFF there, as pango keeps it).
  std::vector<std::string> lines() const;
  // How far from the layout's left edge a caret before byte `index` of the text stands.
  double caretX(size_t index) const;
  // The byte index of the caret position on the first line nearest `x` (from the layout's
  // left edge): a boundary between whole characters as the text shapes them, so a caret
  // never splits a character made of several code points.
  size_t indexAtX(double x) const;
  // Draws the first lines of the text with its top-left corner at the cairo origin.
  void draw(cairo_t* cr, Color defaultColor) const;
  // The same text, all in `color`, moved by `offset`: a text shadow drawn before the text.
  void drawShadow(cairo_t* cr, Color color, Size offset) const;

 private:
  double heightOfLines(int lines) const;
  PangoLayout* layout_ = nullptr;
  TextStyle style_;
  double maxWidth_;
};

// The pango context every text of this thread is shaped in: 72 dpi, no hinting, so a
// point is a pixel at scale 1.
PangoContext* textContext();

// A new attribute list for a layout of the stand-in's text: pango (1.44 on) draws a hyphen
// where it breaks a word too long for its line, a character the text does not hold (an
// address broken as "name@examplem-" / "ail.com" reads as another domain).
PangoAttrList* newTextAttributes();

// The part of a text that pango lays out and draws: all of it up to its first NUL.
std::string_view drawnText(std::string_view text);

// Where the whole characters of a UTF-8 text start, the end of its drawn text last ({0} for
// an empty text): pango's cursor positions in the text as it lays it out, the boundaries
// between characters as a person sees them (a flag, a family joined by joiners, a letter with
// its combining accents), the same boundaries pango gives a tap. A byte that is not part of
// valid UTF-8 is drawn as a box of its own, and a combining mark or a joiner after it joins
// that box as it would a letter. Nothing past a NUL is drawn, so none stands there.
std::vector<size_t> characterBoundaries(std::string_view text);
// How many whole characters the drawn text holds, as characterBoundaries counts them.
size_t wholeCharacterCount(std::string_view text);
// The last boundary before byte `offset` of a UTF-8 text, as characterBoundaries gives them:
// at a boundary, where the whole character that ends there starts, what the delete key
// takes; past the drawn text, its end. `offset` itself when nothing stands before it.
size_t characterStartBefore(std::string_view text, size_t offset);
// The first boundary at or after byte `offset`: the end of the whole character the offset
// falls in (the offset itself at a boundary), the end of the drawn text past it.
size_t characterEndAfter(std::string_view text, size_t offset);

// Short forms for the common cases.
Size measureText(const std::string& text, const Font& font, double maxWidth = 0, int numberOfLines = 1);
Size measureText(const AttributedString& text, const TextStyle& style, double maxWidth = 0);

}  // namespace platform
