/*
 * Lets the user change an existing meeting and send the update. The form view is created in
 * initViews and filled from meetingInfo_ in initService, so the meeting must be set before that
 * and the views must exist by then. Edits of the title switch the send button, and the contact
 * picker reports back into selectedContacts_. On sending, the form's values are combined with that
 * selection and the meeting's id into one request.
 */
#include "app/meetings/TCEditInviteMeetingViewController.h"

#include "app/infra/NSDateTCDateFormat.h"
#include "app/meetings/MeetingProgress.h"
#include "app/meetings/TCArrangeViewController.h"
#include "app/meetings/TCMeetingInvitation.h"
#include "app/uikit/UIButtonTCButton.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/button.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/navigation_controller.h"

namespace {
// Gives null once the screen is gone. The unchecked cast holds because each weak pointer passed in
// here is taken from an object of this very class.
std::shared_ptr<TCEditInviteMeetingViewController> lockEditScreen(const std::weak_ptr<platform::ViewController>& weak) {
  return std::static_pointer_cast<TCEditInviteMeetingViewController>(weak.lock());
}
}  // namespace

void TCEditInviteMeetingViewController::viewDidLoad() {
  TCBaseViewController::viewDidLoad();
  setTitle(platform::localized("编辑会议"));
}

void TCEditInviteMeetingViewController::initViews() {
  TCBaseViewController::initViews();
  setupArrangeView();
  setUpContraint();
}

void TCEditInviteMeetingViewController::setupArrangeView() {
  arrangeView_ = BaseView::make<TCArrangeView>();
  arrangeView_->setShowMemberSelect(true);
  auto self = std::static_pointer_cast<TCEditInviteMeetingViewController>(shared_from_this());
  // Shares ownership with self but points at its TCArrangeViewDelegate base.
  arrangeView_->setDelegate(std::shared_ptr<TCArrangeViewDelegate>(self, this));
  // The screen owns the form and the form keeps these blocks; capturing a strong pointer would
  // form a cycle and the screen would never be released.
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  arrangeView_->setThemeChangeBlock([weak](const std::string& text) {
    if (auto me = lockEditScreen(weak)) me->setInviteBtnStatus(!text.empty());
  });
  arrangeView_->setDidTapMenmberChose([weak] {
    if (auto me = lockEditScreen(weak)) me->openContactPicker();
  });
  view()->addSubview(arrangeView_);
}

void TCEditInviteMeetingViewController::setUpContraint() {
  auto root = view();
  platform::makeConstraints(arrangeView_, [&](platform::ConstraintMaker& m) { m.edges().equalTo(root); });
}

// Each call makes a new button and replaces the one in btnMeetingInvite_, which later status
// changes act on. It starts enabled, whatever the title holds at that moment.
std::shared_ptr<platform::View> TCEditInviteMeetingViewController::viewForFooter() {
  btnMeetingInvite_ = UIButtonTCButton::tcButtonWithStrIcon(platform::localized("发送会议更新"), nullptr);
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  btnMeetingInvite_->addTargetActionForControlEvents(
      [weak](platform::Control&) {
        if (auto me = lockEditScreen(weak)) me->actionMeetingInvite();
      },
      platform::ControlEvent::TouchUpInside);
  setInviteBtnStatus(true);
  return btnMeetingInvite_;
}

void TCEditInviteMeetingViewController::setInviteBtnStatus(bool enabled) {
  // The title block may fire before the footer has been built, when there is no button to update.
  if (btnMeetingInvite_) TCInviteButton::setInviteBtnStatus(*btnMeetingInvite_, enabled);
}

std::vector<MeetingContact> TCEditInviteMeetingViewController::storedInvitees() const {
  std::vector<MeetingContact> contacts;
  // Only a starting capacity; more attendees are still all copied.
  contacts.reserve(3);
  for (const auto& attendee : meetingInfo_.attendees()) contacts.push_back(attendee.contactObjectValue());
  return contacts;
}

void TCEditInviteMeetingViewController::initService() {
  TCBaseViewController::initService();
  arrangeView_->setThemeTextField(meetingInfo_.conferenceTitle().str());
  const auto invitees = storedInvitees();
  // The count shown and selectedContacts_, set at the end, come from the same list. An update sent
  // without opening the picker therefore carries the stored invitees.
  arrangeView_->setChosedCount(static_cast<std::int64_t>(invitees.size()));
  // A date that does not read leaves the picker at its default; a length only from a
  // readable start to a readable end not before it.
  const auto start = NSDateTCDateFormat::strDateToDate(meetingInfo_.startTime().str());
  const auto end = NSDateTCDateFormat::strDateToDate(meetingInfo_.endTime().str());
  if (start) arrangeView_->setStartTimePicker(*start);
  if (start && end && *end >= *start) {
    // The length is passed in seconds: 10:00 to 11:30 gives 5400, and an end equal to the start
    // gives 0.
    arrangeView_->setDuringTimePicker(std::chrono::duration<double>(*end - *start).count());
  }
  selectedContacts_ = invitees;
}

void TCEditInviteMeetingViewController::openContactPicker() {
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  // Each opening starts from the stored invitees: only a commit changes what is sent.
  auto picker = TCMeetingInvitation::contactPicker(storedInvitees(), [weak](const std::vector<MeetingContact>& chosen) {
    auto me = lockEditScreen(weak);
    if (!me) return;
    me->arrangeView_->setChosedCount(static_cast<std::int64_t>(chosen.size()));
    me->selectedContacts_ = chosen;
  });
  // Without a navigation controller nothing opens and the selection stays as it was.
  if (auto* navigation = navigationController()) navigation->pushViewController(picker, true);
}

void TCEditInviteMeetingViewController::actionMeetingInvite() {
  auto request = TCMeetingInvitation::requestFromForm(*arrangeView_);
  // These fields are assigned after requestFromForm so that they replace whatever it put there.
  request.inviteeList = selectedContacts_;
  // A restarted meeting is sent as action "2", a plain edit as "1"; the flag has to be set before
  // the button is tapped.
  request.action = std::string(isRestart_ ? "2" : "1");
  request.conferenceId = meetingInfo_.conferenceId().integerValue();
  request.arrangeType = 1;
  hud_ = MeetingProgress::sendArrange(*this, request, "share_selfvideo_success", platform::localized("会议编辑成功"),
                                      MeetingProgress::Leave::ToRoot);
}
