#pragma once

#include <memory>
#include <string>

#include "app/account/TCAccountFormViewController.h"

class TCCountryNumButton;
namespace platform {
class Button;
class Label;
}  // namespace platform

// Registration with a name and a mobile number: shows the usage agreement, confirms the
// number, asks for the activation SMS and opens the code screen in its registration mode.
// Presented in a navigation controller of its own. Main thread only.
class TCRegisterViewController : public TCAccountFormViewController {
 public:
  static constexpr const char* kAgreementFile = "default.bundle/files/agreement";

  std::string className() const override { return "TCRegisterViewController"; }

  // Makes "open registration" of the account services present this screen.
  static void installOpener();
  // Presents a new registration screen, in its own navigation controller, from `from`'s
  // navigation controller (or `from` itself outside one).
  static void presentFrom(platform::ViewController* from);

  void viewDidLoad() override;
  void initViews() override;

  void actionCancel();
  void actionChoseCountryNum();
  void actionRegister();
  void actionShowContract();

  double tableViewHeightForFooterInSection(platform::TableView&, int) override { return 20; }

  std::shared_ptr<platform::TextField> textFieldID() const { return textFieldID_; }
  std::shared_ptr<platform::TextField> textFieldPhone() const { return textFieldPhone_; }
  std::shared_ptr<TCCountryNumButton> btnCountryNum() const { return btnCountryNum_; }
  const std::string& countryCode() const { return countryCode_; }

 private:
  void setTableViewTextField();
  std::shared_ptr<platform::View> tableViewFooter();
  void sendRegistration(const std::string& name, const std::string& mobile);

  std::shared_ptr<platform::TextField> textFieldID_, textFieldPhone_;
  std::shared_ptr<TCCountryNumButton> btnCountryNum_;
  std::string countryCode_ = "+86";
};
