#pragma once

#include <memory>
#include <string>

#include "app/account/TCAccountFormViewController.h"

namespace platform {
class Button;
class Label;
}  // namespace platform

// Base of the screens shown after a mail went out: a message naming the address, a link
// "收不到验证码？" whose sheet asks for the mail again, and the confirm button "确认".
// Subclasses may put a view between the message and the link. Main thread only.
class TCMailSentScreen : public TCAccountScreen {
 public:
  std::string className() const override { return "TCMailSentScreen"; }

  void viewDidLoad() override;
  void initViews() override;
  void setUpContraint() override;

  // The sheet offering "重新获取验证码" and "取消".
  void actionResendCode();
  virtual void actionSubmit() = 0;

  std::shared_ptr<platform::Label> labelHiMessage() const { return labelHiMessage_; }
  std::shared_ptr<platform::Button> btnResendCode() const { return btnResendCode_; }
  std::shared_ptr<platform::Button> btnSubmit() const { return btnSubmit_; }

 protected:
  virtual void resend() = 0;
  virtual platform::Color resendTitleColor() const;
  // The view placed under the message (full width, 54 high), or none.
  virtual std::shared_ptr<platform::View> middleView() { return nullptr; }

  std::shared_ptr<platform::Label> labelHiMessage_;
  std::shared_ptr<platform::Button> btnResendCode_, btnSubmit_;

 private:
  // The screen itself, as its callbacks take it (whileAlive<Self>).
  using Self = TCMailSentScreen;
};
