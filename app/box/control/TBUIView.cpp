/*
 * Passes a view's tip calls on to a single toast, made at first use and kept until the view goes.
 * The two queries look at the toast without making one, so a view that has never used its tips
 * answers false and null.
 */
#include "app/box/control/TBUIView.h"

#include "app/box/services/TCTVBoxCache.h"
#include "app/uikit/TBTipToast.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"

TBUIView::~TBUIView() = default;

TBTipToast& TBUIView::tips() {
  // Each forwarding call comes through here, so even an exit before the first begin makes the
  // toast.
  if (!tips_) {
    // The view owns the toast, so the toast never outlives the view it draws in.
    tips_ = std::make_shared<TBTipToast>([this] { return sharedSelf(); },
                                         [] { return TCTVBoxCache::sharedVideoCache().getMessageFromCacheMessage(); });
  }
  return *tips_;
}

void TBUIView::beginTipDelayToast(const platform::Rect& frame) { tips().beginTipDelayToast(frame); }

void TBUIView::exitTipDelayToast() { tips().exitTipDelayToast(); }

void TBUIView::setTipDelayToastText(const std::string& text) { tips().setTipDelayToastText(text); }

void TBUIView::showNextTipDelayToast() { tips().showNextTipDelayToast(); }

bool TBUIView::isDisplayedInScreen() const {
  auto key = platform::Application::shared().keyWindow();
  return key && superview() == key.get();
}

bool TBUIView::bShowDelayMessageSeconds() const { return tips_ && tips_->isRunning(); }

std::shared_ptr<UIButtonEnlargeEdge> TBUIView::messageLabel() const {
  return tips_ ? tips_->currentMessageLabel() : nullptr;
}
