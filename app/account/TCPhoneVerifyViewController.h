#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/account/TCAccountFormViewController.h"
#include "platform/runloop/main_loop.h"

namespace platform {
class Button;
}  // namespace platform

// The one screen where the user types an SMS code. `type` 0 activates a registration (and
// signs in), 1 continues a password reset by phone to the new-password screen, 2 binds a new
// mobile number and then asks the user to sign in again. A 60-tick countdown (a repeating
// 1 s timer of the main loop, owned by the screen) holds back the resend button; it goes on
// under a screen pushed over this one and stops when this screen leaves what is shown
// (popped, or its stack dismissed) or goes. Main thread only.
class TCPhoneVerifyViewController : public TCAccountScreen, public platform::TextFieldDelegate {
 public:
  static constexpr int kCountdown = 60;

  ~TCPhoneVerifyViewController() override;
  std::string className() const override { return "TCPhoneVerifyViewController"; }

  unsigned type() const { return type_; }
  void setType(unsigned t) { type_ = t; }
  const std::string& strPhonenum() const { return strPhonenum_; }
  void setStrPhonenum(std::string v) { strPhonenum_ = std::move(v); }
  const std::string& ccodeText() const { return ccodeText_; }
  void setCcodeText(std::string v) { ccodeText_ = std::move(v); }
  const std::optional<std::string>& userId() const { return userId_; }
  void setUserId(std::optional<std::string> v) { userId_ = std::move(v); }

  void viewDidLoad() override;
  void viewDidDisappear(bool animated) override;
  void didMoveToParentViewController(platform::ViewController* parent) override;
  void initViews() override;
  void setUpContraint() override;
  void initService() override;

  void reStartTimer();
  void stopTimer();
  void refreshResendBtn();
  void actionResendCode();
  void actionSubmit();

  bool textFieldShouldChangeCharactersInRangeReplacementString(platform::TextField& field, platform::TextRange range,
                                                               const std::string& text) override;
  // A cleared code leaves nothing to submit.
  bool textFieldShouldClear(platform::TextField& field) override;

  std::shared_ptr<platform::TextField> textFieldID() const { return textFieldID_; }
  std::shared_ptr<platform::Button> btnResendCode() const { return btnResendCode_; }
  std::shared_ptr<platform::Button> btnSubmit() const { return btnSubmit_; }
  int timePassed() const { return timePassed_; }
  bool timerRunning() const { return timer_ != 0; }

 private:
  void setTextField();
  void resend();
  void onSubmitted();

  unsigned type_ = 0;
  std::string strPhonenum_, ccodeText_;
  std::optional<std::string> userId_;
  std::shared_ptr<platform::TextField> textFieldID_;
  std::shared_ptr<platform::Button> btnResendCode_;
  std::shared_ptr<platform::Button> btnSubmit_;
  platform::MainLoop::TimerId timer_ = 0;
  int timePassed_ = 0;

  // The screen itself, as its callbacks take it (whileAlive<Self>).
  using Self = TCPhoneVerifyViewController;
};
