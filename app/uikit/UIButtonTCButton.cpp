/*
 * Builds and restyles buttons from the theme store, and runs the count badge. The main-look makers
 * share one styling helper, while the badge is made once and then updated through showBadgeValue,
 * which asks badgeText what to show. Theme colours are read at the moment of the call and stored
 * in the button, so a button already made keeps its old colours after a theme change until it is
 * styled again.
 */
#include "app/uikit/UIButtonTCButton.h"

#include <algorithm>
#include <cstdlib>

#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/UIImageTcextension.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_layout.h"

using platform::ControlState::Disabled;
using platform::ControlState::Highlighted;
using platform::ControlState::Normal;

namespace UIButtonTCButton {
namespace {

void applyMainLook(platform::Button& b, const std::string& title) {
  auto& theme = TCThemeHelper::sharedGTThemeHelper();
  b.setTitleForState(title, Normal);
  b.setTitleForState(title, Highlighted);
  b.setTitleColorForState(platform::Color::whiteColor(), Normal);
  b.setTitleColorForState(theme.getBtnHighLightedTextColor(), Highlighted);
  b.titleLabel()->setFont(platform::Font::systemFontOfSize(18));
  b.setBackgroundColor(theme.getAppMainColor());
  // The background colour is set without a state, so the pressed colour has to come as an image
  // for Highlighted, which covers the plain colour.
  b.setBackgroundImageForState(imageWithColor(theme.getBtnHighLighted()), Highlighted);
  // Keeps the background image inside the rounded corners when the caller sets a corner radius.
  b.setClipsToBounds(true);
}

std::shared_ptr<const platform::Image> badgeImage() {
  return UIImageTCAddition::streImage(TCResourceImage::imageNamed("Service_Detail_List_Cell_Point"));
}

}  // namespace

std::shared_ptr<const platform::Image> imageWithColor(const platform::Color& color) {
  return std::make_shared<platform::Image>(UIImageCommon::imageWithColor(color));
}

std::shared_ptr<UIButtonEnlargeEdge> tcButtonWithStr(const std::string& title) {
  auto b = UIButtonEnlargeEdge::buttonWithType();
  applyMainLook(*b, title);
  return b;
}

std::shared_ptr<UIButtonEnlargeEdge> tcButtonWithStrIcon(const std::string& title,
                                                         std::shared_ptr<const platform::Image> icon) {
  auto b = UIButtonEnlargeEdge::buttonWithType();
  b->layer().cornerRadius = 20;
  b->setBackgroundColor(TCThemeHelper::sharedGTThemeHelper().getAppMainColor());
  b->setImageForState(std::move(icon), Normal);
  applyMainLook(*b, title);
  b->setImageEdgeInsets({0, 0, 0, 10});
  b->setTitleEdgeInsets({0, 5, 0, 0});
  // Sizing comes last because the fit depends on the title, font, icon and insets set above.
  b->sizeToFit();
  return b;
}

// Both branches write the same background and Normal title colour, so each call fully replaces the
// look of the one before and a button can be switched back and forth.
void setIBtnEnableStatus(platform::Button& button, bool enabled) {
  auto& theme = TCThemeHelper::sharedGTThemeHelper();
  if (enabled) {
    button.setBackgroundColor(theme.getAppMainColor());
    button.setTitleColorForState(theme.getBtnEnabledTextColor(), Normal);
  } else {
    button.setBackgroundColor(theme.getBtnDisabledColor());
    button.setTitleColorForState(theme.getBtnDisabledTextColor(), Normal);
  }
  button.setEnabled(enabled);
}

void setTitleIcon(platform::Button& button, const std::string& title, std::shared_ptr<const platform::Image> icon) {
  button.setTitleForState(title, Normal);
  // A main-look button holds its own Highlighted title, so without this line it would show the old
  // text while pressed.
  button.setTitleForState(title, Highlighted);
  button.setImageForState(std::move(icon), Normal);
}

std::shared_ptr<UIButtonEnlargeEdge> badgeValueBtn() {
  auto b = UIButtonEnlargeEdge::buttonWithType();
  b->setBackgroundImageForState(badgeImage(), Disabled);
  b->setTitleColorForState(platform::Color::whiteColor(), Normal);
  b->setAlpha(1);
  b->titleLabel()->setFont(platform::Font::systemFontOfSize(kBadgeFontSize));
  // Being disabled is what selects the Disabled background image set above.
  b->setEnabled(false);
  b->setFrame(platform::Rect(0, 0, kBadgeSide, kBadgeSide));
  // A round badge; the platform has no layer depth, so callers add it last to stay on top.
  b->layer().cornerRadius = b->frame().width();
  return b;
}

std::optional<std::string> badgeText(const std::optional<std::string>& value) {
  if (!value || value->empty() || *value == "0") return std::nullopt;
  // The integer value of the text, as far as it reads as one (0 when it does not).
  const long long count = std::strtoll(value->c_str(), nullptr, 10);
  // Only the comparison uses the number; the text itself is returned unchanged. "99" stays "99"
  // and "100" becomes "99+", while "abc" counts as 0 and is shown as it is. A number too large for
  // long long is clamped by strtoll and so also gives "99+".
  return count > kBadgeCap ? std::string("99+") : *value;
}

void showBadgeValue(platform::Button& badge, const std::optional<std::string>& value) {
  const auto shown = badgeText(value);
  if (!shown) {
    // Hiding only clears the opacity; the old title and frame stay until the next shown value
    // replaces them.
    badge.setAlpha(0);
    return;
  }
  const platform::Size nine = platform::measureText("9", platform::Font::systemFontOfSize(kBadgeFontSize), 64, 1);
  const double chars = static_cast<double>(platform::characterCount(*shown));
  const platform::Rect old = badge.frame();
  // The width allows one digit's width per character plus half a digit of padding, but never less
  // than the badge's side. If a "9" were 7 points wide, "5" would need 10.5 and get 20, and "99+"
  // would get 24.5. The origin is kept, so the badge grows to the right.
  badge.setFrame(platform::Rect(old.origin.x, old.origin.y, std::max((chars + 0.5) * nine.width, kBadgeSide),
                                std::max(nine.height, kBadgeSide)));
  badge.setBackgroundImageForState(badgeImage(), Disabled);
  badge.setContentVerticalAlignment(platform::ContentVerticalAlignment::Center);
  badge.setContentHorizontalAlignment(platform::ContentHorizontalAlignment::Center);
  // Undoes the hiding of an earlier empty or "0" value.
  badge.setAlpha(1);
  badge.setTitleForState(*shown, Normal);
  // The badge from badgeValueBtn stays disabled, so its text is set for that state as well as
  // Normal.
  badge.setTitleForState(*shown, Disabled);
}

}  // namespace UIButtonTCButton

namespace UIButtonImageWithLable {

void setImageWithTitle(platform::Button& button, std::shared_ptr<const platform::Image> image,
                       const std::string& title) {
  button.imageView()->setContentMode(platform::ContentMode::Center);
  button.setImageEdgeInsets({0, 0, 0, 0});
  button.setImageForState(std::move(image), Normal);
  auto label = button.titleLabel();
  label->setContentMode(platform::ContentMode::Center);
  label->setBackgroundColor(platform::Color::clear());
  label->setTextColor(platform::Color::black());
  button.setTitleEdgeInsets({0, 3, 0, 0});
  button.setTitleForState(title, Normal);
}

}  // namespace UIButtonImageWithLable
