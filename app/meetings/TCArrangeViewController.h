#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/meetings/MeetingContact.h"
#include "app/meetings/TCArrangeView.h"
#include "app/uikit/TCBaseViewController.h"

namespace platform {
class Button;
class ProgressHUD;
}  // namespace platform

// The send button of the arrange and edit screens: the theme's main colour with a white
// title when enabled, grey-blue with the theme's black-grey title when not.
namespace TCInviteButton {
void setInviteBtnStatus(platform::Button& button, bool enabled);
}

// The arrange-a-meeting page that the schedule's "+" opens: the scheduling form and
// "发送会议邀请" below it, enabled while the subject holds text. The form's invitee row opens
// the contact picker on the invitees chosen so far: what is ticked there stays chosen when
// the picker is left by Back, while the count shown changes only when the picker commits.
// The button creates the meeting with those invitees (none: the alert "请输入参会人信息"),
// tells its opener through the arranged callback, then the page leaves its stack.
// Main thread only.
class TCArrangeViewController : public TCBaseViewController {
 public:
  std::string className() const override { return "TCArrangeViewController"; }
  void viewDidLoad() override;
  void initViews() override;
  void setUpContraint() override;
  void setInviteBtnStatus(bool enabled);
  void actionMeetingInvite();
  // Opens the contact picker for the invitees.
  void actionChooseMembers();
  // Runs once the service has created the meeting (not when the page is left without it),
  // so that the opener can show the new meeting.
  void setArrangedBlock(std::function<void()> block) { arrangedBlock_ = std::move(block); }

  std::shared_ptr<TCArrangeView> arrangeView() const { return arrangeView_; }
  std::shared_ptr<platform::Button> btnMeetingInvite() const { return btnMeetingInvite_; }
  const std::vector<MeetingContact>& selectedContacts() const { return selectedContacts_; }
  std::shared_ptr<platform::ProgressHUD> hud() const { return hud_; }

 private:
  std::shared_ptr<TCArrangeView> arrangeView_;
  std::shared_ptr<platform::Button> btnMeetingInvite_;
  std::vector<MeetingContact> selectedContacts_;
  std::shared_ptr<platform::ProgressHUD> hud_;
  std::function<void()> arrangedBlock_;
};
