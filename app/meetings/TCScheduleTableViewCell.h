#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/meetings/TCMeetingInfo.h"
#include "app/uikit/TCTableViewCell.h"

namespace platform {
class Button;
class Label;
}  // namespace platform

// One scheduled meeting on the schedule list's timeline: start and end "HH:mm" left of the
// line (x 80) with its ring, title and user name right of it, and the round "入会" button.
// Self-sizing (at least 45 pt). Main thread only.
class TCScheduleTableViewCell : public TCTableViewCell {
 public:
  using TapedBlock = std::function<void(const TCMeetingInfo&)>;

  explicit TCScheduleTableViewCell(platform::TableViewCellStyle style = platform::TableViewCellStyle::Default,
                                   std::string reuseIdentifier = {});
  std::string kind() const override { return "TCScheduleTableViewCell"; }

  // Shows the record; every label is set anew, an unreadable time as the empty text.
  void setupCellWithData(const TCMeetingInfo& info);
  void actionEnterMeeting();

  const TCMeetingInfo& data() const { return data_; }
  void setData(TCMeetingInfo info) { data_ = std::move(info); }
  const TapedBlock& tapedBlock() const { return tapedBlock_; }
  void setTapedBlock(TapedBlock block) { tapedBlock_ = std::move(block); }

  std::shared_ptr<platform::Label> labelStartTime() const { return labelStartTime_; }
  std::shared_ptr<platform::Label> labelEndTIme() const { return labelEndTIme_; }
  std::shared_ptr<platform::Label> labelTitle() const { return labelTitle_; }
  std::shared_ptr<platform::Label> labelDesc() const { return labelDesc_; }
  std::shared_ptr<platform::View> viewStatus() const { return viewStatus_; }
  std::shared_ptr<platform::View> viewCircle() const { return viewCircle_; }
  std::shared_ptr<platform::View> viewPotInCircle() const { return viewPotInCircle_; }
  std::shared_ptr<platform::Button> btnEnter() const { return btnEnter_; }

 private:
  void setupView();
  void setupConstraint();

  std::shared_ptr<platform::Label> labelStartTime_, labelEndTIme_, labelTitle_, labelDesc_;
  std::shared_ptr<platform::View> viewStatus_, viewCircle_, viewPotInCircle_;
  std::shared_ptr<platform::Button> btnEnter_;
  TCMeetingInfo data_;
  TapedBlock tapedBlock_;
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);  // gone with the cell
};
