/*
 * Collects typed button choices, turns them into platform actions and presents them as an alert or
 * an action sheet. Choices are filed first; showing then builds a fresh coloured controller and
 * adds the cancel, the destructive and the other choices in that order, recording a title colour
 * beside each coloured one. The controller keeps its colours by button title and paints them onto
 * the buttons it finds in its view tree, both when the view loads and when it is about to appear.
 * A choice filed after showing does not reach an alert already built.
 */
#include "app/uikit/AlertController.h"

#include <algorithm>

#include "platform/ui/button.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

std::shared_ptr<AlertChoice> AlertChoice::item() { return std::make_shared<AlertChoice>(); }

std::shared_ptr<AlertChoice> AlertChoice::itemWithLabel(std::string label) {
  auto c = item();
  c->setLabel(std::move(label));
  return c;
}

std::shared_ptr<AlertChoice> AlertChoice::itemWithLabelAction(std::string label, Action action) {
  auto c = itemWithLabel(std::move(label));
  c->setAction(std::move(action));
  return c;
}

std::shared_ptr<AlertChoice> AlertChoice::itemWithLabelAndLabelColor(std::string label, platform::Color color) {
  auto c = itemWithLabel(std::move(label));
  c->setLabelColor(color);
  return c;
}

std::shared_ptr<AlertChoice> AlertChoice::itemWithLabelAndLabelColorAction(std::string label, platform::Color color,
                                                                           Action action) {
  auto c = itemWithLabelAndLabelColor(std::move(label), color);
  c->setAction(std::move(action));
  return c;
}

// ---- coloured platform alert ----

void TCColoredAlertController::setTitleColorForAction(const std::string& title, platform::Color color) {
  // Colours are keyed by the title text, so buttons with equal titles share one colour and the
  // latest call wins.
  auto it = std::find_if(colors_.begin(), colors_.end(), [&](const auto& e) { return e.first == title; });
  if (it != colors_.end()) {
    it->second = color;
  } else {
    colors_.emplace_back(title, color);
  }
  // Before the view is loaded the colour is only stored; loadView paints it then.
  if (isViewLoaded()) paintTitles();
}

std::optional<platform::Color> TCColoredAlertController::titleColorForAction(const std::string& title) const {
  auto it = std::find_if(colors_.begin(), colors_.end(), [&](const auto& e) { return e.first == title; });
  return it == colors_.end() ? std::nullopt : std::optional(it->second);
}

// The base call comes first because paintTitles walks the view tree it sets up.
void TCColoredAlertController::loadView() {
  platform::AlertController::loadView();
  paintTitles();
}

// Paints after the base call, so the stored colours are the last ones put on the buttons.
void TCColoredAlertController::viewWillAppear(bool animated) {
  platform::AlertController::viewWillAppear(animated);
  paintTitles();
}

void TCColoredAlertController::paintTitles() {
  // Walks the tree with an explicit stack instead of recursion. Raw pointers are enough here, as
  // the loop recolours buttons and neither adds nor removes views.
  std::vector<platform::View*> pending{view().get()};
  while (!pending.empty()) {
    platform::View* v = pending.back();
    pending.pop_back();
    if (auto* b = dynamic_cast<platform::Button*>(v)) {
      // A button with no normal title, or with a title that has no stored colour, keeps the colour
      // it has.
      auto title = b->titleForState(platform::ControlState::Normal);
      if (auto color = title ? titleColorForAction(*title) : std::nullopt) {
        b->setTitleColorForState(*color, platform::ControlState::Normal);
      }
      // The views inside a button are not searched.
      continue;
    }
    for (const auto& sub : v->subviews()) pending.push_back(sub.get());
  }
}

// ---- typed choices ----

AlertController::AlertController(std::optional<std::string> title, std::optional<std::string> message,
                                 std::weak_ptr<platform::ViewController> inViewController)
    : title_(std::move(title)), message_(std::move(message)), inViewController_(std::move(inViewController)) {}

std::shared_ptr<AlertController> AlertController::initWithTitleMessageViewController(
    std::optional<std::string> title, std::optional<std::string> message,
    std::weak_ptr<platform::ViewController> inViewController) {
  return std::make_shared<AlertController>(std::move(title), std::move(message), std::move(inViewController));
}

void AlertController::addButtonType(std::shared_ptr<AlertChoice> choice, int32_t type) {
  if (!choice) return;
  switch (type) {
    case AlertChoiceType_Other:
      buttons_.others.push_back(std::move(choice));
      break;
    case AlertChoiceType_Destructive:
      buttons_.destructive = std::move(choice);
      break;
    case AlertChoiceType_Cancel:
      buttons_.cancel = std::move(choice);
      break;
    default:
      break;
  }
}

std::shared_ptr<platform::AlertController> AlertController::show() { return showIOS8ViewWithType(1); }

std::shared_ptr<platform::AlertController> AlertController::showInView(platform::View*) {
  return showIOS8ViewWithType(2);
}

std::shared_ptr<platform::AlertController> AlertController::showIOS8ViewWithType(int type) {
  // The screen is held weakly, so the prompt does not keep it alive; the lock keeps it for the
  // length of this call.
  auto presenter = inViewController_.lock();
  if (!presenter) return nullptr;
  auto alert = std::make_shared<TCColoredAlertController>(
      title_, message_, type == 2 ? platform::AlertControllerStyle::ActionSheet : platform::AlertControllerStyle::Alert);
  auto add = [&](const std::shared_ptr<AlertChoice>& choice, platform::AlertActionStyle style) {
    // The cancel and destructive slots are null until a choice of that kind is filed.
    if (!choice) return;
    // The action holds the choice, so the choice lives as long as the alert shows.
    alert->addAction(platform::AlertAction::make(choice->label(), style, [choice](platform::AlertAction&) {
      // The action is looked up at the tap, so one set on the choice after showing still runs,
      // while the label and colour are fixed when the alert is built. An empty action does
      // nothing.
      if (choice->action()) choice->action()();
    }));
    // Choices with the same label end up in one colour: a red "OK" for cancel and a blue "OK"
    // among the others are both painted blue.
    if (choice->labelColor()) alert->setTitleColorForAction(choice->label(), *choice->labelColor());
  };
  add(buttons_.cancel, platform::AlertActionStyle::Cancel);
  add(buttons_.destructive, platform::AlertActionStyle::Destructive);
  for (const auto& other : buttons_.others) add(other, platform::AlertActionStyle::Default);
  if (!presenter->presentViewController(alert, true)) return nullptr;
  return alert;
}

void AlertController::hidden() {
  if (auto presenter = inViewController_.lock()) {
    if (presenter->presentedViewController()) presenter->dismissViewController(true);
  }
  // With the screen forgotten, a later show returns null, so this object cannot present again.
  inViewController_.reset();
}
