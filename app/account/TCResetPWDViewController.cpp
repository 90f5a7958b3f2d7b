/*
 * Asks for a phone number or a mail address and has the login service send a reset code or mail to
 * it. The kind in resetBy_ steers the whole screen: which field becomes the row, what the button
 * says and which request actionRegister starts. It is read while the views are built, so it must
 * be set before then. When a request succeeds, its handler pushes the next screen and hands over
 * the same number or address that was sent.
 */
#include "app/account/TCResetPWDViewController.h"

#include "app/account/TCCountryNumButton.h"
#include "app/account/TCLoginService.h"
#include "app/account/TCMailVerifyViewController.h"
#include "app/account/TCPhoneVerifyViewController.h"
#include "app/baselib/NSStringRegular.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/UIButtonTCButton.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view_cell.h"

void TCResetPWDViewController::presentChoiceFrom(platform::ViewController& from) {
  auto sheet = platform::AlertController::make(platform::localized("选择找回方式!"), std::nullopt,
                                               platform::AlertControllerStyle::ActionSheet);
  // Held weakly because the sheet's actions keep this pointer; a choice made after the opener is
  // gone presents nothing.
  std::weak_ptr<platform::ViewController> weak = from.shared_from_this();
  for (std::uint64_t kind : {0u, 1u}) {
    sheet->addAction(platform::AlertAction::make(
        platform::localized(kind == 0 ? "手机找回" : "邮箱找回"), platform::AlertActionStyle::Default,
        [weak, kind](platform::AlertAction&) {
          auto opener = weak.lock();
          if (!opener) return;
          auto screen = std::make_shared<TCResetPWDViewController>();
          // Has to come before the presentation: initViews builds the row and the button title
          // from the kind, and a later change would not rebuild them.
          screen->setResetBy(kind);
          opener->presentViewController(std::make_shared<platform::NavigationController>(screen), true, {});
        }));
  }
  sheet->addAction(platform::AlertAction::make(platform::localized("取消"), platform::AlertActionStyle::Cancel));
  from.presentViewController(sheet, true, {});
}

void TCResetPWDViewController::viewDidLoad() {
  TCAccountFormViewController::viewDidLoad();
  setTitle(platform::localized("找回密码"));
  setCancelItem(TCThemeHelper::sharedGTThemeHelper().getFontColorBlack(),
                whileAlive<Self>([](Self& self) { self.actionCancel(); }));
}

void TCResetPWDViewController::initViews() {
  TCAccountFormViewController::initViews();
  setTableViewTextField();
  setupFormTable(std::make_shared<platform::View>(platform::Rect(0, 0, viewWidth(), 20)), tableViewFooter());
  setUpContraint();
}

void TCResetPWDViewController::setTableViewTextField() {
  // Both fields exist in either kind; only the kind's own field becomes the form's row, so
  // the other one stays empty.
  textFieldMail_ = makeFormField(platform::localized("输入你账号绑定的邮箱"));
  textFieldMail_->setKeyboardType(platform::KeyboardType::EmailAddress);
  typedAsIs(*textFieldMail_);
  textFieldMail_->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);

  textFieldPhone_ = makeFormField(platform::localized("输入你账号绑定的手机号"));
  textFieldPhone_->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
  textFieldPhone_->setKeyboardType(platform::KeyboardType::NumberPad);
  // A number pad has no return key, so the toolbar's Done is what lets the user submit from the
  // keyboard.
  platform::KeyboardManager::shared().addToolbar(textFieldPhone_, true, false,
                                                 whileAlive<Self>([](Self& self) { self.actionDone(); }));
  textFieldPhone_->setLeftViewMode(platform::TextFieldViewMode::Always);
  // Set before the button is made from it, so that the stored code and the button start out equal.
  countryCode_ = "+86";
  btnCountryNum_ = makeCountryNumButton(countryCode_);
  textFieldPhone_->setLeftView(btnCountryNum_);

  if (resetBy_ == 0) adoptFormField(textFieldPhone_);
  if (resetBy_ == 1) adoptFormField(textFieldMail_);
}

std::shared_ptr<platform::View> TCResetPWDViewController::tableViewFooter() {
  auto footer = std::make_shared<platform::View>(platform::Rect(0, 0, viewWidth(), kFooterHeight));
  // Any kind other than 0 and 1 takes the last branch, in line with setTableViewTextField, which
  // then adopts no row, and actionRegister, which then sends nothing.
  const char* title = resetBy_ == 0 ? "发送验证短信" : resetBy_ == 1 ? "发送验证邮件" : "";
  auto send = makeConfirmButton(*title ? platform::localized(title) : std::string(),
                                whileAlive<Self>([](Self& self) { self.actionRegister(); }));
  // The footer's origin is (0, 0), so its centre is the same point in its own coordinates as in
  // its parent's. With a width of 320 the button is centred at x = 160. Another origin would shift
  // the button.
  send->setCenter(footer->center());
  footer->addSubview(send);
  return footer;
}

void TCResetPWDViewController::actionCancel() { dismissOwnNavigation(); }

void TCResetPWDViewController::actionChoseCountryNum() { pushCountryList(btnCountryNum_, countryCode_); }

void TCResetPWDViewController::actionRegister() {
  resignFormFields();
  if (resetBy_ == 1) actionResetBymail();
  if (resetBy_ == 0) actionResetByPhone();
}

void TCResetPWDViewController::actionDone() {
  // Testing both fields amounts to testing the visible one, since the field that was not adopted
  // as a row stays empty.
  if (!textFieldMail_->text().empty() || !textFieldPhone_->text().empty()) actionRegister();
}

void TCResetPWDViewController::actionResetByPhone() {
  const std::string mobile = textFieldPhone_->text();
  // The number is copied before the confirmation, and that copy goes to the request and on to the
  // code screen, so all three work with the same digits.
  confirmMobileThen(btnCountryNum_->countryNum(), mobile, whileAlive<Self>([mobile](Self& self) {
    self.showRequestOverlay(platform::localized("发送验证码"));
    // Read when the confirmed block runs and then captured, so the code screen gets the country
    // code the request used.
    const std::string cCode = self.btnCountryNum_->cCode();
    TCLoginService::sharedLoginService()->sendResetByPhoneCountryCodeOkBlockNgBlock(
        mobile, cCode,
        self.whileAlive<Self>([mobile, cCode](Self& self, const nlohmann::json&) {
          self.hideRequestOverlay(true);
          auto verify = std::make_shared<TCPhoneVerifyViewController>();
          verify->setType(1);
          verify->setStrPhonenum(mobile);
          verify->setCcodeText(cCode);
          verify->setUserId(self.textFieldMail_->text());
          if (auto* nav = self.navigationController()) nav->pushViewController(verify, true);
        }),
        self.failureShown(false));
  }));
}

void TCResetPWDViewController::actionResetBymail() {
  const std::string mail = textFieldMail_->text();
  // Checked before the overlay goes up, so a malformed address returns with only a message and no
  // overlay to take down.
  if (!NSStringRegular::isValidateEmail(mail)) {
    showMessage(FailureRecord::make(FailureRecord::kHud, platform::localized("邮箱格式不正确")));
    return;
  }
  showRequestOverlay(platform::localized("发送中"));
  TCLoginService::sharedLoginService()->sendResetByMailOkBlockNgBlock(
      mail,
      whileAlive<Self>([mail](Self& self, const nlohmann::json&) {
        self.hideRequestOverlay(true);
        auto next = std::make_shared<TCMailVerifyViewController>();
        next->setStrMail(mail);
        if (auto* nav = self.navigationController()) nav->pushViewController(next, true);
      }),
      failureShown(false));
}
