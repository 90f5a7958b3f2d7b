#pragma once

#include <memory>
#include <string>

#include "app/account/TCAccountFormViewController.h"

// Changes the signed-in account's password: the old one, the new one twice; after a success
// the new password is the remembered one and the user is signed out, so that the sign-in form
// offers it. Opened from the profile. Main thread only.
class TCChangePwdViewController : public TCAccountFormViewController {
 public:
  std::string className() const override { return "TCChangePwdViewController"; }

  void viewDidLoad() override;
  void initViews() override;
  void initService() override;

  void actionSend();
  // Done of the repeat field's keyboard: sends only when all three fields hold text.
  void actionDone();

  std::shared_ptr<platform::TextField> textFieldPrevPwd() const { return textFieldPrevPwd_; }
  std::shared_ptr<platform::TextField> textFieldNewPwd() const { return textFieldNewPwd_; }
  std::shared_ptr<platform::TextField> textFieldNewConfirmPwd() const { return textFieldNewConfirmPwd_; }
  std::shared_ptr<UIButtonEnlargeEdge> btnSend() const { return confirmButton(); }

 private:
  std::shared_ptr<platform::TextField> textFieldPrevPwd_, textFieldNewPwd_, textFieldNewConfirmPwd_;

  // The screen itself, as its callbacks take it (whileAlive<Self>).
  using Self = TCChangePwdViewController;
};
