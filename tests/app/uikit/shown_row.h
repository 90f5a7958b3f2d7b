#pragma once

#include <memory>

#include "platform/ui/table_view.h"

// The row a table shows at `ip` once laid out (tables build their rows on layout); null
// when the row is not on screen.
template <class Cell>
std::shared_ptr<Cell> shownRow(platform::TableView& table, platform::IndexPath ip) {
  table.setNeedsLayout();
  table.layoutIfNeeded();
  return std::dynamic_pointer_cast<Cell>(table.cellForRowAtIndexPath(ip));
}
