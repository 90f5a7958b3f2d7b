/*
 * Takes a text from the user and sends it through the user-centre service, with a progress display
 * reporting how it went. Each edit passes through the text view's delegate method, which decides
 * whether the submit button is enabled. Submitting puts up the display and starts the request; one
 * of two callbacks then finishes the job, and both hold the screen weakly because the request may
 * outlive it. initService() works on the button that initViews() creates, so the views must be
 * built first.
 */
#include "app/shell/TCFeedbackViewController.h"

#include <chrono>

#include "app/account/UserCenterService.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/UIButtonTCButton.h"
#include "platform/foundation/bundle.h"
#include "platform/runloop/main_loop.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/window.h"

void TCFeedbackViewController::viewDidLoad() {
  TCBaseViewController::viewDidLoad();
  setTitle(platform::localized("问题反馈"));
}

void TCFeedbackViewController::initViews() {
  TCBaseViewController::initViews();
  auto self = std::static_pointer_cast<TCFeedbackViewController>(shared_from_this());
  std::weak_ptr<TCFeedbackViewController> weak = self;
  textView_ = std::make_shared<UIPlaceHolderTextView>(platform::Rect());
  textView_->setDelegate(std::static_pointer_cast<platform::TextViewDelegate>(self));
  textView_->setFont(platform::Font::systemFontOfSize(14));
  textView_->setPlaceholder(platform::localized("你的宝贵意见，就是我们改进的方向"));
  view()->addSubview(textView_);

  btnSubmit_ = UIButtonTCButton::tcButtonWithStr(platform::localized("问题提交"));
  // The screen owns the button and the button owns this handler, so a strong capture would form a
  // cycle and keep the screen alive.
  btnSubmit_->addTargetActionForControlEvents(
      [weak](platform::Control&) {
        if (auto s = weak.lock()) s->actionSubmit();
      },
      platform::ControlEvent::TouchUpInside);
  view()->addSubview(btnSubmit_);
  setUpContraint();
}

void TCFeedbackViewController::setUpContraint() {
  auto root = view();
  // In a view 600 high the text view runs from 10 to 190, and the button from 210 to 254.
  platform::makeConstraints(textView_, [&](platform::ConstraintMaker& m) {
    m.left().right().equalTo(root);
    m.top().equalTo(root).offset(10);
    m.height().equalTo(root).multipliedBy(0.3);
  });
  platform::makeConstraints(btnSubmit_, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(platform::ViewAttribute{textView_, platform::LayoutAttribute::Bottom}).offset(20);
    m.centerX().equalTo(root);
    m.width().equalTo(root).multipliedBy(0.9);
    m.height().equalTo(44);
  });
  // Half of the button's height of 44, which makes its ends fully round.
  btnSubmit_->layer().cornerRadius = 22;
}

void TCFeedbackViewController::initService() {
  TCBaseViewController::initService();
  // The text starts out empty and the delegate method runs only on an edit, so the button's first
  // state is set here.
  UIButtonTCButton::setIBtnEnableStatus(*btnSubmit_, false);
}

bool TCFeedbackViewController::textViewShouldChangeTextInRangeReplacementText(platform::TextView& view,
                                                                               platform::TextRange range,
                                                                               const std::string& text) {
  // The view still holds the old text at this point, so the edit is applied to a copy to learn
  // whether anything will remain. Deleting the only character of "a" (location 0, length 1) leaves
  // nothing and disables the button; deleting the last one of "abc" leaves "ab" and keeps it
  // enabled.
  std::string after = view.text();
  // std::string::replace throws when the position lies past the end, so the location is clamped: 5
  // in a text of size 3 becomes 3, and the length then becomes 0.
  const std::size_t at = std::min(range.location, after.size());
  after.replace(at, std::min(range.length, after.size() - at), text);
  UIButtonTCButton::setIBtnEnableStatus(*btnSubmit_, !after.empty());
  return true;
}

void TCFeedbackViewController::actionSubmit() {
  textView_->resignFirstResponder();
  auto* window = view()->window();
  // A screen that is not in a window has only its own view to carry the progress display.
  platform::View& host = window ? static_cast<platform::View&>(*window) : *view();
  hud_ = platform::ProgressHUD::showHUDAddedTo(host, true);
  hud_->setLabelText("提交中...");
  std::weak_ptr<TCFeedbackViewController> weak = std::static_pointer_cast<TCFeedbackViewController>(shared_from_this());
  UserCenterService::sharedUserCenterService()->uploadLogsDescriptionOkBlockNgBlock(
      textView_->text(),
      [weak](const nlohmann::json&) {
        auto self = weak.lock();
        if (!self) return;
        if (auto hud = self->hud_) {
          hud->setCustomView(std::make_shared<platform::ImageView>(TCResourceImage::imageNamed("right")));
          hud->setMode(platform::ProgressHUDMode::CustomView);
          hud->setDetailsLabelText("提交成功");
          hud->hideAfterDelay(true, kSuccessSeconds);
        }
        // Held weakly: a screen that is gone by then is not popped.
        platform::MainLoop::shared().postDelayed(
            std::chrono::duration_cast<platform::MainLoop::Duration>(std::chrono::duration<double>(kSuccessSeconds)),
            [weak] {
              auto screen = weak.lock();
              if (!screen) return;
              if (auto* navi = screen->navigationController()) {
                // During the delay the user may have gone back or opened another screen; popping
                // without this check could remove the wrong one.
                if (navi->topViewController().get() == screen.get()) navi->popViewController(true);
              }
            });
      },
      [weak](const FailureRecord& failure) {
        auto self = weak.lock();
        if (!self) return;
        if (self->hud_) self->hud_->hide(true);
        self->showMessage(failure);
      });
}
