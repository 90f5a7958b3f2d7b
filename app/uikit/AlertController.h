#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/alert_controller.h"
#include "platform/ui/color.h"

namespace platform {
class View;
class ViewController;
}  // namespace platform

// One button of an AlertController: a title, an optional title colour and an optional action.
class AlertChoice {
 public:
  using Action = std::function<void()>;

  static std::shared_ptr<AlertChoice> item();
  static std::shared_ptr<AlertChoice> itemWithLabel(std::string label);
  static std::shared_ptr<AlertChoice> itemWithLabelAction(std::string label, Action action);
  static std::shared_ptr<AlertChoice> itemWithLabelAndLabelColor(std::string label, platform::Color color);
  static std::shared_ptr<AlertChoice> itemWithLabelAndLabelColorAction(std::string label, platform::Color color,
                                                                       Action action);

  const std::string& label() const { return label_; }
  void setLabel(std::string l) { label_ = std::move(l); }
  const Action& action() const { return action_; }
  void setAction(Action a) { action_ = std::move(a); }
  const std::optional<platform::Color>& labelColor() const { return labelColor_; }
  void setLabelColor(std::optional<platform::Color> c) { labelColor_ = c; }

 private:
  std::string label_;
  Action action_;
  std::optional<platform::Color> labelColor_;
};

// Button kinds of AlertController::addButtonType.
enum AlertChoiceType : int32_t {
  AlertChoiceType_Cancel = 1,       // one; a later one replaces it
  AlertChoiceType_Destructive = 2,  // one; a later one replaces it
  AlertChoiceType_Other = 3,        // any number, in the order added
};

// The platform alert with coloured button titles: the colours are applied to the buttons
// each time the alert is built, so they survive its rebuilds.
class TCColoredAlertController : public platform::AlertController {
 public:
  using platform::AlertController::AlertController;
  std::string className() const override { return "TCColoredAlertController"; }

  void setTitleColorForAction(const std::string& title, platform::Color color);
  std::optional<platform::Color> titleColorForAction(const std::string& title) const;

  void loadView() override;
  void viewWillAppear(bool animated) override;

 private:
  void paintTitles();
  std::vector<std::pair<std::string, platform::Color>> colors_;
};

// Builds an alert or an action sheet from typed choices and shows it from a screen.
// Lives for one prompt. Main thread only.
class AlertController {
 public:
  struct ButtonInfo {
    std::shared_ptr<AlertChoice> cancel;
    std::shared_ptr<AlertChoice> destructive;
    std::vector<std::shared_ptr<AlertChoice>> others;
  };

  AlertController(std::optional<std::string> title, std::optional<std::string> message,
                  std::weak_ptr<platform::ViewController> inViewController);
  static std::shared_ptr<AlertController> initWithTitleMessageViewController(
      std::optional<std::string> title, std::optional<std::string> message,
      std::weak_ptr<platform::ViewController> inViewController);

  // Files the choice under its kind; a null choice or an unknown kind is ignored.
  void addButtonType(std::shared_ptr<AlertChoice> choice, int32_t type);
  // As an alert; returns what was presented (null when the screen is gone or refused it).
  std::shared_ptr<platform::AlertController> show();
  // As an action sheet from the same screen; the view is not used.
  std::shared_ptr<platform::AlertController> showInView(platform::View* view);
  // Dismisses whatever the screen presents and forgets the screen.
  void hidden();

  const std::optional<std::string>& title() const { return title_; }
  const std::optional<std::string>& message() const { return message_; }
  std::shared_ptr<platform::ViewController> inViewController() const { return inViewController_.lock(); }
  const ButtonInfo& buttonInfoDict() const { return buttons_; }

 private:
  // 1: alert, 2: action sheet.
  std::shared_ptr<platform::AlertController> showIOS8ViewWithType(int type);

  std::optional<std::string> title_;
  std::optional<std::string> message_;
  std::weak_ptr<platform::ViewController> inViewController_;
  ButtonInfo buttons_;
};
