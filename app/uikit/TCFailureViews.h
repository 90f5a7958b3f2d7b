#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/media/image.h"

namespace platform {
class Button;
class Label;
class ProgressHUD;
class View;
}  // namespace platform

// The inline failure views that a screen or a composite view draws inside itself: the error
// banner (slides in from the top), the warning bar with its underlined link, and the error
// overlay. The owner decides which record shows what. Main thread only.
class TCFailureViews {
 public:
  static constexpr double kBarHeight = 44;
  static constexpr double kSlideInDuration = 0.3;
  static constexpr double kSlideOutDuration = 0.2;
  static constexpr double kBannerStaysSeconds = 15;
  static constexpr double kHudSeconds = 3;
  static constexpr double kLinkLeftMargin = 15;

  TCFailureViews() = default;
  ~TCFailureViews();
  TCFailureViews(const TCFailureViews&) = delete;
  TCFailureViews& operator=(const TCFailureViews&) = delete;

  // The banner and the bar, `width` points wide, hidden and not placed yet.
  void buildBanner(double width);
  void buildWarningBar(double width);

  // Shows `text` in the banner, after `icon` when there is one. A hidden banner slides in
  // first; one that `leavesByItself` slides out 15 s after that slide-in has finished.
  void showBanner(platform::View& host, const std::string& text, std::shared_ptr<const platform::Image> icon,
                  bool leavesByItself);
  // A new overlay on `host` with the error picture and the text, gone after 3 s.
  void showHud(platform::View& host, const std::string& text, std::shared_ptr<const platform::Image> picture);
  // The warning bar with `text` and the underlined `link`; a tap on the link runs `onLink`.
  void showWarning(platform::View& host, const std::string& text, const std::string& link,
                   std::function<void()> onLink);
  // Slides out whatever of the banner and the bar is shown.
  void hideError();
  // Runs the link's action, if it has one.
  void runLinkAction() const;

  std::shared_ptr<platform::Label> labelErrorMessage() const { return labelErrorMessage_; }
  std::shared_ptr<platform::ProgressHUD> HUD() const { return HUD_; }
  std::shared_ptr<platform::View> viewWarn() const { return viewWarn_; }
  std::shared_ptr<platform::Label> labelWarn() const { return labelWarn_; }
  std::shared_ptr<platform::Button> btnLink() const { return btnLink_; }

 private:
  static void slideOut(const std::shared_ptr<platform::View>& view);
  void cancelBannerTimer();

  std::shared_ptr<platform::Label> labelErrorMessage_;
  std::shared_ptr<platform::ProgressHUD> HUD_;
  std::shared_ptr<platform::View> viewWarn_;
  std::shared_ptr<platform::Label> labelWarn_;
  std::shared_ptr<platform::Button> btnLink_;
  // Shared with the link's target, which may outlive these views inside its host.
  std::shared_ptr<std::function<void()>> linkAction_ = std::make_shared<std::function<void()>>();
  // The pending slide-out of a banner that leaves by itself; shared with its timer so that
  // a timer outliving the views finds nothing to do.
  std::shared_ptr<uint64_t> bannerTimer_ = std::make_shared<uint64_t>(0);
};
