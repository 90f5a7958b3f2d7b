#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/invite/TCInviteSettings.h"
#include "app/meetings/TCArrangeView.h"
#include "app/uikit/TCBaseView.h"

#include "app/uikit/UIButtonEnlargeEdge.h"

// The QQ / WeChat / mail panel of the invite chooser: the scheduling form without invitee
// row and a send button titled for the channel. Sending creates the meeting with the user
// as the only invitee and then shares the invitation through the channel; a share that
// cannot be made is shown on the panel (the meeting stays created).
// Make it with BaseView::make<TCWXQQMailInvite>(frame). Main thread only.
class TCWXQQMailInvite : public TCBaseView, public TCArrangeViewDelegate {
 public:
  enum InviteType : std::int64_t { kQQ = 2, kWeChat = 3, kMail = 4 };

  std::string kind() const override { return "TCWXQQMailInvite"; }
  void initViews() override;

  std::shared_ptr<platform::View> viewForFooter() override;
  void actionMeetingInvite();
  // Stores the channel and retitles the button for 2, 3 and 4; other values change nothing
  // but the stored type.
  void setInviteType(std::int64_t type);
  std::int64_t inviteType() const { return inviteType_; }
  void setInviteBtnStatus(bool enabled);
  void startShareTimeStrPcode2(const std::string& confId, const std::string& time, const std::string& pcode2);

  const std::shared_ptr<TCArrangeView>& arrangeView() const { return arrangeView_; }
  const std::shared_ptr<UIButtonEnlargeEdge>& btnMeetingInvite() const { return btnMeetingInvite_; }

 private:
  std::shared_ptr<TCArrangeView> arrangeView_;
  std::int64_t inviteType_ = 0;
  std::shared_ptr<UIButtonEnlargeEdge> btnMeetingInvite_;
};

// The phone panel: an empty green area.
class TCMutiCallInvite : public TCBaseView {
 public:
  std::string kind() const override { return "TCMutiCallInvite"; }
  void initViews() override;
};
