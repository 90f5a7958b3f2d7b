#include "app/contacts/TCContactViewController.h"

#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/text_transform.h"

void TCContactViewController::prepareDataSource() {
  if (!contact_) return;
  const auto& c = *contact_;
  // Given name then family name, nothing between; a name in a Chinese, Japanese or Korean
  // script puts the family name first, as it is written.
  if (c.firstName() || c.lastName()) {
    const std::string first = c.firstName().value_or(""), last = c.lastName().value_or("");
    const bool eastern = platform::TextTransform::hasEastAsianScript(first + last);
    addField("姓名", eastern ? last + first : first + last);
  }
  if (c.phones() && !c.phones()->empty()) addField("电话", c.phones()->front() + " ");
  if (c.emails() && !c.emails()->empty()) addField("邮箱", c.emails()->front() + " ");
  if (c.company()) addField("公司", *c.company());
}

platform::Color TCContactViewController::callButtonHighlightedTitleColor() const {
  return TCThemeHelper::sharedGTThemeHelper().getBlackGray();
}
