/*
 * Collects a meeting's form values and invitees and sends them off as one creation request. The
 * panel embeds the scheduling form, supplies its footer button and opens the contacts screen,
 * whose callbacks write into selectedContacts_. Pressing the button passes form and invitees to
 * TCInvitePanel::arrange, which runs the request, its overlay and the return to the previous
 * screen. The callbacks hold the panel weakly, so a late one finds it gone and leaves it alone.
 */
#include "app/invite/TCContactInviteView.h"

#include <chrono>
#include <cstdint>

#include "app/infra/NSDateTCDateFormat.h"
#include "app/invite/TCContactInviteViewController.h"
#include "app/invite/TCInviteService.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/UIButtonTCButton.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/settings_store.h"
#include "platform/foundation/string_format.h"
#include "platform/runloop/main_loop.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/image_view.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/window.h"

namespace TCInvitePanel {

void arrange(TCBaseView& panel, const TCArrangeView& form, const PersonCardList& invitees, const std::string& action,
             const std::string& successImage, SuccessText successText,
             std::function<void(const nlohmann::json& result)> created) {
  // Over the window the overlay covers the whole screen; a panel that is in no window carries it
  // itself.
  platform::View* host = panel.window() ? static_cast<platform::View*>(panel.window()) : &panel;
  auto hud = platform::ProgressHUD::showHUDAddedTo(*host, true);
  hud->setLabelText(platform::localized("提交中"));

  // The form's duration is cut to whole minutes, with the remainder dropped: 5459 gives 90, as
  // 5400 does.
  const auto minutes = static_cast<std::int64_t>(form.timeDuration()) / 60;
  std::string start = NSDateTCDateFormat::simpleDateFormat(form.startTime());
  // The request takes date and time joined by a T, where the formatter separates them by a space.
  for (auto& c : start) {
    if (c == ' ') c = 'T';
  }
  // The switches are sent as the strings "true" and "false", not as JSON booleans.
  const nlohmann::json seting = {
      {"isShowInfo", "true"}, {"isShowVideo", "true"}, {"isAllowUnmute", "true"}, {"isOnly", "false"}};
  // The reply can arrive after the panel has gone. Only the overlay is held strongly by the
  // callbacks, so it can still be finished and hidden then.
  auto weak = std::weak_ptr<platform::View>(panel.shared_from_this());
  TCInviteService::sharedInviteService()
      ->startArrangeTitleLengthStarttimeLocationSetingInviteeListInviteeGroupListUserIdActionJoinTypeConferenceIdArrangeTypeOkBlockNgBlock(
          form.title().value_or(""), platform::format("%zi", minutes), start, "", seting, invitees, "",
          platform::SettingsStore::standard().string("userId").value_or(""), action, "1", 0, 0,
          [hud, weak, successImage, successText, created](const nlohmann::json& result) {
            hud->setCustomView(std::make_shared<platform::ImageView>(TCResourceImage::imageNamed(successImage)));
            hud->setMode(platform::ProgressHUDMode::CustomView);
            if (successText == SuccessText::Label) {
              hud->setLabelText(platform::localized("会议安排成功"));
            } else {
              hud->setDetailsLabelText(platform::localized("会议安排成功"));
            }
            hud->hideAfterDelay(true, 1.0);
            // The screen is looked up while the panel can still lead to it and is kept weakly for
            // the delayed pop. If the panel or its screen has gone by the time of the reply, this
            // stays empty and nothing is popped.
            std::weak_ptr<platform::ViewController> screen;
            if (auto me = std::dynamic_pointer_cast<TCBaseView>(weak.lock())) {
              if (auto* vc = me->viewController()) screen = vc->weak_from_this();
            }
            // The delay equals the time the success overlay stays, so the message can be read
            // before the screen changes.
            platform::MainLoop::shared().postDelayed(std::chrono::seconds(1), [screen] {
              auto vc = screen.lock();
              if (auto* nav = vc ? vc->navigationController() : nullptr) nav->popViewController(true);
            });
            // Runs at once on success, before the delayed pop. The test is needed because calling
            // an empty std::function throws.
            if (created) created(result);
          },
          [hud, weak](const FailureRecord& failure) {
            hud->hide(true);
            if (auto me = std::dynamic_pointer_cast<TCBaseView>(weak.lock())) me->showMessage(failure);
          });
}

}  // namespace TCInvitePanel

void TCContactInviteView::initViews() {
  TCBaseView::initViews();
  setBackgroundColor(platform::Color::clear());
  arrangeView_ = BaseView::make<TCArrangeView>();
  arrangeView_->setShowMemberSelect(true);
  // The form belongs to this panel and stores these closures, so a strong pointer in them would
  // form a cycle and keep both alive. Taking shared_from_this also requires that a shared_ptr
  // already owns the panel, which is why this work is not done in a constructor.
  auto weak = std::weak_ptr<TCContactInviteView>(std::static_pointer_cast<TCContactInviteView>(shared_from_this()));
  arrangeView_->setThemeChangeBlock([weak](const std::string& text) {
    auto me = weak.lock();
    // The form can report a subject before viewForFooter has made the button, hence the null test.
    if (me && me->btnMeetingInvite_) UIButtonTCButton::setIBtnEnableStatus(*me->btnMeetingInvite_, !text.empty());
  });
  arrangeView_->setDidTapMenmberChose([weak] {
    if (auto me = weak.lock()) me->actionChooseMembers();
  });
  // The pointer shares ownership with the panel but points at its delegate base.
  arrangeView_->setDelegate(std::shared_ptr<TCArrangeViewDelegate>(weak.lock(), this));
  addSubview(arrangeView_);
  const auto self = shared_from_this();
  platform::makeConstraints(arrangeView_, [&](platform::ConstraintMaker& m) { m.edges().equalTo(self); });
}

std::shared_ptr<platform::View> TCContactInviteView::viewForFooter() {
  btnMeetingInvite_ = UIButtonTCButton::tcButtonWithStrIcon(platform::localized("发送会议邀请"),
                                                            TCResourceImage::imageNamed("icon_tongxun"));
  auto weak = std::weak_ptr<TCContactInviteView>(std::static_pointer_cast<TCContactInviteView>(shared_from_this()));
  btnMeetingInvite_->addTargetActionForControlEvents(
      [weak](platform::Control&) {
        if (auto me = weak.lock()) me->actionMeetingInvite();
      },
      platform::ControlEvent::TouchUpInside);
  // The button starts disabled because no subject has been entered; the theme callback from
  // initViews enables it with the first text and disables it when the text is emptied.
  UIButtonTCButton::setIBtnEnableStatus(*btnMeetingInvite_, false);
  return btnMeetingInvite_;
}

void TCContactInviteView::actionChooseMembers() {
  auto* screen = viewController();
  auto* nav = screen ? screen->navigationController() : nullptr;
  if (!nav) return;
  auto contacts = std::make_shared<TCContactInviteViewController>();
  contacts->setShowOther(false);
  // The earlier choice is handed over before the push, so the screen opens with those people
  // already ticked.
  contacts->setSelectedPeople(selectedContacts_);
  auto weak = std::weak_ptr<TCContactInviteView>(std::static_pointer_cast<TCContactInviteView>(shared_from_this()));
  // Every tick there changes the invitees at once, also when the screen is left by Back; the
  // count shown follows commits only.
  contacts->setChoiceChangedBlock([weak](const PersonCardList& ticked) {
    if (auto me = weak.lock()) me->selectedContacts_ = ticked;
  });
  // A commit sets the count and the invitees together. Ticking alone changes only the invitees, so
  // after leaving by Back the count can still show the number of the last commit.
  contacts->setContactInviteBlock([weak](const PersonCardList& chosen) {
    auto me = weak.lock();
    if (!me) return;
    me->arrangeView_->setChosedCount(static_cast<std::int64_t>(chosen.size()));
    me->selectedContacts_ = chosen;
  });
  nav->pushViewController(contacts, true);
}

void TCContactInviteView::actionMeetingInvite() {
  // Without invitees no request is made: the user gets an alert and the panel stays as it is.
  if (selectedContacts_.empty()) {
    auto* screen = viewController();
    if (!screen) return;
    auto alert = platform::AlertController::make(platform::localized("提示"), platform::localized("请输入参会人信息"));
    alert->addAction(platform::AlertAction::make(platform::localized("确定"), platform::AlertActionStyle::Default));
    screen->presentViewController(alert, true);
    return;
  }
  // The empty last argument means that nobody wants the reply's result; the panel relies on the
  // overlay and the pop alone.
  TCInvitePanel::arrange(*this, *arrangeView_, selectedContacts_, "", "right", TCInvitePanel::SuccessText::Detail, {});
}
