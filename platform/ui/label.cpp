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
  // A bar sets its title again whenever its item changes: the same text is kept as laid out.
  if (!attributed_ && t == text_) return;
  text_ = std::move(t);
  attributed_.reset();
  textChanged();
}

void Label::setAttributedText(std::optional<AttributedString> a) {
  attributed_ = std::move(a);
  text_.clear();
  textChanged();
}

void Label::textChanged() {
  measurements_.clear();
  drawn_.reset();
  setNeedsLayout();
}

namespace {

// Where `at` falls inside a UTF-8 character, the start of that character.
size_t characterStart(const std::string& text, size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

// The text up to its first paragraph's end: pango starts a line at each paragraph, so one
// line shows no more.
AttributedString firstParagraph(AttributedString text) {
  const std::string& s = text.string();
  const size_t end = std::min(s.find_first_of("\r\n"), s.find("\xE2\x80\xA9"));
  return end == std::string::npos ? text : text.substring(0, end);
}

}  // namespace

Size Label::measured(const TextStyle& style, double width) const {
  for (const Measurement& m : measurements_) {
    if (m.width == width && m.style == style) return m.size;
  }
  if (measurements_.size() == kMeasurementsKept) measurements_.erase(measurements_.begin());
  AttributedString text = content();
  // One line is as wide as its text's start: past kMostLineBytes it is wider than any screen
  // by far, and pango's widths overflow not far beyond.
  if (style.numberOfLines == 1) text = text.substring(0, characterStart(text.string(), kMostLineBytes));
  ++layoutsMade_;
  measurements_.push_back({style, width, measureText(text, style, width)});
  return measurements_.back().size;
}

const TextLayout& Label::laidOut(const TextStyle& style, double width) const {
  if (!drawn_ || drawnWidth_ != width || !(drawnStyle_ == style)) {
    drawn_.reset();  // one layout of a long text at a time
    const AttributedString shown = shownPart(style, width);
    ++layoutsMade_;
    drawn_ = std::make_unique<TextLayout>(shown, style, width);
    drawnBytes_ = shown.length();
    drawnStyle_ = style;
    drawnWidth_ = width;
  }
  return *drawn_;
}

// pango lays out all of the text it is given and draws all of it again in every frame, and
// past 2^31 of its units (about two million points) its line's widths overflow, so that it
// cuts a long line's end off in the wrong place. One line shows the start of its text's
// first paragraph (its end when cut at the head, both ends when cut in the middle), so a
// long text is laid out from that part, grown until it is twice as wide as the line: it
// is cut where the whole would be, and draws the same. A part of kMostLineBytes that is
// still too narrow (characters of no width) is drawn as it is.
AttributedString Label::shownPart(const TextStyle& style, double width) const {
  AttributedString text = content();
  if (style.numberOfLines != 1 || width <= 0 || text.length() <= kWholeLineBytes) return text;
  text = firstParagraph(std::move(text));
  const std::string& all = text.string();
  const bool head = style.lineBreak != LineBreakMode::TruncateHead;
  const bool tail = style.lineBreak == LineBreakMode::TruncateHead || style.lineBreak == LineBreakMode::TruncateMiddle;
  TextStyle unwrapped = style;
  unwrapped.lineBreak = LineBreakMode::Clip;
  const auto wideEnough = [&](const AttributedString& part) {
    ++layoutsMade_;
    return measureText(part, unwrapped, 0).width >= 2 * width;
  };
  for (size_t bytes = kWholeLineBytes; (head + tail) * bytes < all.size(); bytes *= 2) {
    AttributedString part;
    bool enough = true;
    if (head) {
      part = text.substring(0, characterStart(all, bytes));
      enough = wideEnough(part);
    }
    if (tail && enough) {
      const size_t from = characterStart(all, all.size() - bytes);
      const AttributedString end = text.substring(from, all.size() - from);
      enough = wideEnough(end);
      part.append(end);
    }
    if (enough || bytes == kMostLineBytes) return part;
  }
  return text;
}

Size Label::sizeThatFits(Size size) const {
  double width = style_.numberOfLines == 1 ? 0 : size.width;
  return measured(style_, width);
}

Size Label::intrinsicContentSize() const {
  double width = style_.numberOfLines == 1 ? 0 : preferredMaxWidth_;
  return measured(style_, width);
}

TextStyle Label::displayedStyle() const {
  TextStyle style = style_;
  if (!adjustsFont_ || minimumScale_ <= 0 || minimumScale_ >= 1 || style.numberOfLines != 1) return style;
  const double room = bounds().size.width;
  const double wide = measured(style, 0).width;
  if (wide <= room || wide <= 0) return style;
  // Text width follows the size almost in proportion: start from the proportional guess and
  // step down while hinting still leaves it a little too wide.
  const double floor = style_.font.pointSize * minimumScale_;
  style.font.pointSize = std::max(floor, std::floor(style_.font.pointSize * room / wide * 2) / 2);
  while (style.font.pointSize > floor && measured(style, 0).width > room) {
    style.font.pointSize = std::max(floor, style.font.pointSize - 0.5);
  }
  return style;
}

void Label::drawRect(cairo_t* cr, const Rect& rect) const {
  // Single-line text is cut at the label's width with an ellipsis. A label lower than its
  // line still shows the whole line, centred on it: only clipsToBounds cuts it, as on the phone.
  const TextLayout& layout = laidOut(displayedStyle(), bounds().size.width);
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
