/*
 * Takes the old password and the new one twice, has the server change it, then remembers the new
 * one and signs the user out a second later. Done on the last field goes through actionDone, which
 * wants all the fields filled; the footer button calls actionSend directly. The success callback
 * has two parts: storing and sign-out happen with or without the screen, while the notice needs it
 * alive.
 */
#include "app/account/TCChangePwdViewController.h"

#include <chrono>

#include "app/account/UserCenterService.h"
#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/uikit/UIButtonTCButton.h"
#include "platform/foundation/bundle.h"
#include "platform/runloop/main_loop.h"
#include "platform/ui/keyboard.h"

void TCChangePwdViewController::viewDidLoad() {
  TCAccountFormViewController::viewDidLoad();
  setTitle(platform::localized("修改密码"));
}

void TCChangePwdViewController::initViews() {
  TCAccountFormViewController::initViews();
  // Shared setup for the three password fields. Going through addFormField matters: actionDone
  // finds the fields to test by walking formFields().
  auto secureField = [&](const char* placeholder) {
    auto field = addFormField(platform::localized(placeholder));
    field->setFont(platform::Font::systemFontOfSize(14));
    field->setSecureTextEntry(true);
    field->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
    return field;
  };
  auto& keyboard = platform::KeyboardManager::shared();
  textFieldPrevPwd_ = secureField("输入旧密码");
  keyboard.addToolbar(textFieldPrevPwd_, false, true);
  textFieldNewPwd_ = secureField("输入新密码");
  keyboard.addToolbar(textFieldNewPwd_, true, true);
  textFieldNewConfirmPwd_ = secureField("再次输入新密码");
  keyboard.addToolbar(textFieldNewConfirmPwd_, true, false, whileAlive<Self>([](Self& self) { self.actionDone(); }));

  const double width = viewWidth();
  setupFormTable(std::make_shared<platform::View>(platform::Rect(0, 0, width, 20)),
                 confirmFooter(platform::localized("完成"), whileAlive<Self>([](Self& self) { self.actionSend(); })));
  setUpContraint();
}

void TCChangePwdViewController::initService() {
  TCAccountFormViewController::initService();
  // Only the old password is looked at, and initViews puts no text in it, so the button starts
  // disabled.
  UIButtonTCButton::setIBtnEnableStatus(*confirmButton(), !textFieldPrevPwd_->text().empty());
}

void TCChangePwdViewController::actionDone() {
  for (const auto& f : formFields()) {
    // One empty field is enough to stop, without a message: with the old and new passwords typed
    // but the repeat blank, nothing is sent.
    if (f->text().empty()) return;
  }
  actionSend();
}

void TCChangePwdViewController::actionSend() {
  const std::string newPassword = textFieldNewPwd_->text();
  // A refused pair returns before the keyboard is dismissed and before any request. The old
  // password is not judged here; it goes to the server as typed.
  if (!checkNewPassword(newPassword, textFieldNewConfirmPwd_->text())) return;
  resignFormFields();
  showRequestOverlay(platform::localized("提交中"));
  // The success callback holds the screen weakly and tests it itself instead of using whileAlive,
  // because its storing part has to run even when the screen is gone.
  UserCenterService::sharedUserCenterService()->modifyPWDNewPwdOkBlockNgBlock(
      textFieldPrevPwd_->text(), newPassword,
      [weak = std::weak_ptr<Self>(std::dynamic_pointer_cast<Self>(shared_from_this())),
       newPassword](const nlohmann::json&) {
        // The remembered password follows the account's: the sign-in form offers the new one
        // after the sign-out below, and the box side sends it when entering a conference.
        NSUserDefaultsTCUserDefaults().setPassword(newPassword);
        // Only this notice depends on the screen. The sign-out below captures nothing and comes a
        // second later, which leaves the notice some time on display.
        if (auto self = weak.lock()) self->showChangedOverlay();
        // The password has changed whether or not this screen is still there.
        platform::MainLoop::shared().postDelayed(std::chrono::seconds(1),
                                                 [] { NSUserDefaultsTCUserDefaults().setIsLogin(false); });
      },
      failureShown(false));
}
