#include "platform/ui/label.h"

#include <algorithm>
#include <cmath>

namespace platform {

Label::Label() {
  style_.font = Font::defaultLabelFont();
  setUserInteractionEnabled(false);
}

Label::Label(const Rect& frame) : Label() { setFrame(frame); }

void Label::setText(std::string t) {
  text_ = std::move(t);
  attributed_.reset();
  setNeedsLayout();
}

void Label::setAttributedText(std::optional<AttributedString> a) {
  attributed_ = std::move(a);
  text_.clear();
  setNeedsLayout();
}

Size Label::sizeThatFits(Size size) const {
  double width = style_.numberOfLines == 1 ? 0 : size.width;
  return measureText(content(), style_, width);
}

Size Label::intrinsicContentSize() const {
  double width = style_.numberOfLines == 1 ? 0 : preferredMaxWidth_;
  return measureText(content(), style_, width);
}

TextStyle Label::displayedStyle() const {
  TextStyle style = style_;
  if (!adjustsFont_ || minimumScale_ <= 0 || minimumScale_ >= 1 || style.numberOfLines != 1) return style;
  const AttributedString text = content();
  const double room = bounds().size.width;
  const double wide = measureText(text, style, 0).width;
  if (wide <= room || wide <= 0) return style;
  // Text width follows the size almost in proportion: start from the proportional guess and
  // step down while hinting still leaves it a little too wide.
  const double floor = style_.font.pointSize * minimumScale_;
  style.font.pointSize = std::max(floor, std::floor(style_.font.pointSize * room / wide * 2) / 2);
  while (style.font.pointSize > floor && measureText(text, style, 0).width > room) {
    style.font.pointSize = std::max(floor, style.font.pointSize - 0.5);
  }
  return style;
}

void Label::drawRect(cairo_t* cr, const Rect& rect) const {
  // Single-line text is cut at the label's width with an ellipsis. A label lower than its
  // line still shows the whole line, centred on it: only clipsToBounds cuts it, as on the phone.
  TextLayout layout(content(), displayedStyle(), bounds().size.width);
  Size used = layout.size();
  cairo_save(cr);
  // Text sits in the vertical middle of the label, as on the phone.
  cairo_translate(cr, 0, (bounds().size.height - used.height) / 2);
  if (shadowColor_) layout.drawShadow(cr, *shadowColor_, shadowOffset_);
  layout.draw(cr, highlighted_ ? highlightedTextColor() : textColor_);
  cairo_restore(cr);
  View::drawRect(cr, rect);
}

}  // namespace platform
