/*
 * Fills the mail screen with the target address, repeats the reset mail on request and closes the
 * flow on submit. The address must be set before initService runs, because the message is built
 * from it once, there.
 */
#include "app/account/TCMailVerifyViewController.h"

#include "app/account/TCLoginService.h"
#include "app/uikit/UIButtonTCButton.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"

void TCMailVerifyViewController::initService() {
  TCMailSentScreen::initService();
  UIButtonTCButton::setIBtnEnableStatus(*btnSubmit_, true);
  labelHiMessage_->setText(platform::localized("我们已将验证邮件发送到:") + "\n\r" + strMail_);
}

void TCMailVerifyViewController::resend() {
  showRequestOverlay(platform::localized("发送验证码"));
  // Only the overlay tells how it went: a refusal is not shown as a failure record.
  auto settle = [](const char* text) {
    // The generic second parameter lets one body serve both the success and the failure callback,
    // whose argument types differ. Only the text changes, and the overlay hides after 3 seconds
    // either way.
    return [text](Self& self, const auto&) {
      if (!self.HUD_) return;
      self.HUD_->setLabelText(platform::localized(text));
      self.HUD_->hideAfterDelay(true, 3.0);
    };
  };
  TCLoginService::sharedLoginService()->sendResetByMailOkBlockNgBlock(
      strMail_, whileAlive<Self>(settle("重发成功")), whileAlive<Self>(settle("重发失败")));
}

void TCMailVerifyViewController::actionSubmit() { dismissOwnNavigation(); }
