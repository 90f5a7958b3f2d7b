/*
 * Fills the shared mail-sent screen with a field for the code, names the pending address and sends
 * the mail again on request. The confirm button starts disabled and is switched on by the first
 * edit that leaves text in the field. Resending goes through UserCenterService, whose answer lands
 * on a progress overlay, while confirming only goes back one screen and posts nothing.
 */
#include "app/account/TCVerifyEmailViewController.h"

#include "app/account/UserCenterService.h"
#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"

std::shared_ptr<platform::View> TCVerifyEmailViewController::middleView() {
  // Built on the first call and reused after that, so asking for the view again keeps the typed
  // text and the delegate.
  if (!textFieldID_) {
    textFieldID_ = makeInsetField(platform::localized("请输入验证码"));
    textFieldID_->setKeyboardType(platform::KeyboardType::NumberPad);
    typedAsIs(*textFieldID_);
    textFieldID_->setDelegate(std::dynamic_pointer_cast<platform::TextFieldDelegate>(shared_from_this()));
  }
  return textFieldID_;
}

void TCVerifyEmailViewController::initService() {
  TCMailSentScreen::initService();
  // This is the pending address from the settings, the same value resend() posts, so the label and
  // the repeated mail agree.
  labelHiMessage_->setText(platform::localized("我们已将验证码发送到:") + NSUserDefaultsTCUserDefaults().newMailText());
  setLoginBtnStatus(false);
}

void TCVerifyEmailViewController::setLoginBtnStatus(bool enabled) {
  const auto& theme = TCThemeHelper::sharedGTThemeHelper();
  btnSubmit_->setBackgroundColor(enabled ? theme.getAppMainColor() : platform::Color::rgb(207, 215, 227));
  btnSubmit_->setTitleColorForState(enabled ? platform::Color::whiteColor() : theme.getBlackGray(),
                                    platform::ControlState::Normal);
  btnSubmit_->setEnabled(enabled);
}

bool TCVerifyEmailViewController::textFieldShouldChangeCharactersInRangeReplacementString(platform::TextField& field,
                                                                                        platform::TextRange range,
                                                                                        const std::string& text) {
  // Judges the text as it would be after the edit. Typing "4" into an empty field gives "4" and
  // enables the button; deleting it gives "" and changes nothing, so the button stays enabled.
  if (!TCAccountFormViewController::wouldBeText(field, range, text).empty()) setLoginBtnStatus(true);
  return true;
}

void TCVerifyEmailViewController::resend() {
  showRequestOverlay(platform::localized("提交中"));
  UserCenterService::sharedUserCenterService()->modifyEmailOkBlockNgBlock(
      NSUserDefaultsTCUserDefaults().newMailText(),
      whileAlive<Self>([](Self& self, const nlohmann::json&) {
        // The reply comes later, when the overlay may already be gone; there is then nothing to
        // update.
        if (!self.HUD_) return;
        self.HUD_->setLabelText(platform::localized("重发成功"));
        self.HUD_->hideAfterDelay(true, 3.0);
      }),
      failureShown(false));
}

void TCVerifyEmailViewController::actionSubmit() {
  if (auto* nav = navigationController()) nav->popViewController(true);
}
