#pragma once

#include <memory>
#include <string>

#include "app/uikit/TCBaseViewController.h"

class GridChoseView;
class TCContactInviteView;
class TCMutiCallInvite;
class TCWXQQMailInvite;
namespace platform {
class Button;
}

// The screen that starts a new meeting by inviting people: it opens on the panel of the way
// chosen last (the setting `inviteType`: 0 contacts, 1 phone, 2 QQ, 3 WeChat, 4 mail; any
// other value shows the chooser), and "其他邀请" slides up the chooser, whose tiles store
// a new way and show its panel. Main thread only.
class TCInviteMainViewController : public TCBaseViewController {
 public:
  static constexpr double kSlideSeconds = 0.3;

  std::string className() const override { return "TCInviteMainViewController"; }
  void initViews() override;
  void setUpContraint() override;

  void setChoseView();
  void setUpLastChoice();
  void setInviteWXQQMail();
  void showOtherInvite();
  void hideOtherInvite();
  void actionShowOtherInvite();

  const std::shared_ptr<platform::View>& loaderView() const { return loaderView_; }
  const std::shared_ptr<GridChoseView>& choseView() const { return choseView_; }
  const std::shared_ptr<TCContactInviteView>& contactInviteView() const { return contactInviteView_; }
  const std::shared_ptr<TCMutiCallInvite>& mutiCallInvite() const { return mutiCallInvite_; }
  const std::shared_ptr<TCWXQQMailInvite>& wxQQMailInvite() const { return wxQQMailInvite_; }
  // The bar button while shown.
  const std::shared_ptr<platform::Button>& btnOther() const { return btnOther_; }

 private:
  void showPanel(const std::shared_ptr<platform::View>& panel, const std::string& title);

  std::shared_ptr<platform::View> loaderView_;
  std::shared_ptr<GridChoseView> choseView_;
  std::shared_ptr<TCContactInviteView> contactInviteView_;
  std::shared_ptr<TCMutiCallInvite> mutiCallInvite_;
  std::shared_ptr<TCWXQQMailInvite> wxQQMailInvite_;
  std::shared_ptr<platform::Button> btnOther_;
};
