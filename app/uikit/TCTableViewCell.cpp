/*
 * Adjusts the views that the base constructor has already built.
 */
#include "app/uikit/TCTableViewCell.h"

#include "platform/ui/scroll_view.h"

TCTableViewCell::TCTableViewCell(platform::TableViewCellStyle style, std::string reuseIdentifier)
    : ResizingTableViewCell(style, std::move(reuseIdentifier)) {
  // Only the first scroll view among the direct subviews is changed; a cell without one stays as
  // it is.
  for (const auto& sub : subviews()) {
    if (auto* scroll = dynamic_cast<platform::ScrollView*>(sub.get())) {
      scroll->setDelaysContentTouches(false);
      break;
    }
  }
  if (auto background = backgroundView()) background->setBackgroundColor(platform::Color::clear());
  contentView()->setBackgroundColor(platform::Color::clear());
}
