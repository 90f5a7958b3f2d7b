#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/box/control/TBUIView.h"

namespace platform {
class Button;
class ImageView;
class Label;
}  // namespace platform

class LoginVoiceWaitingDelegate {
 public:
  virtual ~LoginVoiceWaitingDelegate() = default;
  // The own attendee's audio was closed from the overlay (or the box refused to close it and
  // the overlay gave up waiting).
  virtual void onHangUp() {}
};

// The white page that covers the whole key window while the box joins its audio to the
// conference: a picture and a line for the kind (1 network voice, 2 telephone voice) and a
// hang-up button that asks the box to close the own attendee's audio. Each box screen that
// shows it keeps its own. Main thread only.
class LoginVoiceWaiting : public TBUIView {
 public:
  static constexpr std::int32_t kNetVoice = 1;
  static constexpr std::int32_t kTelVoice = 2;

  std::string kind() const override { return "LoginVoiceWaiting"; }

  // Builds the page over the main screen's bounds; called once, right after creation.
  LoginVoiceWaiting& loadViewWithDelegate(std::weak_ptr<LoginVoiceWaitingDelegate> delegate);

  std::int32_t type() const { return type_; }
  void setType(std::int32_t type) { type_ = type; }
  // The picture and text of the current kind; another kind leaves what was shown.
  void refreshView();
  void RemoveView();
  // Shows the kind on the key window, above every screen and bar.
  void showOnKeyWindow(std::int32_t type);
  void HangUp(const platform::Button* button);

  std::shared_ptr<platform::ImageView> chooseImgView() const { return chooseImgView_; }
  std::shared_ptr<platform::Label> chooseTxtlabel() const { return chooseTxtlabel_; }
  std::shared_ptr<platform::Button> hangUpButton() const { return hangUpButton_; }

 private:
  void hungUp();

  std::int32_t type_ = 0;
  std::weak_ptr<LoginVoiceWaitingDelegate> delegate_;
  std::shared_ptr<platform::ImageView> chooseImgView_;
  std::shared_ptr<platform::Label> chooseTxtlabel_;
  std::shared_ptr<platform::Button> hangUpButton_;
};
