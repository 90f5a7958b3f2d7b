#include "app/meetings/TCAutoCompleteTextField.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/settings_store.h"

namespace {
constexpr double kToggleWidth = 44;
}  // namespace

TCAutoCompleteTextField::TCAutoCompleteTextField() : platform::View(platform::Rect(0, 0, 0, 0)) {}

void TCAutoCompleteTextField::init() {
  textField_ = std::make_shared<platform::TextField>();
  textField_->setPlaceholder(platform::localized("请输入会议密码"));
  textField_->setKeyboardType(platform::KeyboardType::NumberPad);
  textField_->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
  textField_->setDelegate(std::static_pointer_cast<TCAutoCompleteTextField>(shared_from_this()));
  auto& store = platform::SettingsStore::standard();
  std::optional<std::string> prefill = store.string("recentEnterConferecePcode");
  if (!prefill || prefill->empty()) prefill = store.string("pcode1");
  // With nothing to pre-fill there is no passcode until the user types one.
  if (prefill && !prefill->empty()) selectedPcode_ = prefill;
  textField_->setText(selectedPcode_.value_or(""));
  std::weak_ptr<TCAutoCompleteTextField> weak = std::static_pointer_cast<TCAutoCompleteTextField>(shared_from_this());
  textField_->addTargetActionForControlEvents(
      [weak](platform::Control&) {
        if (auto self = weak.lock()) self->selectedPcode_ = self->textField_->text();
      },
      platform::ControlEvent::EditingChanged);
  addSubview(textField_);

  toggle_ = std::make_shared<platform::Button>();
  toggle_->setTitleForState("▾", platform::ControlState::Normal);
  toggle_->setTitleColorForState(platform::Color::gray(), platform::ControlState::Normal);
  toggle_->setAccessibilityIdentifier("pcodeDropDownToggle");
  toggle_->addTargetActionForControlEvents(
      [weak](platform::Control&) {
        if (auto self = weak.lock()) self->setDropDownHeight(self->isDropDownOpen() ? 0 : kDropDownHeight);
      },
      platform::ControlEvent::TouchUpInside);
  addSubview(toggle_);

  dropDown_ = std::make_shared<platform::View>();
  dropDown_->setClipsToBounds(true);
  addSubview(dropDown_);
}

platform::Size TCAutoCompleteTextField::intrinsicContentSize() const {
  return {platform::kNoIntrinsicMetric, kRowHeight + dropDownHeight_};
}

void TCAutoCompleteTextField::layoutSubviews() {
  platform::View::layoutSubviews();
  const double w = bounds().width();
  textField_->setFrame({0, 0, std::max(0.0, w - kToggleWidth), kRowHeight});
  toggle_->setFrame({std::max(0.0, w - kToggleWidth), 0, kToggleWidth, kRowHeight});
  dropDown_->setFrame({0, kRowHeight, w, dropDownHeight_});
}

void TCAutoCompleteTextField::setDropDownHeight(double height) {
  if (height == dropDownHeight_) return;
  dropDownHeight_ = height;
  dropDown_->setHidden(height == 0);
  setNeedsLayout();
  if (superview()) superview()->setNeedsLayout();
  if (auto d = delegate_.lock()) d->becomeActive(height > 0);
}

void TCAutoCompleteTextField::textFieldDidBeginEditing(platform::TextField&) { setDropDownHeight(kDropDownHeight); }

void TCAutoCompleteTextField::textFieldDidEndEditing(platform::TextField&) { setDropDownHeight(0); }

bool TCAutoCompleteTextField::resignFirstResponder() {
  textField_->resignFirstResponder();
  setDropDownHeight(0);
  return true;
}
