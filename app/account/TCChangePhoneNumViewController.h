#pragma once

#include <memory>
#include <string>

#include "app/account/TCAccountFormViewController.h"

class TCCountryNumButton;

// Binds a new mobile number to the signed-in account: the server sends an SMS code to the
// number, confirmed on the code screen in its change-of-number mode. Stores nothing.
// Opened from the profile. Main thread only.
class TCChangePhoneNumViewController : public TCAccountFormViewController {
 public:
  std::string className() const override { return "TCChangePhoneNumViewController"; }

  void viewDidLoad() override;
  void initViews() override;
  void initService() override;

  void actionChoseCountryNum();
  void actionDone();
  void actionRegister();

  std::shared_ptr<platform::TextField> textFieldPhone() const { return textFieldPhone_; }
  std::shared_ptr<TCCountryNumButton> btnCountryNum() const { return btnCountryNum_; }
  std::shared_ptr<UIButtonEnlargeEdge> btnRegister() const { return confirmButton(); }
  const std::string& countryCode() const { return countryCode_; }

 private:
  std::shared_ptr<platform::TextField> textFieldPhone_;
  std::shared_ptr<TCCountryNumButton> btnCountryNum_;
  std::string countryCode_ = "+86";

  // The screen itself, as its callbacks take it (whileAlive<Self>).
  using Self = TCChangePhoneNumViewController;
};
