#pragma once

#include <functional>
#include <memory>

#include "app/meetings/TCAutoCompleteTextField.h"
#include "app/shell/TCTabView.h"
#include "app/uikit/TCBaseViewController.h"
#include "platform/foundation/notification_center.h"

namespace platform {
class Button;
class ImageView;
class Label;
}  // namespace platform

class GridChoseView;
class TCMainScrollView;

// The home screen: the root of the signed-in navigation stack. The avatar and greeting
// follow the stored profile, the passcode field offers the recent meetings, and join now
// hands the passcode to the pairing service and opens the scanner. Its gesture view lies
// beneath everything, spread over the whole root view, and carries the side container's
// pan and tap. The meeting-list tab, the "多方通话" button and the invitation chooser are
// built but never shown. Main thread only.
class TCMainViewController : public TCBaseViewController,
                             public TCAutoCompleteTextFieldDelegate,
                             public TCTabViewDelegate {
 public:
  static constexpr double kAvatarSide = 110;
  static constexpr double kAvatarTop = 70;
  static constexpr double kGreetingGap = 16;
  static constexpr double kFieldBottomBelowGreeting = 44 + 62;
  static constexpr double kFieldSideInset = 36;
  static constexpr double kFieldTopWhileOpen = 20;
  static constexpr double kButtonGap = 32;
  static constexpr double kButtonHeight = 44;

  TCMainViewController();
  ~TCMainViewController() override;
  std::string className() const override { return "TCMainViewController"; }

  void loadView() override;
  void viewDidLoad() override;
  void initViews() override;
  void setUpContraint() override;
  void initService() override;

  void resetData();
  void setViewEnabledExceptEnterMeeting(bool enabled);
  void networkingReachabilityDidChangeNotification(const platform::Notification& note);
  void actionGotoProfile();
  void actionNaviLeft();
  void actionNaviRight() {}
  void actionEnterMeeting();
  void becomeActive(bool active) override;
  // Also resigns the passcode field, which closes its drop-down. The side container calls
  // it on the home screen itself.
  bool endEditing(bool force);
  void didTapTabView(TCTabView& tab) override;

  // The dormant invitation chooser.
  void showInvite();
  void setChoseView() {}
  void actionDismissInvite();
  void dismissChoseViewWithDurationCompletion(double duration, std::function<void()> completion);
  void startInviteViewController();

  std::shared_ptr<platform::ImageView> avatorImgView() const { return avatorImgView_; }
  std::shared_ptr<platform::Label> labelHiMessage() const { return labelHiMessage_; }
  std::shared_ptr<TCAutoCompleteTextField> autoCompleteField() const { return autoCompleteField_; }
  std::shared_ptr<platform::Button> btnEnterMeeting() const { return btnEnterMeeting_; }
  std::shared_ptr<TCTabView> tabView() const { return tabView_; }
  std::shared_ptr<platform::ViewController> mainConfListViewController() const { return mainConfListViewController_; }
  std::shared_ptr<GridChoseView> choseView() const { return choseView_; }
  std::shared_ptr<platform::Button> btnRight() const { return btnRight_; }
  std::shared_ptr<platform::Button> btnRight2() const { return btnRight2_; }
  // How many times the recent-meeting history was asked for.
  int appDataRefreshes() const { return appDataRefreshes_; }

 private:
  std::shared_ptr<platform::Label> makeLabelHiMessage() const;
  std::shared_ptr<platform::Button> makeBtnEnterMeeting();
  void layoutFieldOpen(bool open);
  void refreshHistory();

  std::shared_ptr<TCMainScrollView> scrollRoot_;
  std::shared_ptr<platform::ImageView> avatorImgView_;
  std::shared_ptr<platform::Label> labelHiMessage_;
  std::shared_ptr<TCAutoCompleteTextField> autoCompleteField_;
  std::shared_ptr<platform::Button> btnEnterMeeting_;
  std::shared_ptr<TCTabView> tabView_;
  std::shared_ptr<platform::ViewController> mainConfListViewController_;
  std::shared_ptr<GridChoseView> choseView_;
  std::shared_ptr<platform::Button> btnRight_;
  std::shared_ptr<platform::Button> btnRight2_;
  std::shared_ptr<platform::BarButtonItem> leftItem_;
  std::shared_ptr<platform::BarButtonItem> rightItem_;
  int appDataRefreshes_ = 0;
  // The history was refused for want of a network (at launch the status is not known yet):
  // the first report of a reachable network asks again.
  bool historyAwaitsNetwork_ = false;
};
