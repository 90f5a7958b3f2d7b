#pragma once

#include <memory>
#include <string>

#include "platform/ui/view.h"

class TBTipToast;
class UIButtonEnlargeEdge;

// A view with its own queued-tip strip, drawn inside itself: the base of the full-screen box
// overlays, on which the box screens show the tips while the overlay covers them.
// Main thread only.
class TBUIView : public platform::View {
 public:
  using platform::View::View;
  ~TBUIView() override;
  std::string kind() const override { return "TBUIView"; }

  void beginTipDelayToast(const platform::Rect& frame);
  void exitTipDelayToast();
  void setTipDelayToastText(const std::string& text);
  void showNextTipDelayToast();
  // True when the view is one of the key window's own subviews.
  bool isDisplayedInScreen() const;

  bool bShowDelayMessageSeconds() const;
  std::shared_ptr<UIButtonEnlargeEdge> messageLabel() const;

 private:
  TBTipToast& tips();
  std::shared_ptr<TBTipToast> tips_;
};
