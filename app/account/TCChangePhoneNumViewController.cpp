/*
 * Collects a new mobile number with its calling code, has the server send an SMS code to it, and
 * hands both to the code screen. initViews builds the field and the button at its left and must
 * run before initService, which reads the field. The keyboard's Done and the footer button both
 * end in actionRegister. The request leaves only from the callback given to confirmMobileThen, and
 * the code screen is pushed only from the request's success callback.
 */
#include "app/account/TCChangePhoneNumViewController.h"

#include "app/account/TCCountryNumButton.h"
#include "app/account/TCPhoneVerifyViewController.h"
#include "app/account/UserCenterService.h"
#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/uikit/UIButtonTCButton.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/navigation_controller.h"

void TCChangePhoneNumViewController::viewDidLoad() {
  TCAccountFormViewController::viewDidLoad();
  setTitle(platform::localized("更换手机号"));
}

void TCChangePhoneNumViewController::initViews() {
  TCAccountFormViewController::initViews();
  textFieldPhone_ = addFormField(platform::localized("请输入新的手机号"));
  textFieldPhone_->setFont(platform::Font::systemFontOfSize(14));
  textFieldPhone_->setKeyboardType(platform::KeyboardType::NumberPad);
  platform::KeyboardManager::shared().addToolbar(textFieldPhone_, true, false,
                                                 whileAlive<Self>([](Self& self) { self.actionDone(); }));
  textFieldPhone_->setLeftViewMode(platform::TextFieldViewMode::Always);
  textFieldPhone_->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
  textFieldPhone_->setText(NSUserDefaultsTCUserDefaults().phoneNumberText());
  // The member and the button start from the same value; the request later reads the code from the
  // button, not from this member.
  countryCode_ = "+86";
  btnCountryNum_ = makeCountryNumButton(countryCode_);
  textFieldPhone_->setLeftView(btnCountryNum_);

  const double width = viewWidth();
  setupFormTable(std::make_shared<platform::View>(platform::Rect(0, 0, width, 20)),
                 confirmFooter(platform::localized("发送验证短信"), whileAlive<Self>([](Self& self) { self.actionRegister(); })));
  setUpContraint();
}

void TCChangePhoneNumViewController::initService() {
  TCAccountFormViewController::initService();
  // A stored number put in by initViews enables the button at once; with none stored it starts
  // disabled.
  UIButtonTCButton::setIBtnEnableStatus(*confirmButton(), !textFieldPhone_->text().empty());
}

void TCChangePhoneNumViewController::actionChoseCountryNum() { pushCountryList(btnCountryNum_, countryCode_); }

void TCChangePhoneNumViewController::actionDone() {
  if (!textFieldPhone_->text().empty()) actionRegister();
}

void TCChangePhoneNumViewController::actionRegister() {
  resignFormFields();
  // Copied before the confirmation, so the number the user confirms is the number sent, whatever
  // happens to the field meanwhile.
  const std::string mobile = textFieldPhone_->text();
  confirmMobileThen(btnCountryNum_->countryNum(), mobile, whileAlive<Self>([mobile](Self& self) {
    self.showRequestOverlay(platform::localized("发送验证码"));
    // Without the "+": "+86" on the button goes to the server, and later to the code screen, as
    // "86".
    const std::string cCode = self.btnCountryNum_->cCode();
    UserCenterService::sharedUserCenterService()->modifyPhoneCountryCodeOkBlockNgBlock(
        mobile, cCode,
        self.whileAlive<Self>([mobile, cCode](Self& self, const nlohmann::json&) {
          self.hideRequestOverlay(true);
          auto verify = std::make_shared<TCPhoneVerifyViewController>();
          // Type, number and code are set before the push, so the code screen has them before it
          // is shown.
          verify->setType(2);
          verify->setStrPhonenum(mobile);
          verify->setCcodeText(cCode);
          if (auto* nav = self.navigationController()) nav->pushViewController(verify, true);
        }),
        self.failureShown(false));
  }));
}
