#pragma once

#include <memory>
#include <string>

#include "app/uikit/TCTableViewCell.h"
#include "platform/foundation/property_list.h"

namespace platform {
class ImageView;
class Label;
}  // namespace platform

// A message row: avatar, sender name and receive time on the first line, the message
// wrapped under the name. Its height follows the message (10 + name + 2 + message + 12).
// Main thread only.
class TCMsgCell : public TCTableViewCell {
 public:
  explicit TCMsgCell(platform::TableViewCellStyle style = platform::TableViewCellStyle::Default,
                     std::string reuseIdentifier = {});
  std::string kind() const override { return "TCMsgCell"; }

  // Name, time and message from "sampleName", "receiveTime" and "sampleBio"; a key that is
  // missing or not a text leaves its label empty.
  void setupCellWithData(const platform::PlistValue& data);

  std::shared_ptr<platform::ImageView> imgViewAvatar() const { return imgViewAvatar_; }
  std::shared_ptr<platform::Label> labelName() const { return labelName_; }
  std::shared_ptr<platform::Label> labelTime() const { return labelTime_; }
  std::shared_ptr<platform::Label> labelMessage() const { return labelMessage_; }

 private:
  void setupView();
  void setupConstraint();

  std::shared_ptr<platform::ImageView> imgViewAvatar_;
  std::shared_ptr<platform::Label> labelName_;
  std::shared_ptr<platform::Label> labelTime_;
  std::shared_ptr<platform::Label> labelMessage_;
};
