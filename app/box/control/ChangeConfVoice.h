#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/view.h"

namespace platform {
class Button;
class GestureRecognizer;
class ImageView;
class Label;
}  // namespace platform

// Hears the audio chooser: closed by a touch outside its sheet, or a choice made.
class ChangeConfVoiceDelegate {
 public:
  virtual ~ChangeConfVoiceDelegate() = default;
  virtual void OnAfterCloseView() {}
  // 1 network voice, 2 telephone voice. Answers whether the delegate takes choices at all:
  // the chooser stays open for one that does not.
  virtual bool OnChooseConfVoice(std::int32_t) { return false; }
};

// The audio chooser: a full-screen view with a sheet at the bottom holding the network-voice
// and telephone-voice choices. A touch outside the sheet closes it; a choice goes to the
// delegate (held weakly) and closes it. Built once and shown again as it is. Main thread only.
class ChangeConfVoice : public platform::View {
 public:
  static constexpr std::int32_t kNetVoice = 1;
  static constexpr std::int32_t kTelVoice = 2;

  std::string kind() const override { return "ChangeConfVoice"; }

  // Stores the delegate and builds the view over the main screen's bounds.
  ChangeConfVoice& loadViewWithDelegate(std::weak_ptr<ChangeConfVoiceDelegate> delegate);
  void RemoveView();
  void ChooseConfVoice(platform::Button* button);
  // A touch anywhere on the chooser, at a point of the chooser's own coordinates.
  void tapped(platform::Point where);

  std::shared_ptr<ChangeConfVoiceDelegate> delegate() const { return delegate_.lock(); }
  std::shared_ptr<platform::ImageView> imageBgV() const { return imageBgV_; }
  std::shared_ptr<platform::Button> btnNetVoice() const { return btnNetVoice_; }
  std::shared_ptr<platform::Button> btnTelVoice() const { return btnTelVoice_; }
  std::shared_ptr<platform::Label> titleLabel() const { return titleLabel_; }
  std::shared_ptr<platform::Label> netVoiceLabel() const { return netVoiceLabel_; }
  std::shared_ptr<platform::Label> telVoiceLabel() const { return telVoiceLabel_; }
  std::shared_ptr<platform::Label> telVoiceLabelMore() const { return telVoiceLabelMore_; }

 private:
  std::weak_ptr<ChangeConfVoiceDelegate> delegate_;
  std::shared_ptr<platform::ImageView> imageBgV_;
  std::shared_ptr<platform::Button> btnNetVoice_;
  std::shared_ptr<platform::Button> btnTelVoice_;
  std::shared_ptr<platform::Label> titleLabel_;
  std::shared_ptr<platform::Label> netVoiceLabel_;
  std::shared_ptr<platform::Label> telVoiceLabel_;
  std::shared_ptr<platform::Label> telVoiceLabelMore_;
};
