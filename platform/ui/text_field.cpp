#include "platform/ui/text_field.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>
#include <utility>

#include "platform/ui/keyboard.h"

namespace platform {

namespace {
// What a secure field shows for each character of its text.
constexpr std::string_view kDot = "\u2022";
}  // namespace

size_t lastCharacterLength(const std::string& s) {
  if (s.empty()) return 0;
  size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return s.size() - i;
}

size_t characterCount(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

const char* toString(KeyboardType k) {
  switch (k) {
    case KeyboardType::Default: return "default";
    case KeyboardType::ASCIICapable: return "ascii-capable";
    case KeyboardType::NumbersAndPunctuation: return "numbers-and-punctuation";
    case KeyboardType::URL: return "url";
    case KeyboardType::NumberPad: return "number-pad";
    case KeyboardType::PhonePad: return "phone-pad";
    case KeyboardType::NamePhonePad: return "name-phone-pad";
    case KeyboardType::EmailAddress: return "email-address";
    case KeyboardType::DecimalPad: return "decimal-pad";
  }
  return "?";
}

const char* toString(TextAutocapitalizationType c) {
  switch (c) {
    case TextAutocapitalizationType::None: return "none";
    case TextAutocapitalizationType::Words: return "words";
    case TextAutocapitalizationType::Sentences: return "sentences";
    case TextAutocapitalizationType::AllCharacters: return "all-characters";
  }
  return "?";
}

const char* toString(TextAutocorrectionType c) {
  switch (c) {
    case TextAutocorrectionType::Default: return "default";
    case TextAutocorrectionType::No: return "no";
    case TextAutocorrectionType::Yes: return "yes";
  }
  return "?";
}

std::string TextField::outlineNotes() const {
  std::string notes;
  auto add = [&notes](const std::string& note) { notes += (notes.empty() ? "" : " ") + note; };
  if (isClearButtonVisible()) add("clear-button");
  if (keyboard_ != KeyboardType::Default) add(std::string("keyboard=") + toString(keyboard_));
  if (autocapitalization_ != TextAutocapitalizationType::Sentences) {
    add(std::string("capitalize=") + toString(autocapitalization_));
  }
  if (autocorrection_ != TextAutocorrectionType::Default) add(std::string("autocorrect=") + toString(autocorrection_));
  if (caret_ < drawnText(text_).size()) {
    add("caret=" + std::to_string(wholeCharacterCount(std::string_view(text_).substr(0, caret_))));
  }
  return notes;
}

TextField::TextField() { style_.font = Font::systemFontOfSize(17); }

TextField::TextField(const Rect& frame) : TextField() { setFrame(frame); }

std::string TextField::displayText() const {
  if (text_.empty()) return placeholder_;
  if (!secure_) return std::string(drawnText(text_));
  std::string dots;
  for (size_t i = wholeCharacterCount(text_); i > 0; --i) dots += kDot;
  return dots;
}

void TextField::setCaretOffset(size_t offset) {
  dragged_ = false;
  // The start of the whole character the offset falls in.
  const std::vector<size_t> boundaries = characterBoundaries(text_);
  caret_ = *std::prev(std::upper_bound(boundaries.begin(), boundaries.end(), offset));
}

size_t TextField::shownOffset(size_t offset) const {
  if (!secure_) return offset;
  // One dot a whole character: as many dots as characters start before the offset.
  const std::vector<size_t> boundaries = characterBoundaries(text_);
  const auto before = std::lower_bound(boundaries.begin(), boundaries.end(), offset) - boundaries.begin();
  return static_cast<size_t>(before) * kDot.size();
}

size_t TextField::textOffset(size_t shownOffset) const {
  if (!secure_) return std::min(shownOffset, text_.size());
  // Past as many whole characters as dots.
  const std::vector<size_t> boundaries = characterBoundaries(text_);
  return boundaries[std::min(shownOffset / kDot.size(), boundaries.size() - 1)];
}

void TextField::setLeftView(std::shared_ptr<View> v) {
  if (leftView_) leftView_->removeFromSuperview();
  leftView_ = std::move(v);
  if (leftView_) addSubview(leftView_);
}

void TextField::setRightView(std::shared_ptr<View> v) {
  if (rightView_) rightView_->removeFromSuperview();
  rightView_ = std::move(v);
  if (rightView_) addSubview(rightView_);
}

bool TextField::isClearButtonVisible() const {
  if (text_.empty()) return false;
  switch (clearMode_) {
    case TextFieldViewMode::Always: return true;
    case TextFieldViewMode::WhileEditing: return editing_;
    case TextFieldViewMode::UnlessEditing: return !editing_;
    case TextFieldViewMode::Never: return false;
  }
  return false;
}

Rect TextField::clearButtonRect() const {
  const Size b = bounds().size;
  const double end = b.width - (rightViewShows() ? rightView_->frame().size.width : 0) - kClearButtonMargin;
  return Rect(end - kClearButtonSide, (b.height - kClearButtonSide) / 2, kClearButtonSide, kClearButtonSide);
}

Rect TextField::clearButtonTouchArea() const {
  const Rect button = clearButtonRect();
  const double end = button.maxX() + kClearButtonMargin;
  return Rect(button.minX(), 0, end - button.minX(), bounds().size.height);
}

bool TextField::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
  return Control::becomeFirstResponder();
}

bool TextField::canResignFirstResponder() const {
  auto d = delegate();
  return !d || d->textFieldShouldEndEditing(const_cast<TextField&>(*this));
}

void TextField::didBecomeFirstResponder() {
  editing_ = true;
  scroll_ = 0;  // the start of the text showed until now
  dragged_ = false;
  if (clearsOnBegin_) setText({});
  sendActionsForControlEvents(ControlEvent::EditingDidBegin);
  if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
  KeyboardManager::shared().fieldDidBeginEditing(*this);
}

void TextField::didResignFirstResponder() {
  editing_ = false;
  dragged_ = false;
  drag_.reset();
  sendActionsForControlEvents(ControlEvent::EditingDidEnd);
  if (auto d = delegate()) d->textFieldDidEndEditing(*this);
  KeyboardManager::shared().fieldDidEndEditing(*this);
}

bool TextField::replace(TextRange range, const std::string& s) {
  if (!isEnabled()) return false;
  if (range.location > text_.size()) range.location = text_.size();
  if (range.length > text_.size() - range.location) range.length = text_.size() - range.location;
  if (auto d = delegate(); d && !d->textFieldShouldChangeCharactersInRangeReplacementString(*this, range, s)) {
    return false;
  }
  text_.replace(range.location, range.length, s);
  // What was typed may join the character after it into one, which the caret must not split.
  caret_ = characterEndAfter(text_, range.location + s.size());
  dragged_ = false;  // the line comes back to the caret
  sendActionsForControlEvents(ControlEvent::EditingChanged);
  return true;
}

bool TextField::insertText(const std::string& s) { return replace({caret_, 0}, s); }

bool TextField::deleteBackward() {
  // The whole character before the caret, however many code points it is made of; at the
  // start there is nothing to delete and the delegate is not asked.
  const size_t from = characterStartBefore(text_, caret_);
  if (from == caret_) return false;
  return replace({from, caret_ - from}, "");
}

void TextField::pressReturn() {
  auto keep = shared_from_this();
  if (auto d = delegate(); d && !d->textFieldShouldReturn(*this)) return;
  sendActionsForControlEvents(ControlEvent::EditingDidEndOnExit);
}

bool TextField::tapClearButton() {
  if (text_.empty() || !isEnabled()) return false;
  auto keep = weak_from_this().lock();  // a screen answering may let go of the field
  if (auto d = delegate(); d && !d->textFieldShouldClear(*this)) return false;
  // The whole text, also what a NUL keeps out of sight and out of the caret's reach.
  setText({});
  scroll_ = 0;
  sendActionsForControlEvents(ControlEvent::EditingChanged);
  return true;
}

double TextField::shownScroll() const {
  return -std::min(0.0, editedShift(TextLayout(styledDisplayText(), shownStyle(LineBreakMode::Clip), 0)));
}

void TextField::touchesBegan(const Touch& t) {
  Control::touchesBegan(t);
  drag_.reset();
  clearTouch_ = isClearButtonVisible() && clearButtonTouchArea().contains(t.locationInView(this));
  if (clearTouch_) return;
  if (editing_ && !text_.empty()) drag_ = Drag{t.locationInView(this), shownScroll(), false};
}

void TextField::touchesMoved(const Touch& t) {
  Control::touchesMoved(t);
  if (!drag_ || !editing_) return;
  const Point at = t.locationInView(this);
  if (!drag_->moving && std::hypot(at.x - drag_->from.x, at.y - drag_->from.y) <= kDragSlop) return;
  drag_->moving = true;
  // The line follows the finger, no further than its ends; the caret stays in the text.
  const TextLayout line(styledDisplayText(), shownStyle(LineBreakMode::Clip), 0);
  const double most = std::max(0.0, line.size().width - (textWidth() - kCaretWidth));
  scroll_ = std::clamp(drag_->scroll - (at.x - drag_->from.x), 0.0, most);
  dragged_ = true;
}

void TextField::touchesCancelled(const Touch& t) {
  drag_.reset();
  clearTouch_ = false;
  Control::touchesCancelled(t);
}

void TextField::touchesEnded(const Touch& t) {
  const bool dragged = drag_ && drag_->moving;
  drag_.reset();
  const bool onClearButton = std::exchange(clearTouch_, false);
  const bool liftedOnClearButton = onClearButton && clearButtonTouchArea().contains(t.locationInView(this));
  bool inside = touchInside(t);
  Control::touchesEnded(t);
  if (onClearButton) {
    if (!liftedOnClearButton) return;
    // A field not being edited begins editing as its button clears it, as on the phone. One
    // that keeps the keyboard away (a dial pad's number) is cleared all the same: whether the
    // text goes is the should-clear answer's to say.
    if (!editing_) becomeFirstResponder();
    tapClearButton();
    return;
  }
  // A drag moved the line; only a tap places the caret.
  if (!inside || dragged) return;
  // Measured in the line that showed under the finger, before editing may change it.
  const size_t offset = offsetAt(t.locationInView(this));
  if (editing_ && !text_.empty()) {
    // The edited line stays where it showed; the caret comes into it.
    scroll_ = shownScroll();
  }
  // A field that refuses editing keeps its caret; one emptied as editing began has it at 0.
  if (becomeFirstResponder()) setCaretOffset(offset);
}

Size TextField::sizeThatFits(Size) const {
  Size s = measureText(AttributedString(text_.empty() ? placeholder_ : text_), style_);
  double h = std::max(s.height, style_.font.lineHeight()) + (border_ == TextBorderStyle::None ? 0 : 8);
  return {s.width + (border_ == TextBorderStyle::None ? 0 : 14), h};
}

void TextField::layoutSubviews() {
  Rect b = bounds();
  if (leftView_) {
    Size s = leftView_->frame().size;
    leftView_->setFrame(Rect(0, (b.size.height - s.height) / 2, s.width, s.height));
    leftView_->setHidden(leftMode_ == TextFieldViewMode::Never || (leftMode_ == TextFieldViewMode::WhileEditing && !editing_) ||
                         (leftMode_ == TextFieldViewMode::UnlessEditing && editing_));
  }
  if (rightView_) {
    Size s = rightView_->frame().size;
    rightView_->setFrame(Rect(b.size.width - s.width, (b.size.height - s.height) / 2, s.width, s.height));
    rightView_->setHidden(rightMode_ == TextFieldViewMode::Never || (rightMode_ == TextFieldViewMode::WhileEditing && !editing_) ||
                          (rightMode_ == TextFieldViewMode::UnlessEditing && editing_));
  }
}

double TextField::textLeft() const {
  return (leftView_ && !leftView_->isHidden()) ? leftView_->frame().maxX() : (border_ == TextBorderStyle::None ? 0 : 7);
}

double TextField::textWidth() const {
  const double left = textLeft();
  double right = rightViewShows() ? rightView_->frame().size.width : (border_ == TextBorderStyle::None ? 0 : 7);
  // Neither text nor caret goes under the clear button.
  if (isClearButtonVisible()) right = std::max(right, bounds().size.width - clearButtonRect().minX());
  return std::max(1.0, bounds().size.width - left - right);
}

namespace {
// How much of the room left beside a line the alignment puts before it.
double shareBefore(TextAlignment alignment) {
  switch (alignment) {
    case TextAlignment::Center: return 0.5;
    case TextAlignment::Right: return 1;
    default: return 0;
  }
}
}  // namespace

void TextField::drawCutText(cairo_t* cr, const AttributedString& shown, TextStyle style, Color color) const {
  style.lineBreak = LineBreakMode::TruncateTail;
  TextLayout layout(shown, style, textWidth());
  cairo_save(cr);
  cairo_translate(cr, textLeft(), (bounds().size.height - layout.size().height) / 2);
  layout.draw(cr, color);
  cairo_restore(cr);
}

double TextField::editedShift(const TextLayout& line) const {
  const double room = textWidth() - kCaretWidth, used = line.size().width;
  if (used <= room) return shareBefore(style_.alignment) * (room - used);
  // Where a drag left it, wherever the caret is.
  if (dragged_) return -std::clamp(scroll_, 0.0, used - room);
  // The caret shows, and the whole character before it: what was just typed, or the
  // character a tap near the left edge put the caret after, is not left cut at the edge.
  const double at = line.caretX(shownOffset(caret_));
  const double before = std::min(at, line.caretX(shownOffset(characterStartBefore(text_, caret_))));
  const double least = std::max(0.0, at - room);
  return -std::clamp(scroll_, least, std::max(least, std::min(before, used - room)));
}

TextStyle TextField::shownStyle(LineBreakMode lineBreak) const {
  TextStyle style = style_;
  style.font = displayedFont();
  style.lineBreak = lineBreak;
  return style;
}

size_t TextField::offsetAt(Point p) const {
  if (text_.empty()) return 0;
  const AttributedString shown = styledDisplayText();
  if (!editing_) {
    // The start of the text, cut at the end, as drawCutText shows it.
    const TextLayout cut(shown, shownStyle(LineBreakMode::TruncateTail), textWidth());
    return textOffset(cut.indexAtX(p.x - textLeft()));
  }
  const TextLayout line(shown, shownStyle(LineBreakMode::Clip), 0);
  return textOffset(line.indexAtX(p.x - textLeft() - editedShift(line)));
}

void TextField::drawEditedText(cairo_t* cr, const AttributedString& shown, TextStyle style) const {
  const double left = textLeft(), room = textWidth(), height = bounds().size.height;
  cairo_save(cr);
  cairo_rectangle(cr, left, -1e5, room, 2e5);
  cairo_clip(cr);
  double caret = 0;  // from the text's left edge
  if (text_.empty()) {
    drawCutText(cr, shown, style, placeholderColor_);
    caret = shareBefore(style.alignment) * std::max(0.0, room - kCaretWidth);
  } else {
    // No width: pango neither wraps nor cuts the line.
    style.lineBreak = LineBreakMode::Clip;
    TextLayout layout(shown, style, 0);
    const Size used = layout.size();
    const double at = layout.caretX(shownOffset(caret_)), shift = editedShift(layout);
    cairo_save(cr);
    cairo_translate(cr, left + shift, (height - used.height) / 2);
    layout.draw(cr, textColor_);
    cairo_restore(cr);
    caret = shift + at;
  }
  const double caretHeight = style.font.lineHeight();
  const Color tint = tintColor();
  cairo_set_source_rgba(cr, tint.r, tint.g, tint.b, tint.a);
  cairo_rectangle(cr, left + caret, (height - caretHeight) / 2, kCaretWidth, caretHeight);
  cairo_fill(cr);
  cairo_restore(cr);
}

Font TextField::displayedFont() const {
  Font font = style_.font;
  if (!adjustsFont_ || text_.empty()) return font;
  const double room = textWidth();
  const double floor = std::min(font.pointSize, minimumFontSize_ > 0 ? minimumFontSize_ : kSmallestFontSize);
  const AttributedString shown(displayText());
  // Text width grows with the size almost in proportion: start from the proportional guess
  // and step down while hinting still leaves it a little too wide.
  const double wide = measureText(shown, TextStyle{font, style_.alignment, LineBreakMode::Clip, 1}).width;
  if (wide <= room) return font;
  font.pointSize = std::max(floor, std::floor(font.pointSize * room / wide * 2) / 2);
  while (font.pointSize > floor &&
         measureText(shown, TextStyle{font, style_.alignment, LineBreakMode::Clip, 1}).width > room) {
    font.pointSize = std::max(floor, font.pointSize - 0.5);
  }
  return font;
}

void TextField::drawClearButton(cairo_t* cr) const {
  const Rect r = clearButtonRect();
  const double radius = 7, arm = 2.75;
  cairo_save(cr);
  const Color disc = clearButtonColor();
  cairo_set_source_rgba(cr, disc.r, disc.g, disc.b, disc.a);
  cairo_arc(cr, r.midX(), r.midY(), radius, 0, 2 * std::numbers::pi);
  cairo_fill(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  cairo_set_line_width(cr, 1.5);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, r.midX() - arm, r.midY() - arm);
  cairo_line_to(cr, r.midX() + arm, r.midY() + arm);
  cairo_move_to(cr, r.midX() + arm, r.midY() - arm);
  cairo_line_to(cr, r.midX() - arm, r.midY() + arm);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void TextField::drawRect(cairo_t* cr, const Rect& rect) const {
  const bool placeholder = text_.empty();
  const AttributedString shown = placeholder ? AttributedString(placeholder_) : styledDisplayText();
  TextStyle style = style_;
  style.font = displayedFont();
  if (editing_) {
    drawEditedText(cr, shown, style);
  } else {
    drawCutText(cr, shown, style, placeholder ? placeholderColor_ : textColor_);
  }
  if (isClearButtonVisible()) drawClearButton(cr);
  if (border_ == TextBorderStyle::Line || border_ == TextBorderStyle::Bezel || border_ == TextBorderStyle::RoundedRect) {
    cairo_save(cr);
    cairo_set_source_rgba(cr, 0.8, 0.8, 0.8, 1);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, 0.5, 0.5, bounds().size.width - 1, bounds().size.height - 1);
    cairo_stroke(cr);
    cairo_restore(cr);
  }
  View::drawRect(cr, rect);
}

}  // namespace platform
