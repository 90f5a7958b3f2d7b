/*
 * Ties a box screen to the shared view service while it is on screen and starts and stops its
 * tips. Appearing registers the screen and schedules a first tip; disappearing undoes both. Box
 * events are dropped while the view is hidden; otherwise they reach the frame hook through
 * showTipDelayToastOnView, so a subclass's override takes effect for them too.
 */
#include "app/box/control/TBCommonViewController.h"

#include "app/box/services/TBMainCltService.h"
#include "app/infra/TCLog.h"
#include "platform/ui/animation.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"

TBCommonViewController::~TBCommonViewController() { cancelFirstTip(); }

void TBCommonViewController::initViews() {
  TBBaseViewController::initViews();
  const platform::Rect screen = platform::Screen::mainScreen().bounds();
  // On a screen 667 high the strip is 667 * 80 / 1334 = 40 high.
  rcTipMessage_ = platform::Rect(0, 0, screen.width(), screen.height() * 80 / 1334);
}

void TBCommonViewController::viewWillAppear(bool animated) {
  TBBaseViewController::viewWillAppear(animated);
  auto service = TBCommonViewService::sharedInstance();
  service->addDelegateToRemoteCltService();
  service->setDelegate(std::dynamic_pointer_cast<TBCommonViewController>(shared_from_this()));
  // Appearing again without disappearing in between would otherwise leave two timers running, with
  // the first one's id lost.
  cancelFirstTip();
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  firstTip_ = platform::ui_clock::after(kFirstTipDelay, [weak] {
    auto self = std::dynamic_pointer_cast<TBCommonViewController>(weak.lock());
    if (!self) return;
    // The timer has fired, so its id is cleared before the tips start; hasPendingFirstTip is then
    // false and nothing tries to cancel it.
    self->firstTip_ = 0;
    self->onShowTipDelayToast();
  });
}

void TBCommonViewController::viewWillDisappear(bool animated) {
  TBBaseViewController::viewWillDisappear(animated);
  auto service = TBCommonViewService::sharedInstance();
  service->removeDelegateFromRemoteCltService();
  service->setDelegate({});
  // The delayed start would take the queued tips onto a screen no longer shown.
  cancelFirstTip();
  exitTipDelayToastOnView();
}

void TBCommonViewController::cancelFirstTip() {
  if (!firstTip_) return;
  platform::ui_clock::cancel(firstTip_);
  firstTip_ = 0;
}

// A view that is not loaded counts as hidden.
bool TBCommonViewController::isViewHidden() { return !isViewLoaded() || view()->isHidden(); }

void TBCommonViewController::onConfUserEnterNotify(const ConfUserInfoList&) {
  if (isViewHidden()) return;
  showTipDelayToastOnView();
  onRefreshAllAttendeeList();
}

void TBCommonViewController::onConfUserQuitNotifyUserName(std::int64_t userID, const std::optional<std::string>&) {
  if (isViewHidden() || userID == TBMainCltService::sharedInstance()->getSelfUserID()) return;
  showTipDelayToastOnView();
  onRefreshAllAttendeeList();
}

void TBCommonViewController::onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>&) {
  if (isViewHidden()) return;
  showTipDelayToastOnView();
}

void TBCommonViewController::onShowTipDelayToast(const platform::Rect& frame) {
  TC_FLOG << "commonToastMsg:" << className();
  beginTipDelayToast(frame);
}

void TBCommonViewController::onExitShowTipDelayToast() { exitTipDelayToast(); }

// Takes no frame and ends in the overload that does, with rcTipMessage_ as the frame.
void TBCommonViewController::onShowTipDelayToast() { showTipDelayToastOnView(); }

void TBCommonViewController::showTipDelayToastOnView() { onShowTipDelayToast(rcTipMessage_); }

void TBCommonViewController::exitTipDelayToastOnView() { onExitShowTipDelayToast(); }
