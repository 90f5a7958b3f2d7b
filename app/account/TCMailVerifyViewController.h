#pragma once

#include <string>

#include "app/account/TCMailSentScreen.h"

// The last screen of a password reset by e-mail: names the address the reset mail went to,
// asks for the mail again on request and closes the whole reset flow on "确认". The password
// itself changes through the mail. Main thread only.
class TCMailVerifyViewController : public TCMailSentScreen {
 public:
  std::string className() const override { return "TCMailVerifyViewController"; }

  const std::string& strMail() const { return strMail_; }
  void setStrMail(std::string v) { strMail_ = std::move(v); }

  void initService() override;
  void actionSubmit() override;

 protected:
  void resend() override;

 private:
  std::string strMail_;

  // The screen itself, as its callbacks take it (whileAlive<Self>).
  using Self = TCMailVerifyViewController;
};
