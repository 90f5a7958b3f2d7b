/*
 * Makes a table row of a label and a text field and reports to a weakly held delegate. FieldRelay
 * takes the field's callbacks and hands them to the cell: return either ends editing or asks the
 * delegate for the next field, and a text change is reported after a short delay. The field's
 * position follows from the label's measured width.
 */
#include "app/uikit/UITableViewTextFieldCell.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/animation.h"
#include "platform/ui/text_layout.h"

// The field's delegate: the cell itself cannot be referred to while it is being made.
class UITableViewTextFieldCell::FieldRelay : public platform::TextFieldDelegate {
 public:
  explicit FieldRelay(UITableViewTextFieldCell* cell) : cell_(cell) {}
  bool textFieldShouldReturn(platform::TextField&) override { return cell_->returnPressed(); }
  bool textFieldShouldChangeCharactersInRangeReplacementString(platform::TextField&, platform::TextRange,
                                                               const std::string&) override {
    cell_->textChanged();
    return true;
  }

 private:
  // Raw because the cell owns the relay through relay_.
  UITableViewTextFieldCell* cell_;
};

UITableViewTextFieldCell::UITableViewTextFieldCell(platform::TableViewCellStyle style, std::string reuseIdentifier)
    : platform::TableViewCell(style, std::move(reuseIdentifier)),
      textField_(std::make_shared<platform::TextField>(platform::Rect())),
      relay_(std::make_shared<FieldRelay>(this)) {
  setBackgroundColor(platform::Color::whiteColor());
  setSelectionStyle(platform::TableViewCellSelectionStyle::None);
  setAccessoryType(platform::TableViewCellAccessoryType::None);
  textField_->setTextColor(platform::Color::black());
  textField_->setBackgroundColor(platform::Color::clear());
  textField_->setTextAlignment(platform::TextAlignment::Left);
  textField_->setClearButtonMode(platform::TextFieldViewMode::Never);
  textField_->setEnabled(true);
  textField_->setContentVerticalAlignment(platform::ContentVerticalAlignment::Center);
  textField_->setDelegate(relay_);
  contentView()->addSubview(textField_);
  contentView()->bringSubviewToFront(textField_.get());
  textLabel()->setBackgroundColor(platform::Color::clear());
  // The flag is false already; the call is needed for the matching return key.
  setShouldDismissOnReturn(false);
}

void UITableViewTextFieldCell::setShouldDismissOnReturn(bool dismiss) {
  shouldDismissOnReturn_ = dismiss;
  textField_->setReturnKeyType(dismiss ? platform::ReturnKeyType::Done : platform::ReturnKeyType::Next);
}

double UITableViewTextFieldCell::labelWidth() const {
  const double measured = platform::measureText(textLabel()->text(), platform::Font::boldSystemFontOfSize(17)).width;
  // A measured 92 becomes 95; a measured 40 stays 40 and is raised to the default minimum of 90.
  return std::max(std::ceil(measured / 5) * 5, minimumLabelWidth_);
}

void UITableViewTextFieldCell::layoutSubviews() {
  // The base class goes first, because the field copies its vertical place from the label's frame.
  platform::TableViewCell::layoutSubviews();
  const double width = labelWidth();
  const platform::Rect label = textLabel()->frame();
  // With a label width of 90 in a 320-point row, the field starts at 120 and is 180 wide, leaving
  // 20 points at the right. A row too narrow gives width 0, not a negative one.
  textField_->setFrame(platform::Rect(width + 30, label.origin.y, std::max(0.0, bounds().width() - width - 50), label.height()));
}

void UITableViewTextFieldCell::touchesEnded(const platform::Touch& t) {
  platform::TableViewCell::touchesEnded(t);
  textField_->becomeFirstResponder();
}

bool UITableViewTextFieldCell::returnPressed() {
  if (shouldDismissOnReturn_) {
    textField_->resignFirstResponder();
  } else if (auto d = delegate()) {
    d->cellWantsToSelectNextField(*this);
  }
  return true;
}

void UITableViewTextFieldCell::textChanged() {
  // Weak, so that a pending report does not keep the cell alive; a cell destroyed meanwhile is
  // skipped.
  std::weak_ptr<UITableViewTextFieldCell> self =
      std::static_pointer_cast<UITableViewTextFieldCell>(sharedSelf());
  // The field takes the change first; the delegate hears of it once the text is in place.
  platform::ui_clock::after(kTextChangeDelay, [self] {
    auto cell = self.lock();
    if (!cell) return;
    // The delegate is looked up when the delay ends, so one set in the meantime gets the report.
    // Quick edits are not merged: three edits give three calls.
    if (auto d = cell->delegate()) d->cellTextDidChange(*cell);
  });
}
