#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/view_controller.h"

namespace platform {

class Button;
class TextField;
class Window;

enum class AlertActionStyle { Default, Cancel, Destructive };
enum class AlertControllerStyle { ActionSheet, Alert };

class AlertAction {
 public:
  using Handler = std::function<void(AlertAction&)>;
  AlertAction(std::string title, AlertActionStyle style, Handler handler)
      : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}
  static std::shared_ptr<AlertAction> make(std::string title, AlertActionStyle style, Handler handler = {}) {
    return std::make_shared<AlertAction>(std::move(title), style, std::move(handler));
  }
  const std::string& title() const { return title_; }
  AlertActionStyle style() const { return style_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e) { enabled_ = e; }
  void run() {
    if (handler_) handler_(*this);
  }

 private:
  std::string title_;
  AlertActionStyle style_;
  Handler handler_;
  bool enabled_ = true;
};

// An alert or action sheet, shown by presenting it. A tapped action closes it, then runs
// the action's handler; closing it in code runs no handler. Main thread only.
class AlertController : public ViewController {
 public:
  AlertController(std::optional<std::string> title, std::optional<std::string> message, AlertControllerStyle style);
  static std::shared_ptr<AlertController> make(std::optional<std::string> title, std::optional<std::string> message,
                                               AlertControllerStyle style = AlertControllerStyle::Alert);
  std::string className() const override { return "AlertController"; }

  const std::optional<std::string>& alertTitle() const { return title_; }
  const std::optional<std::string>& message() const { return message_; }
  void setMessage(std::optional<std::string> m) { message_ = std::move(m); }
  AlertControllerStyle preferredStyle() const { return style_; }
  // A second cancel action is refused, as on the phone.
  bool addAction(std::shared_ptr<AlertAction> action);
  const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }
  // Alerts only; ignored for action sheets.
  void addTextFieldWithConfigurationHandler(std::function<void(TextField&)> configure = {});
  const std::vector<std::shared_ptr<TextField>>& textFields() const { return textFields_; }
  // The buttons in the order shown (an action sheet shows its cancel action last).
  std::vector<std::shared_ptr<AlertAction>> shownActions() const;

  // What a tap on an action's button does; false for an unknown or disabled action.
  bool chooseAction(const std::string& title);
  // Closes without running any handler.
  void dismissWithoutAction(bool animated = true);

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // Shows the alert in a window of its own above every other window of the application,
  // which goes as the alert goes (the older alert interface shows itself so).
  void showInOwnWindow(bool animated);

 private:
  void build();
  std::weak_ptr<Window> ownWindow_;
  std::optional<std::string> title_;
  std::optional<std::string> message_;
  AlertControllerStyle style_;
  std::vector<std::shared_ptr<AlertAction>> actions_;
  std::vector<std::shared_ptr<TextField>> textFields_;
  std::shared_ptr<View> box_;
  bool chosen_ = false;
};

class AlertView;

// The older alert interface: buttons by index, the cancel button first.
class AlertViewDelegate {
 public:
  virtual ~AlertViewDelegate() = default;
  virtual void alertViewClickedButtonAtIndex(AlertView&, int) {}
  virtual void alertViewDidDismissWithButtonIndex(AlertView&, int) {}
};

enum class AlertViewStyle { Default, SecureTextInput, PlainTextInput, LoginAndPasswordInput };

class AlertView : public std::enable_shared_from_this<AlertView> {
 public:
  AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
            std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles);
  const std::string& title() const { return title_; }
  const std::string& message() const { return message_; }
  int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
  std::string buttonTitleAtIndex(int index) const;
  int cancelButtonIndex() const { return hasCancel_ ? 0 : -1; }
  AlertViewStyle alertViewStyle() const { return style_; }
  void setAlertViewStyle(AlertViewStyle s) { style_ = s; }
  // The input fields of the text styles (0: login or text, 1: password); null otherwise.
  std::shared_ptr<TextField> textFieldAtIndex(int index) const;
  bool isVisible() const { return !controller_.expired(); }
  int tag() const { return tag_; }
  void setTag(int t) { tag_ = t; }
  // Shows the alert above every window of the application, in a window of its own that
  // takes the touches until a button is chosen; false while it is already shown.
  bool show();
  // Closes in code: the delegate hears of the dismissal, not of a click.
  void dismissWithClickedButtonIndexAnimated(int index, bool animated);
  std::shared_ptr<AlertController> controller() const { return controller_.lock(); }

 private:
  void clicked(int index);
  std::string title_;
  std::string message_;
  std::weak_ptr<AlertViewDelegate> delegate_;
  std::vector<std::string> buttons_;
  bool hasCancel_;
  AlertViewStyle style_ = AlertViewStyle::Default;
  int tag_ = 0;
  // Weak: the shown controller keeps this alert through its actions, and its window keeps
  // the controller; an alert left on screen goes with the application.
  std::weak_ptr<AlertController> controller_;
};

}  // namespace platform
