/*
 * Builds a dial pad in code: a number display, a delete button and round keys in rows of three. A
 * key tap passes through didTapButton, where the delegate may refuse it, to appendText, which
 * extends rawText_, feeds the formatter and refreshes the display. rawText_ holds the plain
 * characters and numFormatter_ its own copy for the formatted display, so an edit has to change
 * both. setRawText starts both afresh and replays its text through appendText without asking the
 * delegate. Views are placed in layoutSubviews, which new keys request through setNeedsLayout.
 */
#include "app/invite/TCDialPad.h"

#include <algorithm>

#include "platform/ui/animation.h"
#include "platform/ui/device.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/screen.h"

using platform::Rect;

// Setup runs after make_shared, not in a constructor, because initializeProperties and setButtons
// both take sharedSelf() for their callbacks.
std::shared_ptr<TCDialPad> TCDialPad::make(const Rect& frame, std::vector<std::shared_ptr<TCPadButton>> buttons) {
  auto pad = std::make_shared<TCDialPad>();
  pad->setFrame(frame);
  pad->initializeProperties();
  if (!buttons.empty()) pad->setButtons(std::move(buttons));
  return pad;
}

// The order of the table is the order on screen, filled row by row. The label and the inserted
// text are separate: the last key shows a full-width sign but inserts a plain "#", and the "+"
// under 0 is only a label.
std::vector<std::shared_ptr<TCPadButton>> TCDialPad::defaultButtons() {
  struct Key {
    const char* main;
    const char* sub;
    const char* input;
  };
  static const Key kKeys[] = {{"1", "", "1"},     {"2", "ABC", "2"},  {"3", "DEF", "3"},
                              {"4", "GHI", "4"},  {"5", "JKL", "5"},  {"6", "MNO", "6"},
                              {"7", "PQRS", "7"}, {"8", "TUV", "8"},  {"9", "WXYZ", "9"},
                              {"\u2733\uFE0E", "", "*"}, {"0", "+", "0"}, {"\uFF03", "", "#"}};
  std::vector<std::shared_ptr<TCPadButton>> keys;
  for (const auto& k : kKeys) {
    auto key = TCPadButton::initWithMainLabelSubLabel(k.main, k.sub);
    key->setInput(k.input);
    keys.push_back(std::move(key));
  }
  return keys;
}

void TCDialPad::initializeProperties() {
  View::setFrame(platform::Screen::mainScreen().bounds());
  mainColor_ = platform::Color::whiteColor();
  showDeleteButton_ = true;

  contentView_ = std::make_shared<platform::View>(bounds());
  contentView_->setCenter({bounds().width() / 2, bounds().height() / 2});
  addSubview(contentView_);

  // The callbacks hold the pad weakly: the pad owns the button and the button owns its callbacks,
  // so a strong pointer would keep all of them alive forever.
  std::weak_ptr<platform::View> weak = sharedSelf();
  auto pad = [weak] { return std::static_pointer_cast<TCDialPad>(weak.lock()); };
  deleteButton_ = platform::Button::buttonWithType(platform::ButtonType::Custom);
  deleteButton_->setTitleForState("\u25C0\uFE0E", platform::ControlState::Normal);
  deleteButton_->titleLabel()->setFont(platform::Font::systemFontOfSize(24));
  auto dim = mainColor_;
  dim.a = 0.5;
  deleteButton_->setTitleColorForState(dim, platform::ControlState::Highlighted);
  deleteButton_->setContentHorizontalAlignment(platform::ContentHorizontalAlignment::Left);
  deleteButton_->setHidden(true);
  deleteButton_->addTargetActionForControlEvents(
      [pad](platform::Control&) {
        if (auto p = pad()) p->didTapDeleteButton();
      },
      platform::ControlEvent::TouchUpInside);
  auto hold = std::make_shared<platform::LongPressGestureRecognizer>([pad](platform::GestureRecognizer& g) {
    // A long press reports several states; acting on Began alone clears the number once per hold,
    // while the finger is still down.
    if (g.state() != platform::GestureState::Began) return;
    if (auto p = pad()) p->didHoldDeleteButton();
  });
  deleteButton_->addGestureRecognizer(hold);

  digitsTextField_ = std::make_shared<platform::TextField>();
  digitsTextField_->setFont(platform::Font::fontWithNameSize("HelveticaNeue-Thin", 38));
  // A long number shrinks into the line instead of losing its last digits.
  digitsTextField_->setAdjustsFontSizeToFitWidth(true);
  // Disabled so that nobody types into the field directly, which would change the display without
  // changing rawText_.
  digitsTextField_->setEnabled(false);
  digitsTextField_->setTextAlignment(platform::TextAlignment::Center);
  digitsTextField_->setBorderStyle(platform::TextBorderStyle::None);
  auto text = mainColor_;
  text.a = 0.9;
  digitsTextField_->setTextColor(text);

  formatTextToPhoneNumber_ = true;
  // Must come after the field and the delete button exist, since it touches both. It also creates
  // the formatter, which appendText relies on.
  setRawText("");
}

void TCDialPad::setButtons(std::vector<std::shared_ptr<TCPadButton>> buttons) {
  buttons_ = std::move(buttons);
  std::weak_ptr<platform::View> weak = sharedSelf();
  for (const auto& key : buttons_) {
    // Clears earlier targets first, so a key passed in a second time doesn't insert its text twice
    // per tap.
    key->removeAllTargetsForControlEvents(platform::ControlEvent::TouchUpInside);
    key->addTargetActionForControlEvents(
        [weak](platform::Control& sender) {
          if (auto p = std::static_pointer_cast<TCDialPad>(weak.lock())) p->didTapButton(sender);
        },
        platform::ControlEvent::TouchUpInside);
  }
  setNeedsLayout();
}

void TCDialPad::didTapButton(platform::Control& sender) {
  auto* key = dynamic_cast<TCPadButton*>(&sender);
  if (!key) return;
  // Held while the delegate runs: it may pop the screen that owns the pad.
  const auto keep = key->sharedSelf();
  const std::string input = key->input();
  // Without a delegate every key is accepted; a refusal leaves the number and the display as they
  // were.
  if (auto d = delegate(); d && !d->dialPadShouldInsertTextForButtonPress(*this, input, *key)) return;
  appendText(input);
}

void TCDialPad::showDisplay() {
  digitsTextField_->setText(formatTextToPhoneNumber_ ? numFormatter_->formattedText() : rawText_);
}

void TCDialPad::appendText(const std::string& text) {
  if (text.empty()) return;
  rawText_ += text;
  if (formatTextToPhoneNumber_) numFormatter_->inputDigit(text);
  showDisplay();
  toggleDeleteButtonVisibleAnimated(true, true);
}

void TCDialPad::didTapDeleteButton() {
  if (rawText_.empty()) return;
  // Cut the last character, not the last byte.
  std::size_t cut = rawText_.size() - 1;
  while (cut > 0 && (static_cast<unsigned char>(rawText_[cut]) & 0xC0) == 0x80) --cut;
  // The loop above steps back over UTF-8 continuation bytes (10xxxxxx). For "12" plus a three-byte
  // character, cut goes 4, 3, 2 and erase(2) leaves "12"; for plain digits it drops one byte.
  rawText_.erase(cut);
  if (formatTextToPhoneNumber_) numFormatter_->removeLastDigit();
  showDisplay();
  if (rawText_.empty()) toggleDeleteButtonVisibleAnimated(false, true);
}

void TCDialPad::didHoldDeleteButton() { setRawText(""); }

void TCDialPad::setRawText(const std::string& text) {
  // A new formatter, because the old one still remembers the previous digits.
  numFormatter_ = std::make_unique<platform::AsYouTypePhoneNumberFormatter>(kFormatterRegion);
  rawText_.clear();
  digitsTextField_->setText("");
  // One character (code point) at a time.
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    appendText(text.substr(i, n));
    i += n;
  }
  if (rawText_.empty()) toggleDeleteButtonVisibleAnimated(false, true);
}

void TCDialPad::setShowDeleteButton(bool show) {
  showDeleteButton_ = show;
  if (!show) toggleDeleteButtonVisibleAnimated(false, true);
}

void TCDialPad::toggleDeleteButtonVisibleAnimated(bool visible, bool animated) {
  // Only showing is blocked by the flag. Hiding must still pass, as setShowDeleteButton(false)
  // clears the flag before it calls here.
  if (visible && !showDeleteButton_) return;
  if (deleteButton_->isHidden()) {
    // A hidden view can't fade in, so it is unhidden at alpha 0 first. The completion then settles
    // the hidden state, also when a hidden button is hidden again.
    deleteButton_->setAlpha(0);
    deleteButton_->setHidden(false);
  } else {
    deleteButton_->setAlpha(1);
  }
  std::weak_ptr<platform::View> weak = deleteButton_;
  const double duration = animated ? 0.3 : 0;
  platform::View::animateWithDuration(
      duration,
      [weak, visible] {
        if (auto b = weak.lock()) b->setAlpha(visible ? 1 : 0);
      },
      [weak, visible](bool) {
        if (auto b = weak.lock()) b->setHidden(!visible);
      });
}

void TCDialPad::layoutSubviews() {
  platform::View::layoutSubviews();
  // Walks a copy, since removing a view changes the list being walked. Emptying the view first
  // also drops keys that setButtons has replaced.
  for (const auto& v : std::vector<std::shared_ptr<platform::View>>(contentView_->subviews())) v->removeFromSuperview();

  const double W = correctWidth();
  const double s = TCPadButton::keySize();
  const Rect display(W / 2 - kDisplayWidth / 2, 20, kDisplayWidth, 40);
  digitsTextField_->setFrame(display);
  contentView_->addSubview(digitsTextField_);
  deleteButton_->setFrame(Rect(display.origin.x + display.width() + 2, display.origin.y + display.height() / 2 - 10, 48, 20));
  contentView_->addSubview(deleteButton_);

  const int n = static_cast<int>(buttons_.size());
  if (n == 0) return;
  const double top0 = display.origin.y + display.height() + 4;
  const double available = bounds().height() - top0 - 20;
  // Rounds up: 12 keys make 4 rows, and so do 10.
  const int rows = (n + 2) / 3;
  const double block = rows * s;
  // Spreads the spare height between the rows, up to kMaxRowGap. With height 568 and keys of 75,
  // available is 568 - 64 - 20 = 484 and four rows take 300, so the gap is at most 184 / 3, about
  // 61. A single row has no gap to divide by.
  const double gap = rows > 1 ? std::min((available - block) / (rows - 1), kMaxRowGap) : kMaxRowGap;
  const double firstTop = platform::Device::current().userInterfaceIdiom() == platform::UserInterfaceIdiom::Pad
                              ? top0 + 24
                              : top0 + available / 2 - (block + (rows - 1) * gap) / 2;
  for (int i = 0; i < n; ++i) {
    const int row = i / 3;
    const int column = i - 3 * row;
    const int inRow = std::min(3, n - 3 * row);
    // Centres each row by its own number of keys. With 10 keys the last row has one, so its left
    // edge is W / 2 - s / 2, in the middle column.
    const double left = W / 2 - ((inRow - 1) * kColumnGap + inRow * s) / 2 + column * (s + kColumnGap);
    const double top = firstTop + row * (s + gap);
    const auto& key = buttons_[static_cast<std::size_t>(i)];
    key->setFrame(Rect(left, top, s, s));
    key->setClipsToBounds(true);
    key->layer().cornerRadius = s / 2;
    contentView_->addSubview(key);
  }
}
