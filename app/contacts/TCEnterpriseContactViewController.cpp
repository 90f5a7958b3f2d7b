/*
 * Builds the labelled rows of a directory person and picks the call button's highlighted title
 * colour.
 */
#include "app/contacts/TCEnterpriseContactViewController.h"

#include "app/uikit/TCThemeHelper.h"

void TCEnterpriseContactViewController::prepareDataSource() {
  if (!contact_) return;
  // The emptiness test runs before the suffix is added, so a lone space never becomes a row.
  auto add = [this](const char* label, const std::optional<std::string>& value, const char* suffix) {
    if (value && !value->empty()) addField(label, *value + suffix);
  };
  add("姓名", contact_->name(), "");
  add("电话", contact_->phone(), " ");
  add("邮箱", contact_->email(), " ");
  add("职位", contact_->position(), "");
  add("部门", contact_->organization(), "");
}

platform::Color TCEnterpriseContactViewController::callButtonHighlightedTitleColor() const {
  return TCThemeHelper::sharedGTThemeHelper().getFontColorBlack();
}
