#pragma once

#include <optional>

#include "platform/ui/attributed_string.h"
#include "platform/ui/text_layout.h"
#include "platform/ui/view.h"

namespace platform {

// Read-only text. Not interactive unless told so. Main thread only.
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

 private:
  AttributedString content() const { return attributed_ ? *attributed_ : AttributedString(text_); }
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
