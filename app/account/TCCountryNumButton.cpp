/*
 * Builds the calling-code button and keeps its code. countryNum_ is the value that counts:
 * setCountryNum stores it and copies it into the titles, and cCode derives the servers' form from
 * it.
 */
#include "app/account/TCCountryNumButton.h"

#include "app/uikit/TCThemeHelper.h"
#include "platform/ui/label.h"

std::shared_ptr<TCCountryNumButton> TCCountryNumButton::initWithNum(const std::string& code) {
  auto button = std::make_shared<TCCountryNumButton>();
  button->setFrame(platform::Rect(0, 0, 70, 44));
  button->setBackgroundColor(platform::Color::clear());
  button->setCountryNum(code);
  button->titleLabel()->setFont(platform::Font::systemFontOfSize(18));
  const auto& theme = TCThemeHelper::sharedGTThemeHelper();
  button->setTitleColorForState(theme.getFontColorBlack(), platform::ControlState::Normal);
  // The negative left inset pulls the title left of centre, away from the divider.
  button->setTitleEdgeInsets(platform::EdgeInsets{0, -32, 0, 0});
  // 1 x 54, vertically centred, its centre 20 points left of the right edge.
  button->divider_ = std::make_shared<platform::View>(platform::Rect(70 - 20 - 0.5, (44 - 54) / 2.0, 1, 54));
  // Worked out, the divider's x is 49.5 and its y is -5, so the line reaches 5 points beyond the
  // button's top and bottom.
  button->divider_->setBackgroundColor(theme.getCellLineColor());
  button->addSubview(button->divider_);
  return button;
}

void TCCountryNumButton::setCountryNum(const std::string& code) {
  countryNum_ = code;
  // Both states get the title, so a pressed button never shows an older code.
  setTitleForState(code, platform::ControlState::Normal);
  setTitleForState(code, platform::ControlState::Highlighted);
}

// Drops the first character whatever it is, so a code must start with "+": "+852" gives "852". The
// empty test is needed because substr(1) throws on an empty string.
std::string TCCountryNumButton::cCode() const { return countryNum_.empty() ? std::string() : countryNum_.substr(1); }
