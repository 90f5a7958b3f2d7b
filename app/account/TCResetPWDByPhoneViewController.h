#pragma once

#include <memory>
#include <string>

#include "app/account/TCAccountFormViewController.h"

// The last step of a password reset by phone: the new password twice, checked here and sent
// with the number; success signs the user in, remembers the new password for the sign-in
// form and closes the whole reset flow.
// Main thread only.
class TCResetPWDByPhoneViewController : public TCAccountFormViewController {
 public:
  std::string className() const override { return "TCResetPWDByPhoneViewController"; }

  const std::string& strPhonenum() const { return strPhonenum_; }
  void setStrPhonenum(std::string v) { strPhonenum_ = std::move(v); }
  const std::string& ccodeText() const { return ccodeText_; }
  void setCcodeText(std::string v) { ccodeText_ = std::move(v); }

  void viewDidLoad() override;
  void initViews() override;
  void initService() override;

  void actionSend();
  // Done of the repeat field's keyboard: sends only when both fields hold text.
  void actionDone();

  std::shared_ptr<platform::TextField> textFieldNewPwd() const { return textFieldNewPwd_; }
  std::shared_ptr<platform::TextField> textFieldNewConfirmPwd() const { return textFieldNewConfirmPwd_; }

 private:
  std::shared_ptr<platform::View> tableViewHeader();
  std::shared_ptr<platform::View> tableViewFooter();

  std::string strPhonenum_, ccodeText_;
  std::shared_ptr<platform::TextField> textFieldNewPwd_, textFieldNewConfirmPwd_;

  // The screen itself, as its callbacks take it (whileAlive<Self>).
  using Self = TCResetPWDByPhoneViewController;
};
