/*
 * Small helpers around platform alerts, labels and navigation. The two label factories share make
 * and differ in colour and size, while alignTop works on a label that already has a size and a
 * line limit. The navigation pair records a transition and then changes the stack without the
 * platform's animation.
 */
#include "app/baselib/UIAlertViewAddition.h"

#include <cmath>

#include "platform/ui/alert_controller.h"
#include "platform/ui/animation.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"

namespace UIAlertViewAddition {

std::shared_ptr<platform::AlertView> showAlertViewWithTitleMessage(const std::string& title,
                                                                   const std::string& message) {
  auto alert = std::make_shared<platform::AlertView>(title, message, std::weak_ptr<platform::AlertViewDelegate>(),
                                                     std::string("确定"), std::vector<std::string>{});
  return alert->show() ? alert : nullptr;
}

}  // namespace UIAlertViewAddition

namespace UILabelAgileCreate {

namespace {
std::shared_ptr<platform::Label> make(const std::string& text, platform::Color color, double size) {
  auto l = std::make_shared<platform::Label>();
  l->setText(text);
  l->setTextColor(color);
  l->setFont(platform::Font::fontWithNameSize("Helvetica", size));
  l->setBackgroundColor(platform::Color::clear());
  // Zero lifts the line limit. alignTop returns at once for such a label, so set a positive line
  // count before using it there.
  l->setNumberOfLines(0);
  l->layer().shadowColor = platform::Color::whiteColor();
  // Must follow the text, font and line count, as the fitted size depends on them.
  l->sizeToFit();
  return l;
}
}  // namespace

std::shared_ptr<platform::Label> labelWithContent(const std::string& text) {
  return make(text, platform::Color::whiteColor(), 13);
}

std::shared_ptr<platform::Label> labelWithString(const std::string& text) {
  return make(text, platform::Color::black(), 14);
}

// Fills the unused lines of the label's line limit with blank ones. With a line height of 20, a
// limit of 3 and text that takes one line, the box is 60 and the fitted height 20, so two lines
// are appended. The label's text itself changes, so reading it back gives the padding too.
void alignTop(platform::Label& label) {
  const double lineHeight = label.font().lineHeight();
  const int lines = label.numberOfLines();
  if (lineHeight <= 0 || lines <= 0) return;
  const double boxHeight = lineHeight * lines;
  // Capping at the box height keeps the missing count from going negative when the text needs more
  // room.
  const double fitted = std::min(boxHeight, label.sizeThatFits({label.bounds().size.width, boxHeight}).height);
  const int missing = static_cast<int>((boxHeight - fitted) / lineHeight);
  std::string text = label.text();
  for (int i = 0; i < missing; ++i) text += "\n ";
  if (missing > 0) label.setText(text);
}

}  // namespace UILabelAgileCreate

namespace UINavigationControllerRetro {

void pushViewControllerRetro(platform::NavigationController& nav, const std::shared_ptr<platform::ViewController>& vc) {
  platform::AnimationLog::shared().record("layer push fromRight easeInEaseOut", 0.25);
  // Passing false keeps the platform's own push animation from running beside the recorded one;
  // the pop below does the same.
  nav.pushViewController(vc, false);
}

void popViewControllerRetro(platform::NavigationController& nav) {
  platform::AnimationLog::shared().record("layer push fromLeft easeInEaseOut", 0.25);
  nav.popViewController(false);
}

}  // namespace UINavigationControllerRetro
