#pragma once

#include <memory>
#include <string>

#include "app/uikit/TCTableViewCell.h"
#include "platform/foundation/property_list.h"

namespace platform {
class Button;
class Label;
}  // namespace platform

// One conference record: the round video icon, the name, and under it the time and the
// record type; the disclosure indicator at the right. Self-sizing. Main thread only.
class TCConfRecordTableViewCell : public TCTableViewCell {
 public:
  explicit TCConfRecordTableViewCell(platform::TableViewCellStyle style = platform::TableViewCellStyle::Default,
                                     std::string reuseIdentifier = {});
  std::string kind() const override { return "TCConfRecordTableViewCell"; }

  // Fills the labels from `sampleName`, `receiveTime` and `sampleBio`; what is missing or
  // not text leaves its label empty.
  void setupCellWithData(const platform::PlistValue& entry);

  std::shared_ptr<platform::Button> btnViewAvatar() const { return btnViewAvatar_; }
  std::shared_ptr<platform::Label> labelName() const { return labelName_; }
  std::shared_ptr<platform::Label> labelTime() const { return labelTime_; }
  std::shared_ptr<platform::Label> labelRecordType() const { return labelRecordType_; }

 private:
  void setupView();
  void setupConstraint();

  std::shared_ptr<platform::Button> btnViewAvatar_;
  std::shared_ptr<platform::Label> labelName_, labelTime_, labelRecordType_;
};
