#pragma once

#include <memory>
#include <string>

#include "platform/ui/table_view_cell.h"
#include "platform/ui/text_field.h"

class UITableViewTextFieldCell;

class UITableViewTextFieldCellDelegate {
 public:
  virtual ~UITableViewTextFieldCellDelegate() = default;
  virtual void cellWantsToSelectNextField(UITableViewTextFieldCell&) = 0;
  virtual void cellTextDidChange(UITableViewTextFieldCell&) {}
};

// A form row: the cell's label and an editable field beside it. A touch anywhere on the
// row focuses the field; the return key ends editing or moves on to the next field.
// Make it with make_shared. Main thread only.
class UITableViewTextFieldCell : public platform::TableViewCell {
 public:
  static constexpr double kDefaultMinimumLabelWidth = 90;
  static constexpr double kTextChangeDelay = 0.1;

  explicit UITableViewTextFieldCell(platform::TableViewCellStyle style = platform::TableViewCellStyle::Default,
                                    std::string reuseIdentifier = {});
  std::string kind() const override { return "UITableViewTextFieldCell"; }

  std::shared_ptr<platform::TextField> textField() const { return textField_; }
  bool shouldDismissOnReturn() const { return shouldDismissOnReturn_; }
  void setShouldDismissOnReturn(bool dismiss);
  std::shared_ptr<UITableViewTextFieldCellDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UITableViewTextFieldCellDelegate> d) { delegate_ = std::move(d); }
  double minimumLabelWidth() const { return minimumLabelWidth_; }
  void setMinimumLabelWidth(double w) { minimumLabelWidth_ = w; setNeedsLayout(); }

  // The label's width: its text in bold 17 points, up to a multiple of 5, at least the minimum.
  double labelWidth() const;
  void layoutSubviews() override;
  void touchesEnded(const platform::Touch& t) override;

 private:
  class FieldRelay;
  bool returnPressed();
  void textChanged();

  std::shared_ptr<platform::TextField> textField_;
  std::shared_ptr<FieldRelay> relay_;
  bool shouldDismissOnReturn_ = false;
  std::weak_ptr<UITableViewTextFieldCellDelegate> delegate_;
  double minimumLabelWidth_ = kDefaultMinimumLabelWidth;
};
