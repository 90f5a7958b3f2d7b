#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/box/control/LoginVoiceWaiting.h"
#include "app/box/control/TBCommonViewController.h"
#include "app/box/control/TBDialAutoCompleteTextField.h"

class UIButtonEnlargeEdge;

namespace platform {
class ImageView;
}  // namespace platform

class TBDialViewControllerDelegate {
 public:
  virtual ~TBDialViewControllerDelegate() = default;
  // A valid number was dialled: digits, "*" and "#" only.
  virtual void onChoosePSTNVoiceWithNum(const std::string& /*number*/) {}
  // The user hung up on the waiting overlay, which has asked the box to close the audio.
  virtual void onHangUp() {}
};

// The dial pad for the box's telephone line: the number field with the recent numbers, the
// twelve keys, dial and delete. A valid number covers the key window with the telephone
// waiting overlay and goes to the delegate (the main control screen), which closes the pad
// once the box has answered. The main control screen keeps one pad and presents it again,
// so the last number shows again. Main thread only.
class TBDialViewController : public TBCommonViewController,
                             public TBDialAutoCompleteTextFieldDelegate,
                             public LoginVoiceWaitingDelegate {
 public:
  // Longer than any telephone number; keeps a damaged history or a stuck key from growing
  // the field without end.
  static constexpr std::size_t kMaxCallNumLength = 32;

  std::string className() const override { return "TBDialViewController"; }

  void setDelegate(std::weak_ptr<TBDialViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<TBDialViewControllerDelegate> delegate() const { return delegate_.lock(); }

  void initViews() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void dismissSelf() override;

  // Called by the main control screen.
  void loadData();
  void removeSelfView();

  // The tip hooks: over the waiting overlay while it lies on the key window, else here.
  void onShowTipDelayToast(const platform::Rect& frame) override;
  void onExitShowTipDelayToast() override;
  void onSelectNum(const std::string& number) override;
  void onHangUp() override;

  // The keys by tag: 1-9, 10 "*", 11 "0", 12 "#"; null and "" for other tags.
  std::shared_ptr<UIButtonEnlargeEdge> getBtnByNum(int tag);
  static std::string getBtnTextByNum(int tag);
  void selectNum(const UIButtonEnlargeEdge* button);
  void clearCallNum(const UIButtonEnlargeEdge* button);
  void dialTelephoneNum(const UIButtonEnlargeEdge* button);

  // Blanks and dashes removed.
  static std::string getCallNum(const std::string& text);
  // 3-4-rest with blanks for a mobile number, 3-rest with a dash for a fixed line.
  static std::string getFormatCallString(const std::string& number);
  // The localised error to show, or nothing when the number may be dialled.
  static std::optional<std::string> isValidNum(const std::string& number);

  void displayContraint();
  void loadLoginVoiceWaitingView(std::int32_t type);
  void unloadLoginVoiceWaitingView();

  std::shared_ptr<TBDialAutoCompleteTextField> autoCompleteField() const { return autoCompleteField_; }
  std::shared_ptr<UIButtonEnlargeEdge> btnDial() const { return btnDial_; }
  std::shared_ptr<UIButtonEnlargeEdge> btnClear() const { return btnClear_; }
  std::shared_ptr<platform::ImageView> aGrayDailBgImageV() const { return aGrayDailBgImageV_; }
  std::shared_ptr<platform::ImageView> aGrayBottomBgImageV() const { return aGrayBottomBgImageV_; }
  std::shared_ptr<LoginVoiceWaiting> loginVoiceWaiting() const { return loginVoiceWaiting_; }
  const platform::Rect& rcTip() const { return rcTip_; }
  const platform::Rect& rcWaitTip() const { return rcWaitTip_; }

 private:
  void displayView();
  bool isVisible();
  std::shared_ptr<UIButtonEnlargeEdge> makeButton(void (TBDialViewController::*action)(const UIButtonEnlargeEdge*));

  std::weak_ptr<TBDialViewControllerDelegate> delegate_;
  std::shared_ptr<TBDialAutoCompleteTextField> autoCompleteField_;
  std::shared_ptr<UIButtonEnlargeEdge> keys_[12];
  std::shared_ptr<UIButtonEnlargeEdge> btnDial_;
  std::shared_ptr<UIButtonEnlargeEdge> btnClear_;
  std::shared_ptr<platform::ImageView> aGrayDailBgImageV_;
  std::shared_ptr<platform::ImageView> aGrayBottomBgImageV_;
  std::shared_ptr<LoginVoiceWaiting> loginVoiceWaiting_;
  platform::Rect rcTip_;
  platform::Rect rcWaitTip_;
};
