#pragma once

#include <memory>
#include <string>

#include "app/box/conference/TBConfInfoCell.h"

// The conference information's details row: host, time, host passcode and attendee
// passcode, four lines stacked without gaps. Main thread only.
class ConfInfoCell : public TBConfInfoCell {
 public:
  ConfInfoCell(platform::TableViewCellStyle style, const std::string& reuseIdentifier);
  std::string kind() const override { return "ConfInfoCell"; }

  std::shared_ptr<platform::Label> confHostLabel() const { return confHostLabel_; }
  std::shared_ptr<platform::Label> confTimeLabel() const { return confTimeLabel_; }
  std::shared_ptr<platform::Label> hostPassCodeLabel() const { return hostPassCodeLabel_; }
  std::shared_ptr<platform::Label> menberPassCodeLabel() const { return menberPassCodeLabel_; }

 protected:
  void showInfo(const TBConfInfo& info) override;

 private:
  std::shared_ptr<platform::Label> confHostLabel_;
  std::shared_ptr<platform::Label> confTimeLabel_;
  std::shared_ptr<platform::Label> hostPassCodeLabel_;
  std::shared_ptr<platform::Label> menberPassCodeLabel_;
};
