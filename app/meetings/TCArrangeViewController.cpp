#include "app/meetings/TCArrangeViewController.h"

#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/UIButtonTCButton.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/button.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/navigation_controller.h"

namespace TCInviteButton {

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

void TCArrangeViewController::viewDidLoad() {
  TCBaseViewController::viewDidLoad();
  setTitle(platform::localized("安排会议"));
}

void TCArrangeViewController::initViews() {
  TCBaseViewController::initViews();
  arrangeView_ = BaseView::make<TCArrangeView>();
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  arrangeView_->setThemeChangeBlock([weak](const std::string& text) {
    if (auto me = std::static_pointer_cast<TCArrangeViewController>(weak.lock())) me->setInviteBtnStatus(!text.empty());
  });
  view()->addSubview(arrangeView_);
  btnMeetingInvite_ = UIButtonTCButton::tcButtonWithStr(platform::localized("发送会议邀请"));
  btnMeetingInvite_->addTargetActionForControlEvents(
      [weak](platform::Control&) {
        if (auto me = std::static_pointer_cast<TCArrangeViewController>(weak.lock())) me->actionMeetingInvite();
      },
      platform::ControlEvent::TouchUpInside);
  setInviteBtnStatus(false);
  view()->addSubview(btnMeetingInvite_);
  setUpContraint();
}

void TCArrangeViewController::setUpContraint() {
  auto root = view();
  platform::makeConstraints(arrangeView_, [&](platform::ConstraintMaker& m) { m.left().right().top().equalTo(root); });
  platform::makeConstraints(btnMeetingInvite_, [&](platform::ConstraintMaker& m) {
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
