/*
 * Runs an invitation from form to share. The form in arrangeView_ enables the footer button while
 * its theme has text; pressing the button creates the meeting through TCInvitePanel, and the
 * reply's identifiers go to startShareTimeStrPcode2. That method picks the mail, WeChat or QQ
 * sharer by inviteType_. Callbacks hold the panel weakly, as it may be gone before they run.
 */
#include "app/invite/TCWXQQMailInvite.h"

#include <chrono>

#include "app/infra/NSDateTCDateFormat.h"
#include "app/invite/ShareMail.h"
#include "app/invite/ShareQQ.h"
#include "app/invite/ShareWX.h"
#include "app/invite/TCContactInviteView.h"
#include "app/meetings/TCArrangeViewController.h"
#include "app/uikit/TCBaseViewController.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/UIButtonTCButton.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/settings_store.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/navigation_controller.h"

namespace {

// A member of the creation reply as text: a text as it is, a whole number in decimal,
// anything else (or nothing) "".
std::string textOf(const nlohmann::json& result, const char* key) {
  // For instance, a member holding 1234 gives "1234", while 12.5, true or null gives "".
  if (!result.is_object()) return {};
  const auto it = result.find(key);
  if (it == result.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
  return {};
}

}  // namespace

void TCWXQQMailInvite::initViews() {
  TCBaseView::initViews();
  setBackgroundColor(platform::Color::clear());
  arrangeView_ = BaseView::make<TCArrangeView>();
  arrangeView_->setShowMemberSelect(false);
  // The form belongs to the panel and stores this callback, so a strong reference in it would keep
  // both alive for ever.
  auto weak = std::weak_ptr<TCWXQQMailInvite>(std::static_pointer_cast<TCWXQQMailInvite>(shared_from_this()));
  arrangeView_->setThemeChangeBlock([weak](const std::string& text) {
    if (auto me = weak.lock()) me->setInviteBtnStatus(!text.empty());
  });
  arrangeView_->setDelegate(std::shared_ptr<TCArrangeViewDelegate>(weak.lock(), this));
  addSubview(arrangeView_);
  const auto self = shared_from_this();
  platform::makeConstraints(arrangeView_, [&](platform::ConstraintMaker& m) { m.edges().equalTo(self); });
}

// Makes a new button with a general title and the QQ icon. setInviteType can retitle only a button
// that exists, so it has to be called after this for the channel's title to show.
std::shared_ptr<platform::View> TCWXQQMailInvite::viewForFooter() {
  btnMeetingInvite_ = UIButtonTCButton::tcButtonWithStrIcon(platform::localized("发送会议邀请"),
                                                            TCResourceImage::imageNamed("icon_qq"));
  auto weak = std::weak_ptr<TCWXQQMailInvite>(std::static_pointer_cast<TCWXQQMailInvite>(shared_from_this()));
  btnMeetingInvite_->addTargetActionForControlEvents(
      [weak](platform::Control&) {
        if (auto me = weak.lock()) me->actionMeetingInvite();
      },
      platform::ControlEvent::TouchUpInside);
  // Disabled until the form reports a theme that isn't empty.
  setInviteBtnStatus(false);
  return btnMeetingInvite_;
}

void TCWXQQMailInvite::setInviteBtnStatus(bool enabled) {
  // Without a footer there is no button yet, and the call does nothing.
  if (btnMeetingInvite_) TCInviteButton::setInviteBtnStatus(*btnMeetingInvite_, enabled);
}

void TCWXQQMailInvite::setInviteType(std::int64_t type) {
  inviteType_ = type;
  const char* title = nullptr;
  const char* icon = nullptr;
  switch (type) {
    case kMail: title = "发送邮箱邀请", icon = "icon_yj"; break;
    case kWeChat: title = "发送微信邀请", icon = "icon_wex"; break;
    case kQQ: title = "发送QQ邀请", icon = "icon_qq"; break;
    // Leaves before the button is touched, so title and icon are both set below.
    default: return;
  }
  if (btnMeetingInvite_) {
    UIButtonTCButton::setTitleIcon(*btnMeetingInvite_, platform::localized(title), TCResourceImage::imageNamed(icon));
  }
}

// Settings that are absent become empty fields of the user's card. The time text is fixed before
// the request, so later edits to the form don't alter it; the meeting title and the channel,
// however, are read when the share starts.
void TCWXQQMailInvite::actionMeetingInvite() {
  const auto& store = platform::SettingsStore::standard();
  auto me = std::make_shared<PersonCard>();
  me->setCompositeName(store.string("name").value_or(""));
  me->setPrePhone(store.string("phoneNumber").value_or(""));
  me->setPreEmail(store.string("email").value_or(""));
  // The duration counts as seconds: 5400 puts the end an hour and a half after the start. The cast
  // is needed because a fractional duration doesn't convert implicitly to the clock's own unit.
  const auto start = arrangeView_->startTime();
  const auto end = start + std::chrono::duration_cast<platform::Date::duration>(
                               std::chrono::duration<double>(arrangeView_->timeDuration()));
  const std::string time = NSDateTCDateFormat::formatMeetingInfoTimeWithStartTimeEndTime(start, end);
  auto weak = std::weak_ptr<TCWXQQMailInvite>(std::static_pointer_cast<TCWXQQMailInvite>(shared_from_this()));
  TCInvitePanel::arrange(*this, *arrangeView_, {me}, "1", "share_selfvideo_success", TCInvitePanel::SuccessText::Label,
                         [weak, time](const nlohmann::json& result) {
                           // If the panel has gone by now, nothing is shared.
                           if (auto panel = weak.lock()) {
                             panel->startShareTimeStrPcode2(textOf(result, "conferenceId"), time,
                                                            textOf(result, "pcode2"));
                           }
                         });
}

void TCWXQQMailInvite::startShareTimeStrPcode2(const std::string& confId, const std::string& time,
                                               const std::string& pcode2) {
  const std::string title = arrangeView_->title().value_or("");
  const std::string name = platform::SettingsStore::standard().string("name").value_or("");
  auto weak = std::weak_ptr<TCWXQQMailInvite>(std::static_pointer_cast<TCWXQQMailInvite>(shared_from_this()));
  // Remembered now because a failure may arrive after the panel has left its screen, when it could
  // no longer find the stack. Weak pointers keep neither the stack nor the screen alive for that.
  std::weak_ptr<platform::ViewController> stack, shown;
  if (auto* screen = viewController()) {
    shown = screen->weak_from_this();
    if (auto* nav = screen->navigationController()) stack = nav->weak_from_this();
  }
  // The meeting exists whatever happens to the share; a share that fails says so, on the
  // panel while its screen is on top, else on the screen the stack went back to.
  auto fail = [weak, stack, shown](const FailureRecord& failure) {
    auto nav = std::dynamic_pointer_cast<platform::NavigationController>(stack.lock());
    const auto top = nav ? nav->topViewController() : nullptr;
    auto me = weak.lock();
    // Without a stack, a living panel shows the failure itself. If the panel has gone as well, or
    // the top screen is no TCBaseViewController, the message is dropped.
    if (me && (!nav || top == shown.lock())) return me->showMessage(failure);
    if (auto beneath = std::dynamic_pointer_cast<TCBaseViewController>(top)) beneath->showMessage(failure);
  };
  switch (inviteType_) {
    case kMail:
      ShareMail::sharedMail()->sendMeetingInfoByMailTitleNamePcode2TimeConfId(title, name, pcode2, time, confId, fail);
      break;
    case kWeChat:
      ShareWX::shareWX()->sendMeetingInfoByWeixinTitleNamePcode2TimeConfId(title, name, pcode2, time, confId, fail);
      break;
    case kQQ:
      ShareQQ::shareQQ()->sendMeetingInfoByQQTitleNamePcode2TimeConfId(title, name, pcode2, time, confId, fail);
      break;
    // Any other type shares nothing, although the meeting has been created.
    default: break;
  }
}

void TCMutiCallInvite::initViews() {
  TCBaseView::initViews();
  setBackgroundColor(platform::Color::green());
}
