#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/meetings/MeetingContact.h"
#include "app/meetings/TCArrangeView.h"
#include "app/meetings/TCMeetingInfo.h"
#include "app/uikit/TCBaseViewController.h"

namespace platform {
class Button;
class ProgressHUD;
}  // namespace platform

// Edits a scheduled meeting: the form filled from the record, the invitees from the contact
// picker (seeded with the meeting's stored invitees each time), and "发送会议更新", which
// sends the update through the invitation side. Main thread only.
class TCEditInviteMeetingViewController : public TCBaseViewController, public TCArrangeViewDelegate {
 public:
  std::string className() const override { return "TCEditInviteMeetingViewController"; }

  void setMeetingInfo(TCMeetingInfo info) { meetingInfo_ = std::move(info); }
  const TCMeetingInfo& meetingInfo() const { return meetingInfo_; }
  void setIsRestart(bool restart) { isRestart_ = restart; }
  bool isRestart() const { return isRestart_; }

  void viewDidLoad() override;
  void initViews() override;
  void initService() override;
  void setUpContraint() override;
  std::shared_ptr<platform::View> viewForFooter() override;

  void setInviteBtnStatus(bool enabled);
  void actionMeetingInvite();
  // Opens the contact picker seeded with the meeting's stored invitees.
  void openContactPicker();

  std::shared_ptr<TCArrangeView> arrangeView() const { return arrangeView_; }
  std::shared_ptr<platform::Button> btnMeetingInvite() const { return btnMeetingInvite_; }
  const std::vector<MeetingContact>& selectedContacts() const { return selectedContacts_; }
  std::shared_ptr<platform::ProgressHUD> hud() const { return hud_; }

 private:
  void setupArrangeView();
  std::vector<MeetingContact> storedInvitees() const;

  TCMeetingInfo meetingInfo_;
  bool isRestart_ = false;
  std::shared_ptr<TCArrangeView> arrangeView_;
  std::vector<MeetingContact> selectedContacts_;
  std::shared_ptr<platform::Button> btnMeetingInvite_;
  std::shared_ptr<platform::ProgressHUD> hud_;
};
