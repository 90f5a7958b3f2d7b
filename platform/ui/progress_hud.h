#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/font.h"
#include "platform/ui/view.h"

namespace platform {

class ActivityIndicatorView;
class Label;

enum class ProgressHUDMode { Indeterminate, Determinate, CustomView, Text };

// The progress overlay: a dark rounded box in the middle of a view with a spinner, a
// picture or nothing, a label and a detail text. Hiding after a delay runs on the main
// loop's clock. Main thread only.
class ProgressHUD : public View {
 public:
  explicit ProgressHUD(const Rect& frame);
  ~ProgressHUD() override;
  std::string kind() const override { return "ProgressHUD"; }
  std::string displayText() const override;

  // A new overlay covering `view`, added to it and shown; it leaves `view` when hidden.
  static std::shared_ptr<ProgressHUD> showHUDAddedTo(View& view, bool animated);
  // Hides the overlay added last to `view`; false when there is none.
  static bool hideHUDForView(View& view, bool animated);
  static std::shared_ptr<ProgressHUD> HUDForView(View& view);

  ProgressHUDMode mode() const { return mode_; }
  void setMode(ProgressHUDMode m);
  const std::string& labelText() const { return labelText_; }
  void setLabelText(std::string t);
  const std::string& detailsLabelText() const { return detailsText_; }
  void setDetailsLabelText(std::string t);
  void setDetailsLabelFont(const Font& f);
  // A square box: as high as it is wide, the content centred in it.
  bool isSquare() const { return square_; }
  void setSquare(bool s) { square_ = s; setNeedsLayout(); }
  std::shared_ptr<View> customView() const { return customView_; }
  void setCustomView(std::shared_ptr<View> v);
  double progress() const { return progress_; }
  void setProgress(double p) { progress_ = p < 0 ? 0 : (p > 1 ? 1 : p); }
  bool removeFromSuperViewOnHide() const { return removeOnHide_; }
  void setRemoveFromSuperViewOnHide(bool r) { removeOnHide_ = r; }
  bool dimBackground() const { return dim_; }
  void setDimBackground(bool d) { dim_ = d; setBackgroundColor(d ? Color::black().withAlpha(0.3) : Color::clear()); }
  // Points the box is moved from the centre.
  void setYOffset(double y) { yOffset_ = y; setNeedsLayout(); }
  void setCompletionBlock(std::function<void()> fn) { completion_ = std::move(fn); }
  // Runs when the overlay is tapped.
  void setTapHandler(std::function<void(ProgressHUD&)> fn) { tap_ = std::move(fn); }
  bool isShowing() const { return showing_; }

  void show(bool animated);
  void hide(bool animated);
  // Hides `delay` seconds from now; a later call replaces the pending one.
  void hideAfterDelay(bool animated, double delay);

  std::shared_ptr<View> bezel() const { return bezel_; }
  void layoutSubviews() override;
  void touchesEnded(const Touch& t) override;
  static constexpr double kAnimationDuration = 0.3;

 private:
  void cancelPendingHide();
  ProgressHUDMode mode_ = ProgressHUDMode::Indeterminate;
  std::string labelText_;
  std::string detailsText_;
  std::shared_ptr<View> bezel_;
  std::shared_ptr<ActivityIndicatorView> spinner_;
  std::shared_ptr<Label> label_;
  std::shared_ptr<Label> details_;
  std::shared_ptr<View> customView_;
  double progress_ = 0;
  bool removeOnHide_ = false;
  bool dim_ = false;
  bool square_ = false;
  double yOffset_ = 0;
  bool showing_ = false;
  uint64_t hideTimer_ = 0;
  std::function<void()> completion_;
  std::function<void(ProgressHUD&)> tap_;
};

// A short text shown over a view for a while, then gone. Main thread only.
class Toast : public View {
 public:
  enum class Position { Top, Center, Bottom };
  explicit Toast(std::string text);
  std::string kind() const override { return "Toast"; }
  std::string displayText() const override { return text_; }
  // Shows `text` in `view` for `seconds` on the loop's clock.
  static std::shared_ptr<Toast> showInView(View& view, const std::string& text, double seconds = 2.0,
                                           Position position = Position::Bottom);

 private:
  std::string text_;
  std::shared_ptr<Label> label_;
};

}  // namespace platform
