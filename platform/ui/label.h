#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/attributed_string.h"
#include "platform/ui/text_layout.h"
#include "platform/ui/view.h"

namespace platform {

// Read-only text. Not interactive unless told so. Its text's measurements and the layout
// it draws are kept until the text changes, and a single line is drawn from the part of
// a long text it can show: pango's work grows with the text, and a bar lays its title out
// and draws it in every frame. Main thread only.
class Label : public View {
 public:
  Label();
  explicit Label(const Rect& frame);
  std::string kind() const override { return "Label"; }
  std::string displayText() const override { return text(); }

  // Setting the plain text drops the attributed text and the other way round.
  std::string text() const { return attributed_ ? attributed_->string() : text_; }
  void setText(std::string t);
  const std::optional<AttributedString>& attributedText() const { return attributed_; }
  void setAttributedText(std::optional<AttributedString> a);
  const Font& font() const { return style_.font; }
  void setFont(Font f) { style_.font = std::move(f); setNeedsLayout(); }
  Color textColor() const { return textColor_; }
  void setTextColor(Color c) { textColor_ = c; }
  Color highlightedTextColor() const { return highlightedColor_.value_or(textColor_); }
  void setHighlightedTextColor(Color c) { highlightedColor_ = c; }
  // A text shadow: the text drawn once more in this colour, moved by the offset, beneath
  // the text. None until a colour is set; the offset is the phone's (0, -1) until set.
  const std::optional<Color>& shadowColor() const { return shadowColor_; }
  void setShadowColor(std::optional<Color> c) { shadowColor_ = c; }
  Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(Size s) { shadowOffset_ = s; }
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h) { highlighted_ = h; }
  TextAlignment textAlignment() const { return style_.alignment; }
  void setTextAlignment(TextAlignment a) { style_.alignment = a; }
  int numberOfLines() const { return style_.numberOfLines; }
  void setNumberOfLines(int n) { style_.numberOfLines = n < 0 ? 0 : n; setNeedsLayout(); }
  LineBreakMode lineBreakMode() const { return style_.lineBreak; }
  void setLineBreakMode(LineBreakMode m) { style_.lineBreak = m; }
  double preferredMaxLayoutWidth() const { return preferredMaxWidth_; }
  void setPreferredMaxLayoutWidth(double w) { preferredMaxWidth_ = w; setNeedsLayout(); }
  // With both set, a single line wider than the label is drawn in a smaller font, down to
  // the font's size times the factor, and cut only when even that is too wide.
  bool adjustsFontSizeToFitWidth() const { return adjustsFont_; }
  void setAdjustsFontSizeToFitWidth(bool a) { adjustsFont_ = a; }
  double minimumScaleFactor() const { return minimumScale_; }
  void setMinimumScaleFactor(double s) { minimumScale_ = s; }
  const TextStyle& textStyle() const { return style_; }
  // The style the text is drawn in now: the set one, or the smaller font that fits.
  TextStyle displayedStyle() const;

  Size sizeThatFits(Size size) const override;
  Size intrinsicContentSize() const override;
  void drawRect(cairo_t* cr, const Rect& rect) const override;
  // Text layouts made since the label was made, to measure or to draw.
  size_t textLayoutsMade() const { return layoutsMade_; }
  // The bytes of text the layout drawn last was made of.
  size_t drawnTextBytes() const { return drawnBytes_; }
  // A single line of a text up to this long is drawn from the whole text; of a longer one,
  // from at most kMostLineBytes of each end it shows, and measured from its first
  // kMostLineBytes.
  static constexpr size_t kWholeLineBytes = 1024;
  static constexpr size_t kMostLineBytes = 64 * kWholeLineBytes;

 private:
  AttributedString content() const { return attributed_ ? *attributed_ : AttributedString(text_); }
  // The text's size in `style` at `width` (0: unwrapped), measured once for each.
  Size measured(const TextStyle& style, double width) const;
  // The text laid out in `style` at `width`, kept while they and the text stay.
  const TextLayout& laidOut(const TextStyle& style, double width) const;
  // What a line of `width` in `style` shows of the text: all of it, or for a single line a
  // part of a long text that draws the same.
  AttributedString shownPart(const TextStyle& style, double width) const;
  void textChanged();
  struct Measurement {
    TextStyle style;
    double width;
    Size size;
  };
  // A few, the latest last: the bar's, the fitted font's tries.
  static constexpr size_t kMeasurementsKept = 16;
  mutable std::vector<Measurement> measurements_;
  mutable std::unique_ptr<TextLayout> drawn_;
  mutable TextStyle drawnStyle_;
  mutable double drawnWidth_ = 0;
  mutable size_t layoutsMade_ = 0;
  mutable size_t drawnBytes_ = 0;
  std::string text_;
  std::optional<AttributedString> attributed_;
  TextStyle style_;
  Color textColor_ = Color::black();
  std::optional<Color> highlightedColor_;
  std::optional<Color> shadowColor_;
  Size shadowOffset_{0, -1};
  bool highlighted_ = false;
  double preferredMaxWidth_ = 0;
  bool adjustsFont_ = false;
  double minimumScale_ = 0;
};

}  // namespace platform
