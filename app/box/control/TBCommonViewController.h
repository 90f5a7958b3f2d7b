#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/box/services/TBCommonViewService.h"
#include "app/uikit/TBBaseViewController.h"

// The base of the box screens that open over the box container for a while (dial pad,
// conference information, attendee names): while on screen it hears the common box events
// and shows the queued box tips in a strip at the top, 0.8 s after appearing and after each
// join, leave (not the user's own) and device event. Subclasses may refresh their attendee
// list on joins and leaves, and may show or stop the tips elsewhere by overriding the two
// toast hooks. Main thread only.
class TBCommonViewController : public TBBaseViewController, public TBCommonViewServiceDelegete {
 public:
  static constexpr double kFirstTipDelay = 0.8;

  ~TBCommonViewController() override;
  std::string className() const override { return "TBCommonViewController"; }

  void initViews() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // The common box events.
  void onConfUserEnterNotify(const ConfUserInfoList& users) override;
  void onConfUserQuitNotifyUserName(std::int64_t userID, const std::optional<std::string>& userName) override;
  void onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>& event) override;

  // Hooks: the base shows its own strip in `frame` and stops it; a subclass that shows the
  // tips elsewhere overrides both.
  using TBCommonViewServiceDelegete::onShowTipDelayToast;
  void onShowTipDelayToast(const platform::Rect& frame) override;
  void onExitShowTipDelayToast() override;

  // The delayed start after appearing.
  void onShowTipDelayToast();
  void showTipDelayToastOnView();
  void exitTipDelayToastOnView();

  const platform::Rect& rcTipMessage() const { return rcTipMessage_; }
  bool hasPendingFirstTip() const { return firstTip_ != 0; }

 private:
  bool isViewHidden();
  void cancelFirstTip();

  platform::Rect rcTipMessage_;
  std::uint64_t firstTip_ = 0;
};
