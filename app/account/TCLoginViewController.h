#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/account/TCAccountFormViewController.h"

class TCCountryNumButton;
class TCUITableView;
namespace platform {
class ImageView;
}  // namespace platform

// The sign-in screen: an account (e-mail address here, mobile number in the phone subclass)
// and a password, remembered after a success and filled in again at the next launch. It leads
// to registration, password reset, enterprise sign-in, the phone sign-in and (three taps on
// the avatar) the server chooser. The shell makes one per process as the root of the sign-in
// window. Main thread only.
class TCLoginViewController : public TCAccountScreen,
                              public platform::TableViewDataSource,
                              public platform::TableViewDelegate {
 public:
  static constexpr const char* kCellIdentifier = "CellIdentifier";

  ~TCLoginViewController() override;
  std::string className() const override { return "TCLoginViewController"; }

  // Makes "open sign-in" of the account services push a new sign-in screen.
  static void installOpener();

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void initViews() override;
  void initService() override;
  void setUpContraint() override;

  virtual void setTableViewTextField();
  virtual void setupTableViewMain();
  virtual std::shared_ptr<platform::View> tableViewHeader();
  virtual std::shared_ptr<platform::View> tableViewFooter();
  virtual void setLoginTypeView();
  virtual void showRemenberdLoginType();
  // Fills the e-mail address and password remembered for an e-mail sign-in (other remembered
  // types, and a remembered account that is no e-mail address, leave the fields as they
  // are), as a launch does, and sets the login button's state.
  // The shell calls it when a sign-out brings this screen back, so a password changed since
  // is the one offered. The placeholder password of a sign-in by SMS code is never offered:
  // the password field then starts empty.
  void restoreRememberedSignIn();
  // 1: the country-code button, "输入手机号", number pad; 0: "输入邮箱", e-mail keyboard.
  void setLoginType(std::int64_t type);
  void resetData();
  void textFieldDidChange();
  void actionDone();
  void actionLogin();
  void afterLogin();

  void actionChoseCountryNum();
  void actionChoseServer();
  void actionChangeLoginType();
  void actionLoginTypeEnt();
  void actionRegister();
  void actionResetPWD();

  int tableViewNumberOfRowsInSection(platform::TableView&, int) override { return 2; }
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView&,
                                                                        platform::IndexPath ip) override;
  double tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override { return 54; }

  std::shared_ptr<platform::TextField> textFieldID() const { return textFieldID_; }
  std::shared_ptr<platform::TextField> textFieldPassword() const { return textFieldPassword_; }
  std::shared_ptr<platform::Button> btnLogin() const { return btnLogin_; }
  std::shared_ptr<platform::ImageView> avatorImgView() const { return avatorImgView_; }
  std::shared_ptr<TCCountryNumButton> btnCountryNum() const { return btnCountryNum_; }
  std::shared_ptr<TCUITableView> tableViewMain() const { return tableViewMain_; }
  std::int64_t currentType() const { return currentType_; }
  const std::string& countryCode() const { return countryCode_; }

 protected:
  // The login button: the themed main button, as wide as the account field, 44 high.
  std::shared_ptr<platform::Button> makeLoginButton();

  std::shared_ptr<platform::TextField> textFieldID_, textFieldPassword_;
  std::shared_ptr<platform::Button> btnLogin_;
  std::shared_ptr<platform::ImageView> avatorImgView_;
  std::shared_ptr<TCCountryNumButton> btnCountryNum_;
  std::shared_ptr<TCUITableView> tableViewMain_;
  std::int64_t currentType_ = 0;
  std::string countryCode_ = "+86";

 private:
  // The screen itself, as its callbacks take it (whileAlive<Self>).
  using Self = TCLoginViewController;
};

// The sign-in with a mobile number, a calling code and a password; presented by the sign-in
// screen in a navigation controller of its own and closed by its "取消".
class TCLoginByPhoneViewController : public TCLoginViewController {
 public:
  std::string className() const override { return "TCLoginByPhoneViewController"; }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void initService() override;
  void setupTableViewMain() override;
  std::shared_ptr<platform::View> tableViewHeader() override;
  std::shared_ptr<platform::View> tableViewFooter() override;
  void setLoginTypeView() override {}
  void showRemenberdLoginType() override {}
  void actionCancel();

  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView&,
                                                                        platform::IndexPath ip) override;
  void tableViewWillDisplayCellForRowAtIndexPath(platform::TableView&, platform::TableViewCell& cell,
                                                 platform::IndexPath) override;
  double tableViewHeightForFooterInSection(platform::TableView&, int) override { return 45; }
};
