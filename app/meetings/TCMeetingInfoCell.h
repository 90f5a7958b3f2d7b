#pragma once

#include <memory>
#include <string>

#include "app/uikit/TCAction.h"
#include "app/uikit/TCTableViewCell.h"

namespace platform {
class ConstraintMaker;
class ImageView;
class Label;
}  // namespace platform

// The one-line row of the meeting information and passcode screens: a hidden icon and the
// row's text; the title row (cell id 0) in 18 pt black. Main thread only.
class TCMeetingInfoCell : public TCTableViewCell {
 public:
  explicit TCMeetingInfoCell(std::string reuseIdentifier = {});
  std::string kind() const override { return "TCMeetingInfoCell"; }

  void setupCellWithData(const MenuItem& item);
  bool canBecomeFirstResponder() const override { return true; }

  std::shared_ptr<platform::ImageView> imgViewAvatar() const { return imgViewAvatar_; }
  std::shared_ptr<platform::Label> labelName() const { return labelName_; }

 private:
  void setupView();
  void setupConstraint();
  void labelConstraints(platform::ConstraintMaker& m);
  void styleLabel(bool title);

  std::shared_ptr<platform::ImageView> imgViewAvatar_;
  std::shared_ptr<platform::Label> labelName_;
};
