/*
 * Shows queued texts one at a time in a strip. A start takes the first text and arms a one-shot
 * timer; when it fires, the next text is taken and the timer armed again, until the source has
 * none and the strip is removed. The running flag spans the whole sequence, and exitTipDelayToast
 * is the one place that clears it.
 */
#include "app/uikit/TBTipToast.h"

#include "app/infra/TCLog.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/UIButtonEnlargeEdge.h"
#include "app/uikit/UIButtonTCButton.h"
#include "platform/ui/animation.h"
#include "platform/ui/label.h"

TBTipToast::TBTipToast(Parent parent, TipSource source) : parent_(std::move(parent)), source_(std::move(source)) {}

TBTipToast::~TBTipToast() { cancelTimer(); }

std::shared_ptr<UIButtonEnlargeEdge> TBTipToast::messageLabel() {
  if (strip_) return strip_;
  // The parent is asked before anything is built, so without one no strip is stored and a later
  // call can try again.
  auto parent = parent_ ? parent_() : nullptr;
  if (!parent) return nullptr;
  auto& theme = TCThemeHelper::sharedGTThemeHelper();
  strip_ = UIButtonEnlargeEdge::buttonWithType();
  strip_->setFrame(platform::Rect());
  strip_->setBackgroundColor(theme.getTvBoxTipBgColor());
  strip_->setTitleColorForState(theme.getTvBoxTipTextColor(), platform::ControlState::Normal);
  strip_->setUserInteractionEnabled(false);
  strip_->titleLabel()->setFont(platform::Font::systemFontOfSize(15));
  strip_->setContentHorizontalAlignment(platform::ContentHorizontalAlignment::Center);
  strip_->setContentVerticalAlignment(platform::ContentVerticalAlignment::Center);
  strip_->titleLabel()->setLineBreakMode(platform::LineBreakMode::TruncateTail);
  parent->addSubview(strip_);
  return strip_;
}

void TBTipToast::beginTipDelayToast(const platform::Rect& frame) {
  // A running sequence picks up newly queued texts by itself.
  if (running_) return;
  // Set before the source is called, so a start made from inside the source returns at once. The
  // failure paths below clear it through exitTipDelayToast.
  running_ = true;
  auto strip = messageLabel();
  if (!strip) {
    exitTipDelayToast();
    return;
  }
  auto text = source_ ? source_() : std::nullopt;
  // An empty text ends the sequence just as a missing one does.
  if (text && !text->empty()) {
    strip->setHidden(false);
    strip->setFrame(frame);
    setTipDelayToastText(*text);
  } else {
    exitTipDelayToast();
  }
}

void TBTipToast::exitTipDelayToast() {
  cancelTimer();
  if (strip_) {
    strip_->setHidden(true);
    strip_->removeFromSuperview();
    strip_.reset();
  }
  running_ = false;
}

void TBTipToast::setTipDelayToastText(const std::string& text) {
  TC_FLOG << "setTipDelayToastText:" << duv::LogExcerptOf(text);
  auto strip = messageLabel();
  if (!strip) return;
  UIButtonImageWithLable::setImageWithTitle(*strip, TCResourceImage::tvboxImageNamed("info_yellow"), text);
  if (auto* parent = strip->superview()) parent->bringSubviewToFront(strip.get());
  // Restarts the full wait for each text: one set 2 s into the previous wait stays until 5 s.
  armTimer();
}

void TBTipToast::showNextTipDelayToast() {
  cancelTimer();
  auto text = source_ ? source_() : std::nullopt;
  if (text && !text->empty()) {
    setTipDelayToastText(*text);
  } else {
    exitTipDelayToast();
  }
}

void TBTipToast::armTimer() {
  // Cancelling first keeps at most one timer pending, so a text is not cut short by an earlier
  // timer.
  cancelTimer();
  std::weak_ptr<TBTipToast> self = weak_from_this();
  timer_ = platform::ui_clock::after(kTipSeconds, [self] {
    auto toast = self.lock();
    if (!toast) return;
    // Must come before the next call, which begins with cancelTimer and would otherwise cancel a
    // handle that is already spent.
    toast->timer_ = 0;  // this timer has fired
    toast->showNextTipDelayToast();
  });
}

void TBTipToast::cancelTimer() {
  if (!timer_) return;
  platform::ui_clock::cancel(timer_);
  timer_ = 0;
}
