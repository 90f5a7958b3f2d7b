/*
 * Shows a dimmed box with a spinner or custom view and two texts over another view, and a short
 * toast that removes itself. Setters of the HUD's content lay it out again at once, so the box
 * always fits what it holds. show() and hide() flip one showing flag, and both first cancel any
 * delayed hide, so at most one such timer is pending. Timers hold their views weakly, while
 * callbacks that may drop the last owner are covered by a strong reference.
 */
#include "platform/ui/progress_hud.h"

#include <algorithm>

#include "platform/ui/activity_indicator.h"
#include "platform/ui/animation.h"
#include "platform/ui/label.h"

namespace platform {

ProgressHUD::ProgressHUD(const Rect& frame) : View(frame) {
  bezel_ = std::make_shared<View>();
  bezel_->setBackgroundColor(Color::black().withAlpha(0.8));
  bezel_->layer().cornerRadius = 10;
  spinner_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::WhiteLarge);
  label_ = std::make_shared<Label>();
  label_->setFont(Font::boldSystemFontOfSize(16));
  label_->setTextColor(Color::whiteColor());
  label_->setTextAlignment(TextAlignment::Center);
  details_ = std::make_shared<Label>();
  details_->setFont(Font::boldSystemFontOfSize(12));
  details_->setTextColor(Color::whiteColor());
  details_->setTextAlignment(TextAlignment::Center);
  details_->setNumberOfLines(0);
  addSubview(bezel_);
  bezel_->addSubview(spinner_);
  bezel_->addSubview(label_);
  bezel_->addSubview(details_);
  // Starts hidden, so a HUD that is built and added by hand appears only after show().
  setHidden(true);
}

// A timer still pending has nothing left to hide.
ProgressHUD::~ProgressHUD() { ui_clock::cancel(hideTimer_); }

std::string ProgressHUD::displayText() const {
  if (detailsText_.empty()) return labelText_;
  return labelText_.empty() ? detailsText_ : labelText_ + "\n" + detailsText_;
}

std::shared_ptr<ProgressHUD> ProgressHUD::showHUDAddedTo(View& view, bool animated) {
  auto hud = std::make_shared<ProgressHUD>(view.bounds());
  hud->setRemoveFromSuperViewOnHide(true);
  view.addSubview(hud);
  hud->show(animated);
  return hud;
}

std::shared_ptr<ProgressHUD> ProgressHUD::HUDForView(View& view) {
  const auto& subs = view.subviews();
  // Searches from the last subview back, so with several HUDs the one added last is found.
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
    if (auto hud = std::dynamic_pointer_cast<ProgressHUD>(*it)) return hud;
  }
  return nullptr;
}

bool ProgressHUD::hideHUDForView(View& view, bool animated) {
  auto hud = HUDForView(view);
  if (!hud) return false;
  // Overrides the HUD's own setting, so one hidden this way also leaves the view.
  hud->setRemoveFromSuperViewOnHide(true);
  hud->hide(animated);
  return true;
}

void ProgressHUD::setMode(ProgressHUDMode m) {
  mode_ = m;
  setNeedsLayout();
  layoutSubviews();
}

void ProgressHUD::setLabelText(std::string t) {
  labelText_ = std::move(t);
  label_->setText(labelText_);
  layoutSubviews();
}

void ProgressHUD::setDetailsLabelText(std::string t) {
  detailsText_ = std::move(t);
  details_->setText(detailsText_);
  layoutSubviews();
}

void ProgressHUD::setDetailsLabelFont(const Font& f) {
  details_->setFont(f);
  layoutSubviews();
}

void ProgressHUD::setCustomView(std::shared_ptr<View> v) {
  // The old view must leave the box before the pointer is replaced, or it would stay there with
  // nothing left to remove it by.
  if (customView_) customView_->removeFromSuperview();
  customView_ = std::move(v);
  if (customView_) bezel_->addSubview(customView_);
  layoutSubviews();
}

void ProgressHUD::layoutSubviews() {
  // Covers the superview again on each layout, following its changes of size; without a superview
  // the frame stays as it is.
  setFrame(superview() ? superview()->bounds() : frame());
  const double margin = 20, pad = 4;
  // Leaves room for the box's margin on both sides and as much again outside it: 320 wide gives
  // 240 for text.
  double maxW = std::max(0.0, bounds().size.width - 4 * margin);
  std::shared_ptr<View> indicator;
  spinner_->setHidden(true);
  if (mode_ == ProgressHUDMode::Indeterminate || mode_ == ProgressHUDMode::Determinate) {
    indicator = spinner_;
    spinner_->startAnimating();
  } else {
    spinner_->stopAnimating();
  }
  if (customView_) customView_->setHidden(mode_ != ProgressHUDMode::CustomView);
  if (mode_ == ProgressHUDMode::CustomView) indicator = customView_;
  Size ind = indicator ? indicator->frame().size : Size{};
  Size lab = labelText_.empty() ? Size{} : label_->intrinsicContentSize();
  lab.width = std::min(lab.width, maxW);
  // Details are measured against the available width, so long text can grow in height, whereas the
  // label is only cut to that width.
  Size det = detailsText_.empty() ? Size{} : details_->sizeThatFits({maxW, 0});
  double w = std::max({ind.width, lab.width, det.width}) + 2 * margin;
  // An indicator of 37 by 37 and a label of 100 by 20 give a width of 140 and a height of 40 + 37
  // + 24 = 101.
  double h = 2 * margin + ind.height + (lab.height > 0 ? lab.height + pad : 0) + (det.height > 0 ? det.height + pad : 0);
  w = std::max(w, h);  // at least square, as the overlay looks
  double y = margin;
  if (square_ && h < w) {
    // A square box grows to its width, and half the growth goes above the content to keep it
    // centred: 140 by 101 becomes 140 by 140, with the content 19.5 lower.
    y += (w - h) / 2;
    h = w;
  }
  if (indicator) {
    indicator->setFrame(Rect((w - ind.width) / 2, y, ind.width, ind.height));
    y += ind.height + pad;
  }
  label_->setHidden(labelText_.empty());
  label_->setFrame(Rect((w - lab.width) / 2, y, lab.width, lab.height));
  if (lab.height > 0) y += lab.height + pad;
  details_->setHidden(detailsText_.empty());
  details_->setFrame(Rect((w - det.width) / 2, y, det.width, det.height));
  bezel_->setFrame(Rect((bounds().size.width - w) / 2, (bounds().size.height - h) / 2 + yOffset_, w, h));
}

void ProgressHUD::show(bool animated) {
  // A delayed hide left from an earlier showing would otherwise end this one early.
  cancelPendingHide();
  showing_ = true;
  setHidden(false);
  setAlpha(1);
  layoutSubviews();
  if (animated) AnimationLog::shared().record("hudShow", kAnimationDuration);
}

void ProgressHUD::hide(bool animated) {
  cancelPendingHide();
  // A second hide stops here, so the completion is not run twice for one showing.
  if (!showing_) return;
  showing_ = false;
  // Removal from the superview may drop the last other owner; this reference, passed on to the
  // completion, keeps the HUD alive until that has run. The HUD must therefore be owned by a
  // shared_ptr.
  auto keep = std::static_pointer_cast<ProgressHUD>(shared_from_this());
  setAlpha(0);
  setHidden(true);
  if (removeOnHide_) removeFromSuperview();
  finishTransition(animated, "hudHide", kAnimationDuration, [keep] {
    if (keep->completion_) keep->completion_();
  });
}

void ProgressHUD::hideAfterDelay(bool animated, double delay) {
  // A new delay replaces the earlier one rather than adding to it.
  cancelPendingHide();
  std::weak_ptr<View> weak = weak_from_this();
  hideTimer_ = ui_clock::after(delay, [weak, animated] {
    auto self = std::static_pointer_cast<ProgressHUD>(weak.lock());
    if (!self) return;
    // This timer has already fired, so its id is cleared before hide() would try to cancel it. 0
    // stands for no timer.
    self->hideTimer_ = 0;
    self->hide(animated);
  });
}

void ProgressHUD::cancelPendingHide() {
  ui_clock::cancel(hideTimer_);
  hideTimer_ = 0;
}

void ProgressHUD::touchesEnded(const Touch&) {
  // The tap handler may remove the HUD and release its last owner while this method is still
  // running.
  auto keep = shared_from_this();
  if (tap_) tap_(*this);
}

// ---- toast ----

Toast::Toast(std::string text) : text_(std::move(text)) {
  setBackgroundColor(Color::black().withAlpha(0.7));
  layer().cornerRadius = 5;
  setUserInteractionEnabled(false);
  label_ = std::make_shared<Label>();
  label_->setText(text_);
  label_->setFont(Font::systemFontOfSize(14));
  label_->setTextColor(Color::whiteColor());
  label_->setNumberOfLines(0);
  label_->setTextAlignment(TextAlignment::Center);
  addSubview(label_);
}

std::shared_ptr<Toast> Toast::showInView(View& view, const std::string& text, double seconds, Position position) {
  auto toast = std::make_shared<Toast>(text);
  Rect b = view.bounds();
  // Text gets 80% of the view less the padding of 10 on each side: a view 320 wide offers 236, for
  // a toast of up to 256.
  Size s = toast->label_->sizeThatFits({std::max(0.0, b.size.width * 0.8 - 20), 0});
  double w = s.width + 20, h = s.height + 20;
  // Top and bottom toasts keep 80 from their edge: one 40 high at the bottom of a 480 high view
  // sits at 360.
  double y = position == Position::Top ? 80 : position == Position::Center ? (b.size.height - h) / 2 : b.size.height - h - 80;
  toast->setFrame(Rect((b.size.width - w) / 2, y, w, h));
  toast->label_->setFrame(Rect(10, 10, s.width, s.height));
  view.addSubview(toast);
  AnimationLog::shared().record("toast", 0.2);
  // The timer does not keep the toast alive; if it has gone before the time is up, nothing
  // happens.
  std::weak_ptr<View> weak = toast;
  ui_clock::after(seconds, [weak] {
    if (auto t = weak.lock()) {
      AnimationLog::shared().record("toastFade", 0.2);
      t->removeFromSuperview();
    }
  });
  return toast;
}

}  // namespace platform
