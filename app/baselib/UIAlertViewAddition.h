#pragma once

#include <memory>
#include <string>

namespace platform {
class AlertView;
class Label;
class NavigationController;
class ViewController;
}  // namespace platform

namespace UIAlertViewAddition {
// A plain alert with the one button "确定" and no delegate; null when no screen shows.
std::shared_ptr<platform::AlertView> showAlertViewWithTitleMessage(const std::string& title, const std::string& message);
}  // namespace UIAlertViewAddition

namespace UILabelAgileCreate {
// White 13-point text on clear, any number of lines, sized to fit.
std::shared_ptr<platform::Label> labelWithContent(const std::string& text);
// The same in black at 14 points.
std::shared_ptr<platform::Label> labelWithString(const std::string& text);
// Pads the text with "\n " lines so that it sits at the top of the label.
void alignTop(platform::Label& label);
}  // namespace UILabelAgileCreate

namespace UINavigationControllerRetro {
// A 0.25 s push transition on the navigation view (from the right to push, from the left
// to pop) instead of the platform's own animation.
void pushViewControllerRetro(platform::NavigationController& nav, const std::shared_ptr<platform::ViewController>& vc);
void popViewControllerRetro(platform::NavigationController& nav);
}  // namespace UINavigationControllerRetro
