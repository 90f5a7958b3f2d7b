#pragma once

#include <memory>
#include <string>

#include "platform/ui/table_view_cell.h"

// One recent number under the dial pad's number field. Main thread only.
class DailHistoryNumCell : public platform::TableViewCell {
 public:
  // Always the subtitle style, whatever is asked.
  explicit DailHistoryNumCell(const std::string& reuseIdentifier);
  std::string kind() const override { return "DailHistoryNumCell"; }

  void refreshInfoCell(const std::string& number);
  double getCellWidth() const { return frame().width(); }
  // The row height: main screen height x 110 / 1334.
  static double getCellHeight();

  std::shared_ptr<platform::Label> dailNumLabel() const { return dailNumLabel_; }

 private:
  std::shared_ptr<platform::Label> dailNumLabel_;
};
