#pragma once

#include <string>

#include "app/baselib/ResizingTableViewCell.h"

// The base of the application's self-sizing cells: transparent, so the table's background
// shows through, and controls inside react to a touch at once. Subclasses construct this
// base first. Main thread only.
class TCTableViewCell : public ResizingTableViewCell {
 public:
  explicit TCTableViewCell(platform::TableViewCellStyle style = platform::TableViewCellStyle::Default,
                           std::string reuseIdentifier = {});
  std::string kind() const override { return "TCTableViewCell"; }
};
