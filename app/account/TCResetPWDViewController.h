#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/account/TCAccountFormViewController.h"

class TCCountryNumButton;

// The first screen of the forgotten-password flow, by mobile number (kind 0: the server
// sends an SMS code, then the code screen in its reset mode) or by e-mail (kind 1: the server
// sends a reset mail, then the mail screen). The flow lives in a navigation controller
// presented by a sign-in screen and ends by dismissing it. Main thread only.
class TCResetPWDViewController : public TCAccountFormViewController {
 public:
  std::string className() const override { return "TCResetPWDViewController"; }

  // The sheet "选择找回方式!" of the sign-in screens: a choice presents a reset flow of that
  // kind in a navigation controller of its own from `from`.
  static void presentChoiceFrom(platform::ViewController& from);

  // Set by the opener before the view loads; fixed afterwards.
  std::uint64_t resetBy() const { return resetBy_; }
  void setResetBy(std::uint64_t kind) { resetBy_ = kind; }

  void viewDidLoad() override;
  void initViews() override;

  void actionCancel();
  void actionChoseCountryNum();
  void actionRegister();
  void actionDone();
  void actionResetByPhone();
  void actionResetBymail();

  std::shared_ptr<platform::TextField> textFieldMail() const { return textFieldMail_; }
  std::shared_ptr<platform::TextField> textFieldPhone() const { return textFieldPhone_; }
  std::shared_ptr<TCCountryNumButton> btnCountryNum() const { return btnCountryNum_; }
  std::shared_ptr<UIButtonEnlargeEdge> btnSendResetCode() const { return confirmButton(); }
  const std::string& countryCode() const { return countryCode_; }

 private:
  void setTableViewTextField();
  std::shared_ptr<platform::View> tableViewFooter();

  std::uint64_t resetBy_ = 0;
  std::shared_ptr<platform::TextField> textFieldMail_, textFieldPhone_;
  std::shared_ptr<TCCountryNumButton> btnCountryNum_;
  std::string countryCode_ = "+86";

  // The screen itself, as its callbacks take it (whileAlive<Self>).
  using Self = TCResetPWDViewController;
};
