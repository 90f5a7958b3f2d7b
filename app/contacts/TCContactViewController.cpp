#include "app/contacts/TCContactViewController.h"

#include "app/uikit/TCThemeHelper.h"

void TCContactViewController::prepareDataSource() {
  if (!contact_) return;
  const auto& c = *contact_;
  // Given name then family name, nothing between.
  if (c.firstName() || c.lastName()) addField("姓名", c.firstName().value_or("") + c.lastName().value_or(""));
  if (c.phones() && !c.phones()->empty()) addField("电话", c.phones()->front() + " ");
  if (c.emails() && !c.emails()->empty()) addField("邮箱", c.emails()->front() + " ");
  if (c.company()) addField("公司", *c.company());
}

platform::Color TCContactViewController::callButtonHighlightedTitleColor() const {
  return TCThemeHelper::sharedGTThemeHelper().getBlackGray();
}
