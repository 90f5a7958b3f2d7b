#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/account/TCAccountFormViewController.h"

// Sign-in with an enterprise site account: the site's name (the service's domain suffix is
// added here), the domain account and its password. The site is remembered after a success;
// the other fields start empty. Presented by the sign-in screen in a navigation controller of
// its own. Main thread only.
class TCEnterpriseLoginViewController : public TCAccountFormViewController {
 public:
  std::string className() const override { return "TCEnterpriseLoginViewController"; }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void initViews() override;
  void initService() override;

  void actionCancel();
  void actionDone();
  void actionLogin();
  void afterLogin();
  void actionResetPWD();

  // The edit is allowed; "登录" is enabled while all three fields would hold text, and an edit
  // of the password forgets the remembered one.
  bool textFieldShouldChangeCharactersInRangeReplacementString(platform::TextField& field, platform::TextRange range,
                                                               const std::string& text) override;
  double tableViewHeightForFooterInSection(platform::TableView&, int) override { return 45; }

  std::shared_ptr<platform::TextField> textFieldDomin() const { return textFieldDomin_; }
  std::shared_ptr<platform::TextField> textFieldID() const { return textFieldID_; }
  std::shared_ptr<platform::TextField> textFieldPassword() const { return textFieldPassword_; }
  std::shared_ptr<UIButtonEnlargeEdge> btnLogin() const { return confirmButton(); }
  std::int64_t currentType() const { return currentType_; }

 private:
  void setTableViewTextField();
  std::shared_ptr<platform::View> tableViewFooter();

  std::shared_ptr<platform::TextField> textFieldDomin_, textFieldID_, textFieldPassword_;
  std::int64_t currentType_ = 2;

  // The screen itself, as its callbacks take it (whileAlive<Self>).
  using Self = TCEnterpriseLoginViewController;
};
