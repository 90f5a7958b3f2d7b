/*
 * Runs the page where a meeting is arranged: it lays out a form above a send button, keeps the
 * invitee list and submits the request. initViews creates both views and wires their callbacks
 * before setUpContraint ties them together. Form text switches the button on and off, the invitee
 * row opens the contact picker, and a tap on the button checks the list and sends.
 * selectedContacts_ links these steps: both picker callbacks write it, and it seeds the next
 * picker and fills the request. The callbacks hold the screen weakly, since the screen owns the
 * views that store them.
 */
#include "app/meetings/TCArrangeViewController.h"

#include "app/meetings/MeetingProgress.h"
#include "app/meetings/TCMeetingInvitation.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/UIButtonTCButton.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/button.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/navigation_controller.h"

namespace TCInviteButton {

// Changes the colours and the enabled flag in one place, so the button's look cannot disagree with
// whether it takes taps. Theme colours are read on each call, so a button already drawn keeps its
// old ones until the next call.
void setInviteBtnStatus(platform::Button& button, bool enabled) {
  auto& theme = TCThemeHelper::sharedGTThemeHelper();
  if (enabled) {
    button.setBackgroundColor(theme.getAppMainColor());
    button.setTitleColorForState(platform::Color::whiteColor(), platform::ControlState::Normal);
  } else {
    button.setBackgroundColor(platform::Color::rgb(207, 215, 227));
    button.setTitleColorForState(theme.getBlackGray(), platform::ControlState::Normal);
  }
  button.setEnabled(enabled);
}

}  // namespace TCInviteButton

namespace {
// Gives null once the screen is gone, which callers must test. The cast is unchecked, so the weak
// pointer has to come from a TCArrangeViewController.
std::shared_ptr<TCArrangeViewController> lockArrangeScreen(const std::weak_ptr<platform::ViewController>& weak) {
  return std::static_pointer_cast<TCArrangeViewController>(weak.lock());
}
}  // namespace

void TCArrangeViewController::viewDidLoad() {
  TCBaseViewController::viewDidLoad();
  setTitle(platform::localized("安排会议"));
}

void TCArrangeViewController::initViews() {
  TCBaseViewController::initViews();
  arrangeView_ = BaseView::make<TCArrangeView>();
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  // Only emptiness is tested here, so a text of one space enables the button.
  arrangeView_->setThemeChangeBlock([weak](const std::string& text) {
    if (auto me = lockArrangeScreen(weak)) me->setInviteBtnStatus(!text.empty());
  });
  arrangeView_->setDidTapMenmberChose([weak] {
    if (auto me = lockArrangeScreen(weak)) me->actionChooseMembers();
  });
  view()->addSubview(arrangeView_);
  btnMeetingInvite_ = UIButtonTCButton::tcButtonWithStr(platform::localized("发送会议邀请"));
  btnMeetingInvite_->addTargetActionForControlEvents(
      [weak](platform::Control&) {
        if (auto me = lockArrangeScreen(weak)) me->actionMeetingInvite();
      },
      platform::ControlEvent::TouchUpInside);
  // Starts disabled because no text has been reported yet. It has to follow the button's creation,
  // as the helper dereferences btnMeetingInvite_.
  setInviteBtnStatus(false);
  view()->addSubview(btnMeetingInvite_);
  setUpContraint();
}

void TCArrangeViewController::setUpContraint() {
  auto root = view();
  platform::makeConstraints(arrangeView_, [&](platform::ConstraintMaker& m) { m.left().right().top().equalTo(root); });
  platform::makeConstraints(btnMeetingInvite_, [&](platform::ConstraintMaker& m) {
    // The form gets its height from this line: the button is 44 high and ends 30 above the root's
    // bottom, so the form ends 74 above it, at 593 on a root 667 high.
    m.top().equalTo(platform::ViewAttribute{arrangeView_, platform::LayoutAttribute::Bottom});
    m.centerX().equalTo(root);
    m.width().equalTo(root).multipliedBy(0.9);
    m.height().equalTo(44);
    m.bottom().equalTo(root).offset(-30);
  });
}

void TCArrangeViewController::setInviteBtnStatus(bool enabled) {
  TCInviteButton::setInviteBtnStatus(*btnMeetingInvite_, enabled);
}

void TCArrangeViewController::actionChooseMembers() {
  auto* navigation = navigationController();
  // Without a navigation controller there is nothing to push onto, so no picker is built.
  if (!navigation) return;
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  auto picker = TCMeetingInvitation::contactPicker(
      selectedContacts_,
      [weak](const std::vector<MeetingContact>& chosen) {
        auto me = lockArrangeScreen(weak);
        if (!me) return;
        me->arrangeView_->setChosedCount(static_cast<std::int64_t>(chosen.size()));
        me->selectedContacts_ = chosen;
      },
      [weak](const std::vector<MeetingContact>& ticked) {
        // Stores the ticks but leaves the count alone. After a commit of two, ticking a third and
        // going back leaves three contacts here while the row still shows 2.
        if (auto me = lockArrangeScreen(weak)) me->selectedContacts_ = ticked;
      });
  navigation->pushViewController(picker, true);
}

void TCArrangeViewController::actionMeetingInvite() {
  // Tests the stored contacts rather than the count in the form, as the two can differ.
  if (selectedContacts_.empty()) {
    auto alert = platform::AlertController::make(platform::localized("提示"), platform::localized("请输入参会人信息"));
    alert->addAction(platform::AlertAction::make(platform::localized("确定"), platform::AlertActionStyle::Default));
    presentViewController(alert, true);
    return;
  }
  auto request = TCMeetingInvitation::requestFromForm(*arrangeView_);
  // Set after the form has been read, so this list replaces whatever invitees the request held.
  request.inviteeList = selectedContacts_;
  // The arranged callback is handed over here, so an opener has to set it before the button is
  // tapped.
  hud_ = MeetingProgress::sendArrange(*this, request, "right", platform::localized("会议安排成功"),
                                      MeetingProgress::Leave::OneScreen, arrangedBlock_);
}
