/*
 * Lets the user send a new mail address for verification from a form of one field, filled in
 * advance with the stored address. The keyboard's done action and the footer button both lead to
 * actionSend, which checks the address, shows the overlay and starts the request. A success
 * records the address as pending and pushes the verification screen; a failure hides the overlay
 * and shows the record. initViews must run before initService, which uses the field and the button
 * made there.
 */
#include "app/account/TCChangeEmailViewController.h"

#include "app/account/TCVerifyEmailViewController.h"
#include "app/account/UserCenterService.h"
#include "app/baselib/NSStringRegular.h"
#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/uikit/UIButtonTCButton.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/navigation_controller.h"

void TCChangeEmailViewController::viewDidLoad() {
  TCAccountFormViewController::viewDidLoad();
  setTitle(platform::localized("修改邮箱"));
}

void TCChangeEmailViewController::initViews() {
  TCAccountFormViewController::initViews();
  textFieldEmail_ = addFormField(platform::localized("邮箱"));
  textFieldEmail_->setFont(platform::Font::systemFontOfSize(14));
  textFieldEmail_->setKeyboardType(platform::KeyboardType::EmailAddress);
  textFieldEmail_->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
  platform::KeyboardManager::shared().addToolbar(textFieldEmail_, true, false,
                                                 whileAlive<Self>([](Self& self) { self.actionDone(); }));
  textFieldEmail_->setText(NSUserDefaultsTCUserDefaults().email().value_or(std::string()));

  const double width = viewWidth();
  // The footer is built as an argument, so the confirm button exists before the table does.
  setupFormTable(std::make_shared<platform::View>(platform::Rect(0, 0, width, 20)),
                 confirmFooter(platform::localized("发送验证邮箱"), whileAlive<Self>([](Self& self) { self.actionSend(); })));
  setUpContraint();
}

void TCChangeEmailViewController::initService() {
  TCAccountFormViewController::initService();
  // The stored address was set by code and not typed, and the button was made disabled. Its state
  // is therefore taken from the text here.
  UIButtonTCButton::setIBtnEnableStatus(*confirmButton(), !textFieldEmail_->text().empty());
}

void TCChangeEmailViewController::actionDone() {
  // The keyboard's action can be used while the confirm button is disabled, so an empty field is
  // ignored here, without a message.
  if (!textFieldEmail_->text().empty()) actionSend();
}

void TCChangeEmailViewController::actionSend() {
  resignFormFields();
  // Copied once, so the address checked, sent and later stored is the same, even if the field is
  // edited meanwhile.
  const std::string mail = textFieldEmail_->text();
  if (!NSStringRegular::isValidateEmail(mail)) {
    showMessage(FailureRecord::make(FailureRecord::kHud, platform::localized("邮箱格式不正确")));
    return;
  }
  showRequestOverlay(platform::localized("提交中"));
  // Only the part that touches the screen is guarded by whileAlive.
  auto onScreen = whileAlive<Self>([](Self& self, const nlohmann::json&) {
    self.hideRequestOverlay(true);
    if (auto* nav = self.navigationController()) nav->pushViewController(std::make_shared<TCVerifyEmailViewController>(), true);
  });
  UserCenterService::sharedUserCenterService()->modifyEmailOkBlockNgBlock(
      mail,
      // The verification mail went to the address sent: it is the pending one even when the
      // screen has gone meanwhile.
      [mail, onScreen](const nlohmann::json& reply) {
        // Stored before the push, so the next screen is created with the pending address already
        // in place.
        NSUserDefaultsTCUserDefaults().setNewMail(platform::PlistValue(mail));
        onScreen(reply);
      },
      failureShown(false));
}
