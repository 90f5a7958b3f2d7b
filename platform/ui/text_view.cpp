/*
 * Edits, measures and draws wrapped text. Typing and deleting both go through replace, which
 * changes text_ and drops the styled copy, so the next measuring or drawing falls back to the
 * plain text. The delegate is held weakly and locked for each use, so it may go away at any time.
 */
#include "platform/ui/text_view.h"

namespace platform {

TextView::TextView() {
  style_.font = Font::systemFontOfSize(12);
  style_.numberOfLines = 0;
  style_.lineBreak = LineBreakMode::WordWrap;
}

TextView::TextView(const Rect& frame) : TextView() { setFrame(frame); }

bool TextView::becomeFirstResponder() {
  // A view that already has the status answers before the delegate is asked, so a second tap does
  // not ask it again.
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  if (auto d = delegate_.lock(); d && !d->textViewShouldBeginEditing(*this)) return false;
  return ScrollView::becomeFirstResponder();
}

void TextView::didBecomeFirstResponder() {
  editing_ = true;
  if (auto d = delegate_.lock()) d->textViewDidBeginEditing(*this);
}

void TextView::didResignFirstResponder() {
  editing_ = false;
  if (auto d = delegate_.lock()) d->textViewDidEndEditing(*this);
}

bool TextView::replace(TextRange range, const std::string& s) {
  if (!editable_) return false;
  // Clamping comes first, so the delegate sees the range that will really change. With 5 bytes of
  // text, location 4 and length 9 become 4 and 1.
  range.location = std::min(range.location, text_.size());
  range.length = std::min(range.length, text_.size() - range.location);
  auto d = delegate_.lock();
  if (d && !d->textViewShouldChangeTextInRangeReplacementText(*this, range, s)) return false;
  text_.replace(range.location, range.length, s);
  attributed_.reset();
  if (d) d->textViewDidChange(*this);
  return true;
}

bool TextView::insertText(const std::string& s) { return replace({drawnText(text_).size(), 0}, s); }

bool TextView::deleteBackward() {
  // The whole last character drawn, however many code points it is made of.
  const size_t end = drawnText(text_).size();
  const size_t from = characterStartBefore(text_, end);
  // On empty text both ends are 0, so the delegate is not asked and the answer is false.
  return from < end && replace({from, end - from}, "");
}

void TextView::touchesEnded(const Touch& t) {
  if (pointInside(t.locationInView(this))) becomeFirstResponder();
}

Size TextView::sizeThatFits(Size size) const {
  double width = size.width > 0 ? size.width : bounds().size.width;
  // The 10 is the 5 drawRect shifts the text by, on both sides. Both methods must subtract the
  // same amount, or the lines would wrap differently from the measured height.
  double inner = std::max(1.0, width - inset_.left - inset_.right - 10);
  Size s = measureText(shownText(), style_, inner);
  return {width, s.height + inset_.top + inset_.bottom};
}

void TextView::drawRect(cairo_t* cr, const Rect& rect) const {
  TextLayout layout(shownText(), style_, std::max(1.0, bounds().size.width - inset_.left - inset_.right - 10));
  cairo_save(cr);
  cairo_translate(cr, inset_.left + 5, inset_.top);
  layout.draw(cr, textColor_);
  cairo_restore(cr);
  ScrollView::drawRect(cr, rect);
}

}  // namespace platform
