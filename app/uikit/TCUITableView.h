#pragma once

#include <string>

#include "platform/ui/table_view.h"

// The table of the form-like screens: a touch on a button, switch or field inside a row
// acts at once, and a drag that starts on one still scrolls the table. Single-line
// separators on a clear background. Main thread only.
class TCUITableView : public platform::TableView {
 public:
  explicit TCUITableView(const platform::Rect& frame = {},
                         platform::TableViewStyle style = platform::TableViewStyle::Plain);
  std::string kind() const override { return "TCUITableView"; }
  bool touchesShouldCancelInContentView(const platform::View* view) const override;
};
