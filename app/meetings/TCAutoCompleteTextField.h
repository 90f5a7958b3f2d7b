#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view.h"

class TCAutoCompleteTextFieldDelegate {
 public:
  virtual ~TCAutoCompleteTextFieldDelegate() = default;
  // The drop-down has just opened (true) or closed (false).
  virtual void becomeActive(bool active) = 0;
};

// The meeting-passcode field: a 44-point text row with a toggle at its right above a
// drop-down of 0 (closed) or 216 points (open). The drop-down opens when the row takes the
// keyboard or the toggle is tapped, and closes when the keyboard goes, the toggle is tapped
// again or the field is resigned. Its height is the row plus the drop-down.
// The passcode to join starts as the last entered conference's passcode, else the user's
// own host passcode (none when neither is stored), and follows every edit, a cleared field
// giving an empty one. Main thread only.
class TCAutoCompleteTextField : public platform::View, public platform::TextFieldDelegate {
 public:
  static constexpr double kRowHeight = 44;
  static constexpr double kDropDownHeight = 216;

  // Call init() once the field is owned by a shared pointer.
  TCAutoCompleteTextField();
  void init();
  std::string kind() const override { return "AutoCompleteTextField"; }

  const std::optional<std::string>& selectedPcode() const { return selectedPcode_; }
  void setDelegate(std::weak_ptr<TCAutoCompleteTextFieldDelegate> d) { delegate_ = std::move(d); }
  bool resignFirstResponder() override;

  std::shared_ptr<platform::TextField> textField() const { return textField_; }
  std::shared_ptr<platform::Button> toggleButton() const { return toggle_; }
  std::shared_ptr<platform::View> dropDown() const { return dropDown_; }
  double dropDownHeight() const { return dropDownHeight_; }
  bool isDropDownOpen() const { return dropDownHeight_ > 0; }

  platform::Size intrinsicContentSize() const override;
  void layoutSubviews() override;

  void textFieldDidBeginEditing(platform::TextField&) override;
  void textFieldDidEndEditing(platform::TextField&) override;

 private:
  void setDropDownHeight(double height);

  std::shared_ptr<platform::TextField> textField_;
  std::shared_ptr<platform::Button> toggle_;
  std::shared_ptr<platform::View> dropDown_;
  std::weak_ptr<TCAutoCompleteTextFieldDelegate> delegate_;
  std::optional<std::string> selectedPcode_;
  double dropDownHeight_ = 0;
};
