#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/progress_hud.h"

// Told when the user lifts a finger on an overlay it is attached to.
class ProgressHUDExtensionsDelegate {
 public:
  virtual ~ProgressHUDExtensionsDelegate() = default;
  virtual void hudViewWasTapped() {}
  virtual void afterShowTipHUD() {}  // declared for screens; the helpers never send it
};

// The overlay the helpers make: the platform's, with an attached delegate (held strongly)
// and the animation it appeared with. Main thread only.
class ProgressHUDMoreExtensions : public platform::ProgressHUD {
 public:
  enum class Animation { Fade, Zoom };
  static constexpr double kTipDelay = 2.5;
  static constexpr double kBigRectangleWindowDelay = 1;
  static constexpr double kBigRectangleViewDelay = 2;

  explicit ProgressHUDMoreExtensions(const platform::Rect& frame);

  std::shared_ptr<ProgressHUDExtensionsDelegate> delegateExtension() const { return delegate_; }
  void setDelegateExtension(std::shared_ptr<ProgressHUDExtensionsDelegate> d) { delegate_ = std::move(d); }
  Animation animationType() const { return animation_; }

  // A labelled spinner over `view` that stays until hidden; always shown animated.
  static std::shared_ptr<ProgressHUDMoreExtensions> showHUDAddedToWithLabelAnimated(platform::View& view,
                                                                                  const std::string& label,
                                                                                  bool animated);
  // A text tip over the key window, a quarter of the screen below the centre, for 2.5 s.
  static std::shared_ptr<ProgressHUDMoreExtensions> showTipHUDAddedToWindowWithLabel(const std::string& text);
  static std::shared_ptr<ProgressHUDMoreExtensions> showTipHUDAddedToTipAfterDelay(platform::View& view,
                                                                                  const std::string& text,
                                                                                  double delay);
  // A large notice over the key window for 1 s, or over a view for 2 s.
  static std::shared_ptr<ProgressHUDMoreExtensions> showBigRectangleView(const std::string& text);
  static std::shared_ptr<ProgressHUDMoreExtensions> showBigRectangleAddedToTip(platform::View& view,
                                                                             const std::string& text);
  void layoutSubviews() override;
  // The large notice's frame on the main screen.
  static platform::Rect bigRectangleFrame();

 private:
  static std::shared_ptr<ProgressHUDMoreExtensions> addedTo(platform::View& view);
  static std::shared_ptr<ProgressHUDMoreExtensions> bigRectangle(platform::View& view, const std::string& text,
                                                                 double delay);
  std::shared_ptr<ProgressHUDExtensionsDelegate> delegate_;
  Animation animation_ = Animation::Fade;
  std::optional<platform::Rect> fixedFrame_;
};
