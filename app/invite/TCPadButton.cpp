/*
 * Draws one dial key and animates it under the finger. The factories put text, icon and input into
 * a newly constructed key, but no subview is attached until the first layout pass. Each pass of
 * layoutSubviews copies the stored colours into the views and then works out the frames, so a
 * colour set later shows after the next pass. The touch handlers fade the fill through
 * animateSelection, which also switches the highlight.
 */
#include "app/invite/TCPadButton.h"

#include "platform/ui/attributed_string.h"
#include "platform/ui/screen.h"

// The fill starts fully transparent and ignores touches, so once attached it cannot take them from
// the key.
TCPadButton::TCPadButton() {
  const double s = keySize();
  setFrame(platform::Rect(0, 0, s, s));
  layer().borderWidth = 1.5;
  mainLabel_ = standardLabel();
  mainLabel_->setFont(mainLabelFont_);
  subLabel_ = standardLabel();
  selectedView_ = std::make_shared<platform::View>();
  selectedView_->setAlpha(0);
  selectedView_->setUserInteractionEnabled(false);
  selectedView_->setBackgroundColor(selectedColor_);
}

// A screen 360 points wide gives keys of 80.
double TCPadButton::keySize() { return 2 * platform::Screen::mainScreen().bounds().width() / 9; }

std::shared_ptr<platform::Label> TCPadButton::standardLabel() {
  auto l = std::make_shared<platform::Label>();
  l->setTextColor(platform::Color::whiteColor());
  l->setBackgroundColor(platform::Color::clear());
  l->setTextAlignment(platform::TextAlignment::Center);
  l->setMinimumScaleFactor(1);
  l->setUserInteractionEnabled(false);
  return l;
}

std::shared_ptr<TCPadButton> TCPadButton::initWithMainLabelSubLabel(const std::string& main, const std::string& sub) {
  auto key = std::make_shared<TCPadButton>();
  key->input_ = main;
  key->setAccessibilityLabel("PinButton" + main);
  key->mainLabel_->setText(main);
  platform::AttributedString letters(sub);
  letters.addFont(0, sub.size(), key->subLabelFont_);
  letters.addKern(0, sub.size(), kSubLabelKern);
  key->subLabel_->setAttributedText(letters);
  return key;
}

// The text factory leaves input_ equal to its empty main text, so the real input is assigned
// afterwards. A null icon is accepted and leaves the key without a picture.
std::shared_ptr<TCPadButton> TCPadButton::initWithInputIconViewSubLabel(const std::string& input,
                                                                        std::shared_ptr<platform::View> icon,
                                                                        const std::string& sub) {
  auto key = initWithMainLabelSubLabel("", sub);
  key->input_ = input;
  key->iconView_ = std::move(icon);
  if (key->iconView_) key->iconView_->setUserInteractionEnabled(false);
  return key;
}

void TCPadButton::prepareApperance() {
  selectedView_->setBackgroundColor(selectedColor_);
  layer().borderColor = borderColor_;
  for (const auto& l : {mainLabel_, subLabel_}) {
    l->setTextColor(textColor_);
    l->setHighlightedTextColor(hightlightedTextColor_);
  }
}

// Can run any number of times, since each view is attached only if it isn't already a child. For
// an untagged key 80 points high, the main label is 32 high and centred at 39, so it spans 23 to
// 55, and the letter line starts at 58.
void TCPadButton::performLayout() {
  const double w = bounds().width(), h = bounds().height();
  selectedView_->setFrame(platform::Rect(0, 0, w, h));
  // Index 0 keeps the fill behind the labels and the icon.
  if (selectedView_->superview() != this) insertSubviewAtIndex(selectedView_, 0);
  const bool letters = !subLabel_->text().empty();
  if (iconView_) {
    iconView_->setFrame(letters ? platform::Rect(0, h / 5, w, h / 1.5) : platform::Rect(0, 0, w, h));
    if (iconView_->superview() != this) addSubview(iconView_);
  }
  mainLabel_->setFrame(platform::Rect(0, h / 5, w, h / 2.5));
  // Every key here is untagged: the main character sits in the middle.
  if (tag() == 0) mainLabel_->setCenter({w / 2, h / 2 - 1});
  if (mainLabel_->superview() != this) addSubview(mainLabel_);
  // Read after the centring above, because the letter line hangs from the label's final position.
  const auto main = mainLabel_->frame();
  subLabel_->setFrame(platform::Rect(0, main.origin.y + main.height() + 3, w, 10));
  if (subLabel_->superview() != this) addSubview(subLabel_);
}

void TCPadButton::layoutSubviews() {
  platform::Button::layoutSubviews();
  prepareApperance();
  performLayout();
}

// The labels have a highlighted colour of their own, so the state has to be passed on to them.
void TCPadButton::setHighlighted(bool highlighted) {
  platform::Button::setHighlighted(highlighted);
  mainLabel_->setHighlighted(highlighted);
  subLabel_->setHighlighted(highlighted);
}

void TCPadButton::animateSelection(bool on) {
  std::weak_ptr<platform::View> weak = sharedSelf();
  // The closure holds the key weakly and does nothing if the key has gone.
  platform::View::animateWithDuration(0.15, [weak, on] {
    auto key = std::static_pointer_cast<TCPadButton>(weak.lock());
    if (!key) return;
    key->selectedView_->setAlpha(on ? 1 : 0);
    key->setHighlighted(on);
  });
}

void TCPadButton::touchesBegan(const platform::Touch& t) {
  platform::Button::touchesBegan(t);
  animateSelection(true);
}

void TCPadButton::touchesEnded(const platform::Touch& t) {
  platform::Button::touchesEnded(t);
  animateSelection(false);
}

// A cancelled touch gets no touchesEnded, so without this the key would stay filled.
void TCPadButton::touchesCancelled(const platform::Touch& t) {
  platform::Button::touchesCancelled(t);
  animateSelection(false);
}
