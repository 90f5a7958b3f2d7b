#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/media/image.h"
#include "platform/ui/button.h"

namespace platform {
class BarButtonItem;
}  // namespace platform

// The class library's button factories: plain custom-drawn buttons whose action fires on
// touch-up inside.
namespace UIButtonAddition {
using Action = platform::Control::Action;

// Normal image, pressed image for the highlighted state; sized to fit the image.
std::shared_ptr<platform::Button> buttonWithNImagePImageDelegateSelector(std::shared_ptr<const platform::Image> normal,
                                                                         std::shared_ptr<const platform::Image> pressed,
                                                                         Action action);
// A stretchable background, a white bold 13-point title, the given size at the origin.
std::shared_ptr<platform::Button> buttonWithNormalImageAndTitleWidthHeightTargetSelector(
    std::shared_ptr<const platform::Image> background, const std::string& title, double width, double height,
    Action action);
// Bold 15-point title on gray, corner radius 5; 9.27 points wider than its title and 24.27 high.
std::shared_ptr<platform::Button> buttonWithStr(const std::string& title);
std::shared_ptr<platform::Button> buttonReverseColorWithStr(const std::string& title);
std::shared_ptr<platform::Button> buttonLoginWithStr(const std::string& title);
// A white bold 15-point title button as a bar item's custom view.
std::shared_ptr<platform::BarButtonItem> barButtonItemWithTitleTargetAction(const std::string& title, Action action);

constexpr double kStrExtraWidth = 9.27;
constexpr double kStrHeight = 24.27;
}  // namespace UIButtonAddition
