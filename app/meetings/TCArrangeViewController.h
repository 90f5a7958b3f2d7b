#pragma once

#include <memory>
#include <string>

#include "app/meetings/TCArrangeView.h"
#include "app/uikit/TCBaseViewController.h"

namespace platform {
class Button;
}

// The send button of the arrange and edit screens: the theme's main colour with a white
// title when enabled, grey-blue with the theme's black-grey title when not.
namespace TCInviteButton {
void setInviteBtnStatus(platform::Button& button, bool enabled);
}

// The arrange-a-meeting page: the scheduling form and "发送会议邀请" below it, enabled while
// the subject holds text. Nothing is bound to the button yet. Main thread only.
class TCArrangeViewController : public TCBaseViewController {
 public:
  std::string className() const override { return "TCArrangeViewController"; }
  void viewDidLoad() override;
  void initViews() override;
  void setUpContraint() override;
  void setInviteBtnStatus(bool enabled);
  void actionMeetingInvite() {}

  std::shared_ptr<TCArrangeView> arrangeView() const { return arrangeView_; }
  std::shared_ptr<platform::Button> btnMeetingInvite() const { return btnMeetingInvite_; }

 private:
  std::shared_ptr<TCArrangeView> arrangeView_;
  std::shared_ptr<platform::Button> btnMeetingInvite_;
};
