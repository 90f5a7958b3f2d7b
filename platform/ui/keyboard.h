#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/ui/geometry.h"
#include "platform/ui/view.h"

namespace platform {

class Button;
class Label;
class TextField;

// Posted on the default notification centre when a text field takes or leaves the keyboard;
// the user information carries the keyboard's end frame (Rect, window coordinates) and the
// duration of its slide (double, seconds).
inline constexpr const char* UIKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* UIKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* UIKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* UIKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";

// The keyboard-avoidance bar above one field's keyboard: "previous" and "next" (enabled as the
// screen says), the field's placeholder as the title, and Done. Done runs the screen's action
// when it gave one, else it closes the keyboard. Main thread only.
class KeyboardToolbar : public View {
 public:
  static constexpr double kHeight = 44;

  explicit KeyboardToolbar(const std::shared_ptr<TextField>& field);
  std::string kind() const override { return "KeyboardToolbar"; }

  bool isPreviousEnabled() const;
  bool isNextEnabled() const;
  void setPreviousNextEnabled(bool previous, bool next);
  // The placeholder the bar shows (the field's, read when the bar is shown).
  std::string title() const;
  bool hasDoneAction() const { return static_cast<bool>(done_); }
  void setDoneAction(std::function<void()> action) { done_ = std::move(action); }
  // What tapping Done does.
  void done();

  std::shared_ptr<Button> previousButton() const { return previous_; }
  std::shared_ptr<Button> nextButton() const { return next_; }
  std::shared_ptr<Button> doneButton() const { return doneButton_; }

 private:
  std::weak_ptr<TextField> field_;
  std::shared_ptr<Button> previous_, next_, doneButton_;
  std::shared_ptr<Label> title_;
  std::function<void()> done_;
};

// The phone's keyboard as the screens see it: up while a text field is the first responder,
// 216 points high at the bottom of the main screen, sliding in 0.25 s. It posts the will-show
// and will-hide notifications, and gives fields their keyboard-avoidance bar.
// Main thread only.
class KeyboardManager {
 public:
  static constexpr double kKeyboardHeight = 216;
  static constexpr double kAnimationDuration = 0.25;

  static KeyboardManager& shared();

  // Gives `field` its bar (kept as the field's input accessory view); an empty `done` leaves
  // Done closing the keyboard.
  std::shared_ptr<KeyboardToolbar> addToolbar(const std::shared_ptr<TextField>& field, bool previousEnabled,
                                              bool nextEnabled, std::function<void()> done = {});
  static std::shared_ptr<KeyboardToolbar> toolbarOf(const TextField& field);
  // The bar shown above the field's keyboard: its own, unless the screen it sits in (the
  // first controller along its responder chain) is of a class whose bar is switched off.
  std::shared_ptr<KeyboardToolbar> shownToolbarOf(const TextField& field) const;
  // Switches the bar off (or back on) for every screen of a class.
  void setToolbarDisabledInClass(const std::string& className, bool disabled);
  bool isToolbarDisabledInClass(const std::string& className) const;

  // True while a text field is the first responder.
  bool isKeyboardUp() const;
  TextField* activeField() const;
  Rect keyboardFrame() const;
  // Done on the active field's bar (closing the keyboard when it has none); false when the
  // keyboard is down.
  bool tapDone();

  // Called by text fields as they take and leave the first responder.
  void fieldDidBeginEditing(TextField& field);
  void fieldDidEndEditing(TextField& field);

 private:
  void post(const char* name) const;

  std::set<std::string> toolbarOffClasses_;
};

}  // namespace platform
