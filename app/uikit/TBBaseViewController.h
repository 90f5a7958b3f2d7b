#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/baselib/ProgressHUDMoreExtensions.h"
#include "app/uikit/TCBaseViewController.h"

class TBTipToast;
class TextLeftAlignmentButton;
class UIButtonEnlargeEdge;

// The base of the box screens: the standard back button (whose action each screen fills in
// with dismissSelf), short-hands for the box screens' overlays, the tip toast that shows the
// box's queued tips one after another for 3 s each, and the reconnecting toast.
// Main thread only; the tip timer runs on the main loop.
class TBBaseViewController : public TCBaseViewController {
 public:
  static constexpr double kTipSeconds = 3.0;

  // Takes the oldest queued tip text out of the box side's queue; nothing when it is empty.
  // The box side installs it at start (the kit cannot reach the box-side cache itself).
  using TipSource = std::function<std::optional<std::string>()>;
  static void setTipSource(TipSource source);

  ~TBBaseViewController() override;
  std::string className() const override { return "TBBaseViewController"; }

  void initService() override;
  void viewDidLoad() override;

  // The navigation item's left item becomes the screen's backButton.
  void setBackButton();
  // A new standard back button: "backBtn_Nav" and the localised "ButtonBack"; it runs
  // dismissSelf.
  virtual std::shared_ptr<UIButtonEnlargeEdge> backButton();
  std::shared_ptr<UIButtonEnlargeEdge> setCoustomBackButtonWithSize(const platform::Rect& frame);
  // Leaves the screen (pop, dismiss or close its panel); the base does nothing.
  virtual void dismissSelf() {}

  // Overlays: a text tip on the key window for 2.5 s, on a view for `seconds`; the large
  // notice on the window for 1 s or on a view for 2 s; a labelled spinner until hidden.
  void showTipMessage(const std::string& text);
  std::shared_ptr<ProgressHUDMoreExtensions> showTipHUDAddedToTipAfterDelay(platform::View& view,
                                                                          const std::string& text, double seconds);
  void showBigRectangleMessage(const std::string& text);
  void showBigRectangleAddedToTip(platform::View& view, const std::string& text);
  std::shared_ptr<ProgressHUDMoreExtensions> showLoadingProgressWithMsg(platform::View& view, const std::string& text);
  void hideHUDProgress(platform::View& view);

  // The tip toast: starts in `frame` when not running, shows each queued text for 3 s and
  // leaves 3 s after the last one.
  void beginTipDelayToast(const platform::Rect& frame);
  void exitTipDelayToast();
  void setTipDelayToastText(const std::string& text);
  void showNextTipDelayToast();
  std::shared_ptr<UIButtonEnlargeEdge> messageLabel();

  // The reconnecting toast stays where the last call put it until hidden.
  void showTipReconnectToastWith(const platform::Rect& frame);
  void hiddenTipReconnectToast();
  std::shared_ptr<TextLeftAlignmentButton> reConnectMessageLabel();

  bool bShowDelayMessageSeconds() const;
  bool hasPendingTipTimer() const;
  // The toasts as they are, without creating them.
  std::shared_ptr<UIButtonEnlargeEdge> currentMessageLabel() const;
  std::shared_ptr<TextLeftAlignmentButton> currentReConnectMessageLabel() const { return reConnectMessageLabel_; }

 protected:
  // Where the toasts go: the navigation controller's view when there is one, else the
  // root view.
  virtual std::shared_ptr<platform::View> toastParent();

 private:
  static TipSource& tipSource();
  static std::optional<std::string> nextTip();

  TBTipToast& tips();

  std::shared_ptr<TBTipToast> tips_;
  std::shared_ptr<TextLeftAlignmentButton> reConnectMessageLabel_;
};
