#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/box/control/ChangeConfVoice.h"
#include "app/box/control/LoginVoiceWaiting.h"
#include "app/box/control/Rocker.h"
#include "app/box/control/TBDialViewController.h"
#include "app/box/services/TBMainCltService.h"
#include "app/uikit/TBBaseViewController.h"

class LDButton;
class SidebarController;
class TBUIView;
class TCAlertView;
class UIButtonEnlargeEdge;

namespace platform {
class BubbleSlider;
class Control;
class ImageView;
class Label;
struct Point;
}  // namespace platform

// The conference remote control: the main pane of the box container once the box has
// entered the conference. It gates every control but the exit on the conference data being
// ready, leaves the box (and the box screens) by the exit's sheet, and reacts to the box
// leaving the conference and to connection losses and reconnection; it shows the queued
// box tips while the side panel is closed. Main thread only; box notifications reach it on
// the main loop through TBMainCltService.
class TBMainCltViewController : public TBBaseViewController,
                                public TBMainCltServiceDelegete,
                                public RockerDelegate,
                                public ChangeConfVoiceDelegate,
                                public LoginVoiceWaitingDelegate,
                                public TBDialViewControllerDelegate {
 public:
  static constexpr double kFirstTipDelay = 0.8;
  static constexpr double kReconnectMsgDelay = 0.1;
  // The bubble stays this long after a tap on the volume track.
  static constexpr double kVolumePopUpTime = 3.0;
  // Zoom steps repeat this often while a zoom button is held.
  static constexpr double kZoomRepeatInterval = 0.25;
  static constexpr double kZoomToastTime = 2.0;
  // Unmuting a box that was never heard sounding brings it to the middle of the track.
  static constexpr float kDefaultUnmuteVolume = 5;
  // The dial pad stays this long after the box answered a telephone choice.
  static constexpr double kDialCloseDelay = 1.0;
  // The box's answer code that never shows a tip.
  static constexpr std::int64_t kSilentAudioResult = 1206;

  ~TBMainCltViewController() override;
  std::string className() const override { return "TBMainCltViewController"; }

  void initViews() override;
  void initService() override;

  // The container.
  std::shared_ptr<SidebarController> sidebarController() const { return sidebarController_.lock(); }
  void setSidebarController(std::weak_ptr<SidebarController> container) { sidebarController_ = std::move(container); }
  void onLoadFinish();
  void onShowSideBar();
  void onHideSideBar();

  // TBMainCltServiceDelegete.
  void onQuitConferenceNotify(const std::shared_ptr<CUserLoginJSON>& login) override;
  void onQuitConferenceAction() override;
  void onShowErrorMessage(const std::string& text) override;
  void onSelectAudioCommandRltWith(std::int64_t result, const std::shared_ptr<CAudioSelectorJSON>& audio) override;
  void onConfUserInfoUpdateNotify(const ConfUserInfoPtr& user) override;
  void onConfUserEnterNotify(const ConfUserInfoList& users) override;
  void onConfUserQuitNotifyUserName(std::int64_t userID, const std::optional<std::string>& userName) override;
  void onEnterConference() override;
  void onDisconnectBox(std::int64_t code) override;
  void onLoudSpeakerVolumeNotify(std::int32_t volume) override;
  void onPTZInfoNotify(const std::shared_ptr<CPTZInfo>& ptz) override;
  void onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>& event) override;

  // RockerDelegate: turning the camera while an arrow is held.
  void rockerTouchDown(Rocker& rocker) override;
  void rockerTouchUp(Rocker& rocker) override;

  // The gate: the conference data is ready.
  bool isMainCltViewEnable() const;
  // The view is loaded and lies in a window (the platform's appearance does not reach a
  // pane of the container).
  bool isVisible();
  static double cornerRadius();
  static double getVoiceManagerFont();

  void quitMeettingAction();
  void showAttendeeListAction();
  void quitTVBoxMainView();
  void unloadAllSubView();
  void showTipDelayToastOnView();
  void exitTipDelayToastOnView();
  void onShowTipDelayToast();
  void didBecomeActive();
  void onShowReconnectMsg();
  void showReconnectAlertViewWithMsg(const std::optional<std::string>& msg);

  // The loudspeaker volume.
  // A slider value as a whole volume: values inside (0, 1) give 1 and inside (9, 10) give 9,
  // so that only the very ends of the track reach 0 and 10; others round up.
  static float getVolume(float value);
  // The bubble's text for a slider value.
  std::string volumeText(float value) const;
  void sliderChange();
  // A tap on the track, at a point of the slider.
  void sliderTapped(const platform::Point& where);
  // Sends the slider's value when it is a whole step away from the last one.
  void volumeChange();
  void hideVolumePopUpViewAnimated();
  void setVolumeImageState(float volume);
  void muteActionPress();
  void showSoundLevel();
  bool isLocalMate() const { return isLocalMate_; }
  float lastVolume() const { return lastVolume_; }

  // The camera zoom.
  void addFocusTouchDown();
  void minusFocusTouchDown();
  void addFocusTouchUp();
  void minusFocusTouchUp();
  void startLongPressTime();
  void longPressTimeAction();
  void stopLongPressTime();
  bool isZoomRepeating() const { return longPressTimer_ != 0; }
  void refreshRatio();

  // ChangeConfVoiceDelegate, LoginVoiceWaitingDelegate and TBDialViewControllerDelegate (a
  // hang-up on either waiting overlay comes here).
  void OnAfterCloseView() override;
  bool OnChooseConfVoice(std::int32_t kind) override;
  void onHangUp() override;
  void onChoosePSTNVoiceWithNum(const std::string& number) override;

  // The box's own audio: which way it joins, and its mute.
  void StartVoiceAction();
  void ChangeTelAction();
  void loadChangeConfVoiceView();
  void loadLoginVoiceWaitingView(std::int32_t kind);
  // Presents the dial pad from the container.
  void loadDialView();
  void choosePSTNVoiceWithNum(const std::string& number);
  std::shared_ptr<ChangeConfVoice> changeConfVoiceView() const { return changeConfVoiceView_; }
  std::shared_ptr<TBDialViewController> dialViewController() const { return dialViewController_; }
  void showIsMuteattendeeInfo();
  void tipChooseVoiceLabelView();
  void MuteSelfAction();
  void recordingViewPress();
  // The tip text of an audio answer's result code; none for success, 1206 and unknown codes.
  static std::optional<std::string> getSelectAudioCommandErrorCode(std::int64_t code);
  std::shared_ptr<platform::Label> tipChooseVoiceLabel() const { return tipChooseVoiceLabel_; }

  // The control groups' operations.
  void displayAudioChooseView();
  void refreshChooseVoiceLabelView();
  void unloadChangeConfVoiceView();
  void unloadDialView();
  void unloadLoginVoiceWaitingView();

  // The views.
  const platform::Rect& rcTip() const { return rcTip_; }
  std::shared_ptr<UIButtonEnlargeEdge> quitMeettingButton() const { return quitMeettingButton_; }
  std::shared_ptr<UIButtonEnlargeEdge> meettingListButton() const { return meettingListButton_; }
  std::shared_ptr<platform::Label> quitMeettingLabel() const { return quitMeettingLabel_; }
  std::shared_ptr<platform::Label> meettingListLabel() const { return meettingListLabel_; }
  std::shared_ptr<platform::Label> remoteControl() const { return remoteControl_; }
  std::shared_ptr<platform::View> shotView() const { return shotView_; }
  std::shared_ptr<Rocker> rocker() const { return rocker_; }
  std::shared_ptr<platform::Label> ratiolbl() const { return ratiolbl_; }
  std::shared_ptr<UIButtonEnlargeEdge> addFocusBtn() const { return addFocusBtn_; }
  std::shared_ptr<UIButtonEnlargeEdge> minusFocusBtn() const { return minusFocusBtn_; }
  std::shared_ptr<platform::View> cloudBottomView() const { return cloudBottomView_; }
  std::shared_ptr<platform::BubbleSlider> slider() const { return slider_; }
  std::shared_ptr<LDButton> volumeSmallImageView() const { return volumeSmallImageView_; }
  std::shared_ptr<LDButton> recordingView() const { return recordingView_; }
  std::shared_ptr<UIButtonEnlargeEdge> voiceChooseBtn() const { return voiceChooseBtn_; }
  std::shared_ptr<UIButtonEnlargeEdge> changeTelBtn() const { return changeTelBtn_; }
  std::shared_ptr<UIButtonEnlargeEdge> muteSelfBtn() const { return muteSelfBtn_; }
  std::shared_ptr<TCAlertView> reconnectAlertView() const { return reconnectAlertView_; }
  // The audio waiting overlay, once made.
  std::shared_ptr<TBUIView> loginVoiceWaiting() const { return loginVoiceWaiting_; }
  void setLoginVoiceWaiting(std::shared_ptr<TBUIView> overlay) { loginVoiceWaiting_ = std::move(overlay); }

 protected:
  // The toasts lie in the pane's own view, never in the navigation controller's, so that
  // nothing of them is left over the screens the user returns to.
  std::shared_ptr<platform::View> toastParent() override;

 private:
  void quitMeettings();
  void meettingLists();
  void displayView();
  void initData();
  // Shows the gate's tip when it is closed.
  bool passesGate();
  void addAction(platform::Control& control, unsigned events, void (TBMainCltViewController::*action)());
  void styleMuteSelfButton(bool muted);
  // The current zoom step, 1 while the box has not reported one.
  static int zoomStep();
  void zoomPress(bool in);
  void zoomRelease(bool in);
  void setUpSlider();
  void showLeaveAlert(const std::string& text);
  void stopObservingActivation();
  std::weak_ptr<TBMainCltViewController> weakSelf();

  std::weak_ptr<SidebarController> sidebarController_;
  std::shared_ptr<platform::Label> remoteControl_;
  std::shared_ptr<UIButtonEnlargeEdge> quitMeettingButton_;
  std::shared_ptr<platform::Label> quitMeettingLabel_;
  std::shared_ptr<UIButtonEnlargeEdge> meettingListButton_;
  std::shared_ptr<platform::Label> meettingListLabel_;
  std::shared_ptr<platform::View> shotView_;
  std::shared_ptr<Rocker> rocker_;
  std::shared_ptr<platform::Label> ratiolbl_;
  std::shared_ptr<UIButtonEnlargeEdge> addFocusBtn_;
  std::shared_ptr<UIButtonEnlargeEdge> minusFocusBtn_;
  std::shared_ptr<platform::Label> focusCaption_;
  std::shared_ptr<platform::View> cloudBottomView_;
  std::shared_ptr<platform::BubbleSlider> slider_;
  std::shared_ptr<LDButton> volumeSmallImageView_;
  std::shared_ptr<LDButton> recordingView_;
  std::shared_ptr<UIButtonEnlargeEdge> voiceChooseBtn_;
  std::shared_ptr<UIButtonEnlargeEdge> changeTelBtn_;
  std::shared_ptr<UIButtonEnlargeEdge> muteSelfBtn_;
  std::shared_ptr<TBUIView> loginVoiceWaiting_;
  std::shared_ptr<platform::Label> tipChooseVoiceLabel_;
  std::shared_ptr<ChangeConfVoice> changeConfVoiceView_;
  std::shared_ptr<TBDialViewController> dialViewController_;
  std::uint64_t dialClose_ = 0;
  std::shared_ptr<TCAlertView> reconnectAlertView_;
  bool isLoadChooseVoiceView_ = false;
  bool isLocalMate_ = false;
  float lastVolume_ = 0;
  // The last volume of 1 or more shown or sent; 0 while none is known.
  float lastAudibleVolume_ = 0;
  bool isZoom_ = false;
  std::uint64_t longPressTimer_ = 0;
  // A turn this screen started and has not stopped yet.
  bool turning_ = false;
  platform::Rect rcTip_;
  std::uint64_t activeObserver_ = 0;
  std::uint64_t firstTip_ = 0;
};
