#pragma once

#include <string>

#include "app/baselib/BaseView.h"
#include "app/baselib/FailureRecord.h"
#include "app/uikit/TCFailureViews.h"

namespace platform {
class ViewController;
}  // namespace platform

// The base of the composite views that screens embed as whole panels: the theme's
// background and the screens' failure presentation drawn inside the view, except that a
// banner record (1000) shows nothing and an alert record (1003) is a plain alert with "确定"
// only. Make it with BaseView::make<T>(frame). Main thread only.
class TCBaseView : public BaseView {
 public:
  std::string kind() const override { return "TCBaseView"; }

  void initViews() override;
  virtual void warningView();
  void initService() override;

  void showMessage(const FailureRecord& record);
  void hideError();
  void actionShowErrorLink();
  // The screen that shows the view: the first parent (the view itself not counted) whose
  // next responder is a screen; null when there is none.
  platform::ViewController* viewController() const;

  const TCFailureViews& failureViews() const { return failure_; }

 private:
  TCFailureViews failure_;
};
