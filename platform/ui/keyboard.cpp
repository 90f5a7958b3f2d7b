/*
 * Models the on-screen keyboard and the bar above it. Whether the keyboard is up is not stored but
 * read from the current first responder, so it cannot drift from the focus. Fields report gaining
 * and losing focus, which becomes notifications carrying the keyboard's frame; Done goes to the
 * active field's bar, or straight to the field when no bar is shown.
 */
#include "platform/ui/keyboard.h"

#include <any>
#include <map>

#include "platform/foundation/bundle.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/responder.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"

namespace platform {

namespace {
std::shared_ptr<Button> barButton(const std::string& title) {
  auto b = Button::buttonWithType(ButtonType::System);
  b->setTitleForState(title, ControlState::Normal);
  return b;
}
}  // namespace

// Lays the bar out once, at the main screen's width: two buttons of 44, Done 60 wide at the right,
// and the title between them. At a width of 320 the title gets 172.
KeyboardToolbar::KeyboardToolbar(const std::shared_ptr<TextField>& field)
    : View(Rect(0, 0, Screen::mainScreen().bounds().width(), kHeight)),
      field_(field),
      previous_(barButton("<")),
      next_(barButton(">")),
      doneButton_(barButton(systemText("Done"))),
      title_(std::make_shared<Label>()) {
  const double width = frame().width();
  previous_->setFrame(Rect(0, 0, 44, kHeight));
  next_->setFrame(Rect(44, 0, 44, kHeight));
  title_->setFrame(Rect(88, 0, width - 88 - 60, kHeight));
  title_->setTextAlignment(TextAlignment::Center);
  doneButton_->setFrame(Rect(width - 60, 0, 60, kHeight));
  for (const auto& v : std::initializer_list<std::shared_ptr<View>>{previous_, next_, title_, doneButton_}) {
    addSubview(v);
  }
  // Goes through the same method as KeyboardManager::tapDone(), so both act alike.
  doneButton_->addTargetActionForControlEvents([this](Control&) { done(); }, ControlEvent::TouchUpInside);
}

bool KeyboardToolbar::isPreviousEnabled() const { return previous_->isEnabled(); }
bool KeyboardToolbar::isNextEnabled() const { return next_->isEnabled(); }

void KeyboardToolbar::setPreviousNextEnabled(bool previous, bool next) {
  previous_->setEnabled(previous);
  next_->setEnabled(next);
}

std::string KeyboardToolbar::title() const {
  // The field keeps the bar as its accessory view, so the bar refers back weakly; a strong
  // reference would keep both alive for good. Once the field is gone the title is empty.
  const auto field = field_.lock();
  return field ? field->placeholder() : std::string();
}

void KeyboardToolbar::done() {
  // A given action replaces the closing, so the keyboard stays up unless the action itself ends
  // the editing.
  if (done_) {
    auto action = done_;  // the action may replace the bar's action
    action();
    return;
  }
  if (const auto field = field_.lock()) field->resignFirstResponder();
}

KeyboardManager& KeyboardManager::shared() {
  // Never deleted, so it stays usable while other static objects are destroyed at exit.
  static KeyboardManager* manager = new KeyboardManager;
  return *manager;
}

std::shared_ptr<KeyboardToolbar> KeyboardManager::addToolbar(const std::shared_ptr<TextField>& field,
                                                             bool previousEnabled, bool nextEnabled,
                                                             std::function<void()> done) {
  auto bar = std::make_shared<KeyboardToolbar>(field);
  bar->setPreviousNextEnabled(previousEnabled, nextEnabled);
  bar->setDoneAction(std::move(done));
  field->setInputAccessoryView(bar);
  return bar;
}

std::shared_ptr<KeyboardToolbar> KeyboardManager::toolbarOf(const TextField& field) {
  // Null when the field has no accessory view or one of another kind.
  return std::dynamic_pointer_cast<KeyboardToolbar>(field.inputAccessoryView());
}

std::shared_ptr<KeyboardToolbar> KeyboardManager::shownToolbarOf(const TextField& field) const {
  // Only the nearest controller counts: switching off the class of one further out has no effect
  // here. A field with no controller above it keeps its bar.
  for (Responder* r = field.nextResponder(); r; r = r->nextResponder()) {
    if (auto* screen = dynamic_cast<ViewController*>(r)) {
      if (isToolbarDisabledInClass(screen->className())) return nullptr;
      break;
    }
  }
  return toolbarOf(field);
}

void KeyboardManager::setToolbarDisabledInClass(const std::string& className, bool disabled) {
  if (disabled) {
    toolbarOffClasses_.insert(className);
  } else {
    toolbarOffClasses_.erase(className);
  }
}

bool KeyboardManager::isToolbarDisabledInClass(const std::string& className) const {
  return toolbarOffClasses_.count(className) != 0;
}

TextField* KeyboardManager::activeField() const {
  // A first responder that is not a text field gives null, and so counts as keyboard down.
  return dynamic_cast<TextField*>(Responder::currentFirstResponder());
}

bool KeyboardManager::isKeyboardUp() const { return activeField() != nullptr; }

Rect KeyboardManager::keyboardFrame() const {
  const Rect screen = Screen::mainScreen().bounds();
  // On a screen 480 high the keyboard starts at 264.
  return Rect(0, screen.height() - kKeyboardHeight, screen.width(), kKeyboardHeight);
}

bool KeyboardManager::tapDone() {
  auto* field = activeField();
  if (!field) return false;
  // Asks for the shown bar, not the field's own, so the action of a switched-off bar is not run
  // and the field just gives up focus.
  if (auto bar = shownToolbarOf(*field)) {
    bar->done();
  } else {
    field->resignFirstResponder();
  }
  return true;
}

void KeyboardManager::fieldDidBeginEditing(TextField&) { post(UIKeyboardWillShowNotification); }

void KeyboardManager::fieldDidEndEditing(TextField&) { post(UIKeyboardWillHideNotification); }

void KeyboardManager::post(const char* name) const {
  std::map<std::string, std::any> info;
  // Observers must read these back as exactly Rect and double, since std::any does not convert
  // between types.
  info[UIKeyboardFrameEndUserInfoKey] = keyboardFrame();
  info[UIKeyboardAnimationDurationUserInfoKey] = kAnimationDuration;
  NotificationCenter::defaultCenter().post(name, nullptr, std::move(info));
}

}  // namespace platform
