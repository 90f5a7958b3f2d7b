/*
 * Holds one shared set of look defaults and copies it onto a given bar or switch. Changing the
 * defaults does not restyle controls already made; applyTo has to be called for each.
 */
#include "app/uikit/TCAppearance.h"

#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/switch_control.h"

TCAppearance& TCAppearance::shared() {
  static TCAppearance appearance;
  return appearance;
}

void TCAppearance::applyTo(platform::NavigationBar& bar) const {
  bar.setTintColor(navigationBar.tintColor);
  bar.setBarTintColor(navigationBar.barTintColor);
  bar.setTranslucent(navigationBar.translucent);
  bar.setTitleColor(navigationBar.titleColor);
  // The bar may have no title label, in which case the title font is not applied.
  if (auto title = bar.titleLabel()) {
    title->setTextColor(navigationBar.titleColor);
    title->setFont(navigationBar.titleFont);
  }
}

void TCAppearance::applyTo(platform::Switch& control) const {
  control.setOnTintColor(switchControl.onTintColor);
}
