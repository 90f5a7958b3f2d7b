#pragma once

#include <memory>
#include <string>

#include "app/account/TCAccountFormViewController.h"

// Asks the server to send a verification mail to a new address for the signed-in account;
// once accepted, the address is pending (`newMail`) and the verification screen follows.
// The stored `email` is never changed here. Opened from the profile. Main thread only.
class TCChangeEmailViewController : public TCAccountFormViewController {
 public:
  std::string className() const override { return "TCChangeEmailViewController"; }

  void viewDidLoad() override;
  void initViews() override;
  void initService() override;

  void actionSend();
  void actionDone();

  std::shared_ptr<platform::TextField> textFieldEmail() const { return textFieldEmail_; }
  std::shared_ptr<UIButtonEnlargeEdge> btnSend() const { return confirmButton(); }

 private:
  std::shared_ptr<platform::TextField> textFieldEmail_;

  // The screen itself, as its callbacks take it (whileAlive<Self>).
  using Self = TCChangeEmailViewController;
};
