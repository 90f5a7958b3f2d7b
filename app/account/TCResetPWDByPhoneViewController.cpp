/*
 * Builds a two-row form for the new password and sends it together with the phone number and
 * country code. The footer button and Done on the repeat field's keyboard both end in actionSend,
 * which checks the texts, covers the screen with an overlay and starts the request. The number and
 * country code are never asked for here, so the opener has to set them before anything is sent.
 */
#include "app/account/TCResetPWDByPhoneViewController.h"

#include "app/account/TCLoginService.h"
#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/uikit/UIButtonTCButton.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"

void TCResetPWDByPhoneViewController::viewDidLoad() {
  TCAccountFormViewController::viewDidLoad();
  setTitle(platform::localized("找回密码"));
}

void TCResetPWDByPhoneViewController::initViews() {
  TCAccountFormViewController::initViews();
  textFieldNewPwd_ = addFormField(platform::localized("输入新密码"));
  textFieldNewPwd_->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
  textFieldNewPwd_->setSecureTextEntry(true);
  platform::KeyboardManager::shared().addToolbar(textFieldNewPwd_, true, true);
  textFieldNewConfirmPwd_ = addFormField(platform::localized("再次输入新密码"));
  textFieldNewConfirmPwd_->setSecureTextEntry(true);
  textFieldNewConfirmPwd_->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
  platform::KeyboardManager::shared().addToolbar(textFieldNewConfirmPwd_, true, false,
                                                 whileAlive<Self>([](Self& self) { self.actionDone(); }));
  setupFormTable(tableViewHeader(), tableViewFooter());
  setUpContraint();
}

std::shared_ptr<platform::View> TCResetPWDByPhoneViewController::tableViewHeader() {
  auto header = std::make_shared<platform::View>(platform::Rect(0, 0, viewWidth(), kFooterHeight));
  auto label = std::make_shared<platform::Label>();
  label->setFont(platform::Font::systemFontOfSize(14));
  label->setText(platform::localized("请输入并确认你的新密码"));
  label->sizeToFit();
  // Places the label's bottom edge 15 points above the header's: a label 17 points high starts at
  // kFooterHeight - 32. The height is only known after sizeToFit, so that call must come first.
  label->setFrame(platform::Rect(15, kFooterHeight - 15 - label->frame().height(), label->frame().width(),
                                 label->frame().height()));
  header->addSubview(label);
  return header;
}

std::shared_ptr<platform::View> TCResetPWDByPhoneViewController::tableViewFooter() {
  return confirmFooter(platform::localized("完成"), whileAlive<Self>([](Self& self) { self.actionSend(); }));
}

void TCResetPWDByPhoneViewController::initService() {
  TCAccountFormViewController::initService();
  // Dereferences the button that goes with the footer, so initViews must have run before this.
  UIButtonTCButton::setIBtnEnableStatus(*confirmButton(), false);
}

void TCResetPWDByPhoneViewController::actionDone() {
  if (!textFieldNewPwd_->text().empty() && !textFieldNewConfirmPwd_->text().empty()) actionSend();
}

void TCResetPWDByPhoneViewController::actionSend() {
  // Copied once, so the password stored on success is the one that was sent, even if the field
  // changes while the request runs.
  const std::string password = textFieldNewPwd_->text();
  if (!checkNewPassword(password, textFieldNewConfirmPwd_->text())) return;
  resignFormFields();
  showRequestOverlay(platform::localized("提交中"));
  TCLoginService::sharedLoginService()->resetPasswordByPhoneCountryCodePasswordOkBlockNgBlock(
      strPhonenum_, ccodeText_, password,
      [weak = std::weak_ptr<Self>(std::dynamic_pointer_cast<Self>(shared_from_this())),
       password](const nlohmann::json&) {
        // The service remembered the SMS placeholder; the password just set is the one the
        // sign-in form offers from now on, and the one the box side sends.
        NSUserDefaultsTCUserDefaults().setPassword(password);
        // The password is stored before this test and so is kept even when the screen is gone;
        // only the overlay and the dismissal need the screen.
        if (auto self = weak.lock()) {
          self->hideRequestOverlay(true);
          if (auto* nav = self->navigationController()) nav->dismissViewController(true);
        }
      },
      failureShown(false));
}
