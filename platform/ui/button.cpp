/*
 * Shows a title and an image that depend on the control's state. Each attribute has a map from
 * state to value, and lookup() picks the entry for the current state with fallbacks. refresh()
 * copies the chosen values into the label and image view, and runs after construction, after state
 * changes and at the start of layout. Sizing and layout then measure those subviews' content,
 * while the background image is drawn directly beneath them.
 */
#include "platform/ui/button.h"

#include <algorithm>

#include "platform/ui/image_drawing.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

namespace platform {

Button::Button(ButtonType type) : type_(type) {
  imageView_ = std::make_shared<ImageView>();
  titleLabel_ = std::make_shared<Label>();
  titleLabel_->setFont(Font::systemFontOfSize(15));
  titleLabel_->setLineBreakMode(LineBreakMode::TruncateMiddle);
  addSubview(imageView_);
  addSubview(titleLabel_);
  // refresh() dereferences both subviews, so they must exist by now.
  refresh();
}

std::shared_ptr<Button> Button::buttonWithType(ButtonType type) { return std::make_shared<Button>(type); }

// Tries the exact combination first, then its single states in the order listed, then Normal. For
// Selected and Highlighted together, with entries only for Highlighted and Normal, the Highlighted
// one is returned.
template <typename T>
std::optional<T> Button::lookup(const std::map<unsigned, T>& m, unsigned state) {
  auto find = [&](unsigned s) -> std::optional<T> {
    auto it = m.find(s);
    return it == m.end() ? std::nullopt : std::optional<T>(it->second);
  };
  if (auto v = find(state)) return v;
  for (unsigned s : {ControlState::Selected, ControlState::Highlighted, ControlState::Disabled}) {
    if (state & s) {
      if (auto v = find(s)) return v;
    }
  }
  return find(ControlState::Normal);
}

void Button::setTitleForState(std::optional<std::string> title, unsigned state) {
  // Without a title the entry is erased and the state falls back to others; an empty string is
  // stored and shows no title in that state.
  if (title) titles_[state] = std::move(*title);
  else titles_.erase(state);
  refresh();
}

std::optional<std::string> Button::titleForState(unsigned state) const { return lookup(titles_, state); }

void Button::setAttributedTitleForState(std::optional<AttributedString> title, unsigned state) {
  if (title) attributedTitles_[state] = std::move(*title);
  else attributedTitles_.erase(state);
  refresh();
}

std::optional<AttributedString> Button::attributedTitleForState(unsigned state) const {
  return lookup(attributedTitles_, state);
}

void Button::setTitleColorForState(Color c, unsigned state) {
  titleColors_[state] = c;
  refresh();
}

Color Button::titleColorForState(unsigned state) const {
  // A colour set for Normal also matches here, so the defaults below apply only when lookup()
  // finds nothing at all.
  if (auto c = lookup(titleColors_, state)) return *c;
  if (type_ == ButtonType::Custom) return Color::whiteColor();
  // Tested before Highlighted, so a button in both states is grey rather than a faded tint.
  if (state & ControlState::Disabled) return Color::white(0.6);
  Color tint = tintColor();
  return (state & ControlState::Highlighted) ? tint.withAlpha(0.2) : tint;
}

void Button::setImageForState(std::shared_ptr<const Image> image, unsigned state) {
  if (image) images_[state] = std::move(image);
  else images_.erase(state);
  refresh();
}

std::shared_ptr<const Image> Button::imageForState(unsigned state) const {
  return lookup(images_, state).value_or(nullptr);
}

void Button::setBackgroundImageForState(std::shared_ptr<const Image> image, unsigned state) {
  if (image) backgrounds_[state] = std::move(image);
  else backgrounds_.erase(state);
}

std::shared_ptr<const Image> Button::backgroundImageForState(unsigned state) const {
  return lookup(backgrounds_, state).value_or(nullptr);
}

std::string Button::currentTitle() const {
  // Must keep the same precedence as refresh(), so that the answer matches the label.
  if (auto a = attributedTitleForState(state())) return a->string();
  return titleForState(state()).value_or(std::string());
}

void Button::stateDidChange() { refresh(); }

void Button::refresh() {
  // Attributed titles win even through their fallback: one set for Normal beats a plain title set
  // for Selected.
  if (auto a = attributedTitleForState(state())) {
    titleLabel_->setAttributedText(*a);
  } else {
    titleLabel_->setText(titleForState(state()).value_or(std::string()));
  }
  titleLabel_->setTextColor(currentTitleColor());
  titleLabel_->setHidden(titleLabel_->text().empty());
  imageView_->setImage(currentImage());
  imageView_->setHidden(!currentImage());
  // Highlighted images without a look of their own darken, as on the phone.
  imageView_->setAlpha(adjustsImage_ && isHighlighted() && !images_.count(ControlState::Highlighted) ? 0.5 : 1);
  setNeedsLayout();
}

// An empty title claims no room, whatever the label itself would measure.
Size Button::titleSize() const { return titleLabel_->text().empty() ? Size{} : titleLabel_->intrinsicContentSize(); }

Size Button::imageSize() const {
  auto i = currentImage();
  return i ? Size{i->width(), i->height()} : Size{};
}

// hitInsets_ changes where touches count without moving the content, which is placed by
// contentInsets_.
bool Button::pointInside(Point p) const { return bounds().insetBy(hitInsets_).contains(p); }

Size Button::sizeThatFits(Size) const {
  Size t = titleSize(), i = imageSize();
  // A title of 40 by 18 beside an image of 20 by 20, with content insets of 5 all round, gives 70
  // by 30. Image and title insets only shift things in layout and are not counted.
  double w = t.width + i.width + contentInsets_.left + contentInsets_.right;
  double h = std::max(t.height, i.height) + contentInsets_.top + contentInsets_.bottom;
  if (type_ == ButtonType::System && !titleLabel_->text().empty()) h = std::max(h, 30.0);
  // With neither title nor image, the background's own size replaces the computed one, insets
  // included.
  if (auto bg = currentBackgroundImage(); bg && t.width == 0 && i.width == 0) return {bg->width(), bg->height()};
  return {w, h};
}

void Button::layoutSubviews() {
  // Has to come first, as titleSize() reads the label that refresh() fills.
  refresh();
  Rect content = bounds().insetBy(contentInsets_);
  Size t = titleSize(), i = imageSize();
  // An image larger than the room its insets leave is shrunk into it, as on the phone, rather
  // than drawn over the button's neighbours.
  const Rect imageRoom = content.insetBy(imageInsets_);
  // The room is the value and the natural width the upper limit: room 30 for a width of 40 gives
  // 30, room 60 gives 40, and negative room gives 0. Width and height shrink independently.
  i.width = std::clamp(imageRoom.size.width, 0.0, i.width);
  i.height = std::clamp(imageRoom.size.height, 0.0, i.height);
  // The image keeps its width and the title takes what is left: in 100, an image of 40 cuts a
  // title of 80 to 60.
  t.width = std::min(t.width, std::max(0.0, content.size.width - i.width));
  double total = t.width + i.width;
  double x = content.origin.x;
  // Image and title move as one block: 60 wide in 100, it starts 20 in when centred and 40 in when
  // aligned right. Other alignments start at the left edge.
  switch (contentHorizontalAlignment()) {
    case ContentHorizontalAlignment::Center: x += (content.size.width - total) / 2; break;
    case ContentHorizontalAlignment::Right: x += content.size.width - total; break;
    default: break;
  }
  auto yFor = [&](double h) {
    switch (contentVerticalAlignment()) {
      case ContentVerticalAlignment::Top: return content.origin.y;
      case ContentVerticalAlignment::Bottom: return content.maxY() - h;
      default: return content.origin.y + (content.size.height - h) / 2;
    }
  };
  // Insets move a centred image or title by half their difference, as its room grows on one
  // side and it stays centred in it; aligned to a side, by the whole of it.
  const bool centredX = contentHorizontalAlignment() == ContentHorizontalAlignment::Center;
  const bool centredY = contentVerticalAlignment() != ContentVerticalAlignment::Top &&
                        contentVerticalAlignment() != ContentVerticalAlignment::Bottom;
  // A left inset of 10 with no right inset moves the piece by 5 when centred and by 10 otherwise.
  auto shiftX = [&](const EdgeInsets& in) { return (in.left - in.right) / (centredX ? 2 : 1); };
  auto shiftY = [&](const EdgeInsets& in) { return (in.top - in.bottom) / (centredY ? 2 : 1); };
  imageView_->setFrame(Rect(x + shiftX(imageInsets_), yFor(i.height) + shiftY(imageInsets_), i.width, i.height));
  // Starts from the image's unshifted right edge, so image insets move the image alone.
  titleLabel_->setFrame(Rect(x + i.width + shiftX(titleInsets_), yFor(t.height) + shiftY(titleInsets_), t.width, t.height));
}

void Button::drawRect(cairo_t* cr, const Rect& rect) const {
  // Fills the whole bounds, ignoring the content insets, and goes first so that the base class
  // draws over it.
  if (auto bg = currentBackgroundImage()) drawImage(cr, *bg, bounds());
  View::drawRect(cr, rect);
}

}  // namespace platform
