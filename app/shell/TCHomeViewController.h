#pragma once

#include <memory>
#include <optional>

#include "app/uikit/TCBaseViewController.h"
#include "platform/ui/color.h"

namespace platform {
class Button;
class ImageView;
class Label;
}  // namespace platform

// The welcome page for a user who is not signed in: background, logo and name, and a row
// of two halves leading to registration and to sign-in; a double tap on the logo opens the
// server chooser. With a stored sign-in identifier the sign-in screen is pushed at once.
// The three screens come from the screen registry. The navigation bar is transparent while
// the page is shown. Main thread only.
class TCHomeViewController : public TCBaseViewController {
 public:
  static constexpr double kLogoTopRatio = 0.27;
  static constexpr double kButtonRowTopRatio = 0.68;
  static constexpr double kButtonRowHeight = 54;

  std::string className() const override { return "TCHomeViewController"; }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void initViews() override;
  void setUpContraint() override;

  void actionRegister();
  void actionLogin();
  void actionChoseServer();

  std::shared_ptr<platform::ImageView> logoImgView() const { return logoImgView_; }
  std::shared_ptr<platform::Label> labelLogo() const { return labelLogo_; }
  std::shared_ptr<platform::View> viewBtn() const { return viewBtn_; }
  std::shared_ptr<platform::Button> btnRegister() const { return btnRegister_; }
  std::shared_ptr<platform::Button> btnLogin() const { return btnLogin_; }
  std::shared_ptr<platform::ViewController> choseServerViewController() const { return choseServerViewController_; }

 private:
  std::shared_ptr<platform::Label> makeLabelLogo() const;
  std::shared_ptr<platform::View> viewBtnLogin();
  void push(const std::shared_ptr<platform::ViewController>& screen);

  std::shared_ptr<platform::ImageView> background_;
  std::shared_ptr<platform::ImageView> logoImgView_;
  std::shared_ptr<platform::Label> labelLogo_;
  std::shared_ptr<platform::View> viewBtn_;
  std::shared_ptr<platform::Button> btnRegister_;
  std::shared_ptr<platform::Button> btnLogin_;
  std::shared_ptr<platform::ViewController> choseServerViewController_;
};
