#pragma once

#include <memory>
#include <string>

#include "app/box/conference/TBConfInfo.h"
#include "platform/ui/color.h"
#include "platform/ui/geometry.h"
#include "platform/ui/table_view.h"
#include "platform/ui/table_view_cell.h"

namespace platform {
class Label;
}  // namespace platform

// What the two rows of the conference details share: a white row that keeps the record it
// was last given (an empty one until then) and shows its texts in left-aligned labels that
// start W x 30 / 750 from the left. Main thread only.
class TBConfInfoCell : public platform::TableViewCell {
 public:
  TBConfInfoCell(platform::TableViewCellStyle style, const std::string& reuseIdentifier);

  // Keeps the record and, when there is one, copies its texts into the labels; the index
  // path is not used.
  void refreshInfoCell(const std::shared_ptr<TBConfInfo>& info, platform::IndexPath indexPath);
  const std::shared_ptr<TBConfInfo>& confInfo() const { return confInfo_; }

  // The plain header of the conference information's tables: the deep background across
  // the screen, `height` high; none for no height.
  static std::shared_ptr<platform::View> sectionHeader(double height);

 protected:
  // A label across the row from the left margin, at `y`, `height` high.
  std::shared_ptr<platform::Label> addInfoLabel(double y, double height, double fontSize, platform::Color color);
  virtual void showInfo(const TBConfInfo& info) = 0;

 private:
  std::shared_ptr<TBConfInfo> confInfo_ = std::make_shared<TBConfInfo>();
};
