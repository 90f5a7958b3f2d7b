#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/contacts/records/PersonCard.h"
#include "app/meetings/TCArrangeView.h"
#include "app/uikit/TCBaseView.h"

namespace platform {
class Button;
class ProgressHUD;
}  // namespace platform
#include "app/uikit/UIButtonEnlargeEdge.h"

// What both scheduling panels share: the scheduling form with the send button as its
// footer, the creation request and its progress overlay.
namespace TCInvitePanel {
// Where the overlay puts "会议安排成功": under "提交中" as its detail text, or in place
// of it as its label.
enum class SuccessText { Detail, Label };
// Creates the meeting from the form's values and `invitees` (action as given); the overlay
// shows "提交中", then on success `successImage` with "会议安排成功" for 1.0 s, and the
// navigation stack of the panel's screen is popped after 1.0 s; a failure hides the overlay
// and shows the failure on the panel. `created` gets the reply's result.
void arrange(TCBaseView& panel, const TCArrangeView& form, const PersonCardList& invitees, const std::string& action,
             const std::string& successImage, SuccessText successText,
             std::function<void(const nlohmann::json& result)> created);
}  // namespace TCInvitePanel

// The contacts panel of the invite chooser: the scheduling form with its invitee row, the
// invitees chosen on the contacts-and-invite screen, and "发送会议邀请", enabled while the
// subject holds text. The invitees follow every tick on that screen, also when it is left
// by Back; the count shown changes only when it commits.
// Make it with BaseView::make<TCContactInviteView>(frame). Main thread only.
class TCContactInviteView : public TCBaseView, public TCArrangeViewDelegate {
 public:
  std::string kind() const override { return "TCContactInviteView"; }
  void initViews() override;

  std::shared_ptr<platform::View> viewForFooter() override;
  void actionMeetingInvite();
  // Opens the contacts-and-invite screen for the invitees.
  void actionChooseMembers();

  const PersonCardList& selectedContacts() const { return selectedContacts_; }
  void setSelectedContacts(PersonCardList contacts) { selectedContacts_ = std::move(contacts); }
  const std::shared_ptr<TCArrangeView>& arrangeView() const { return arrangeView_; }
  const std::shared_ptr<UIButtonEnlargeEdge>& btnMeetingInvite() const { return btnMeetingInvite_; }

 private:
  std::shared_ptr<TCArrangeView> arrangeView_;
  PersonCardList selectedContacts_;
  std::shared_ptr<UIButtonEnlargeEdge> btnMeetingInvite_;
};
