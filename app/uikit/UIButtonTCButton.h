#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/uikit/UIButtonEnlargeEdge.h"
#include "platform/media/image.h"
#include "platform/ui/color.h"

// The themed buttons of the account-side forms and the count badge of tabs and menu rows.
// Colours come from the theme store when a button is made or its state is set.
namespace UIButtonTCButton {
constexpr double kBadgeSide = 20;
constexpr double kBadgeFontSize = 12;
constexpr int kBadgeCap = 99;

// White 18-point title on the theme's main colour; the highlight colour while pressed.
std::shared_ptr<UIButtonEnlargeEdge> tcButtonWithStr(const std::string& title);
// The same with an icon left of the title, rounded (radius 20) and sized to fit.
std::shared_ptr<UIButtonEnlargeEdge> tcButtonWithStrIcon(const std::string& title,
                                                         std::shared_ptr<const platform::Image> icon);
// Themed enabled or disabled look, then the enabled flag itself.
void setIBtnEnableStatus(platform::Button& button, bool enabled);
// The title for the normal and highlighted states, the icon for the normal state.
void setTitleIcon(platform::Button& button, const std::string& title, std::shared_ptr<const platform::Image> icon);
// A disabled 20 x 20 badge: it never takes touches and always shows its disabled look.
std::shared_ptr<UIButtonEnlargeEdge> badgeValueBtn();
// Hides the badge for nothing, "" or "0"; shows "99+" above 99; widens with the text.
void showBadgeValue(platform::Button& badge, const std::optional<std::string>& value);
// The text a badge shows for `value`; nothing when it hides.
std::optional<std::string> badgeText(const std::optional<std::string>& value);
// 1 x 1 point of the colour.
std::shared_ptr<const platform::Image> imageWithColor(const platform::Color& color);
}  // namespace UIButtonTCButton

namespace UIButtonImageWithLable {
// The image centred, the title 3 points after it in black.
void setImageWithTitle(platform::Button& button, std::shared_ptr<const platform::Image> image,
                       const std::string& title);
}  // namespace UIButtonImageWithLable
