#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/baselib/BaseViewController.h"
#include "app/baselib/FailureRecord.h"
#include "app/uikit/TCFailureViews.h"

class TCAlertView;

// The base of the application's screens: the theme's background, portrait only, the back
// button title "返回" for the next screen, and one presentation of failure records by their
// code (showMessage / hideError). Screens fill in initViews (calling this one first, then
// setUpContraint at their end) and initService. Main thread only.
class TCBaseViewController : public BaseViewController {
 public:
  TCBaseViewController();
  ~TCBaseViewController() override;
  std::string className() const override { return "TCBaseViewController"; }

  void viewDidLoad() override;
  // Turns a screen that comes into view while the phone is held sideways back to portrait.
  void viewDidAppear(bool animated) override;
  int supportedInterfaceOrientations() const override;
  bool shouldAutorotate() const override { return true; }

  // Background, error banner, then warningView.
  void initViews() override;
  // Layout of the screen's own views; the base has none and never calls it.
  virtual void setUpContraint() {}
  // Builds the warning bar (not placed until a record needs it).
  virtual void warningView();
  void initService() override;

  // Presents a failure record by its code: 1000 red banner with the warning icon until
  // hideError, 1001 banner with the text for 15 s, 1002 error overlay for 3 s, 1003 alert
  // with an optional link button, 1004 warning bar with an underlined link; others nothing.
  void showMessage(const FailureRecord& record);
  // Slides the banner and then the warning bar out.
  void hideError();
  // What the link of the warning bar or of the alert does: runs the record's action.
  void actionShowErrorLink();
  // Ends editing in the root view; always true.
  bool endEditing(bool force);

  std::shared_ptr<platform::View> viewForGesture() const { return viewForGesture_; }
  void setViewForGesture(std::shared_ptr<platform::View> v) { viewForGesture_ = std::move(v); }

  // What the failure presentation shows (for the screens that adjust around it).
  const TCFailureViews& failureViews() const { return failure_; }
  std::shared_ptr<TCAlertView> alert() const { return alert_; }

 private:
  // The record's action bound to this screen, held weakly.
  std::function<void()> linkActionOf(const FailureRecord& record);

  TCFailureViews failure_;
  std::shared_ptr<TCAlertView> alert_;
  std::shared_ptr<platform::View> viewForGesture_;
};
