#pragma once

#include <memory>
#include <string>

#include "app/box/conference/TBConfInfoCell.h"

// The conference information's title row: the conference title in one line. Main thread only.
class ConfTitleCell : public TBConfInfoCell {
 public:
  ConfTitleCell(platform::TableViewCellStyle style, const std::string& reuseIdentifier);
  std::string kind() const override { return "ConfTitleCell"; }

  std::shared_ptr<platform::Label> confTitleLabel() const { return confTitleLabel_; }

 protected:
  void showInfo(const TBConfInfo& info) override;

 private:
  std::shared_ptr<platform::Label> confTitleLabel_;
};
