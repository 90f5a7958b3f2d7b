/*
 * Draws failures inside a host view as a sliding banner, a warning bar with a link, or a timed
 * overlay. The banner and the bar are built once, hidden, and reused: showing moves them up by
 * their own height and animates them back, and hiding runs the same path in reverse. Callbacks
 * that can outlive this object, such as the banner's timer and the link's tap handler, hold only
 * weak pointers to the shared timer slot and link action. When those are gone they do nothing.
 */
#include "app/uikit/TCFailureViews.h"

#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/UILabelTCIcon.h"
#include "platform/ui/animation.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_hud.h"

using platform::Rect;
using platform::Transform;

// Stops a pending slide-out, although the banner itself may live on inside its host.
TCFailureViews::~TCFailureViews() { cancelBannerTimer(); }

void TCFailureViews::buildBanner(double width) {
  auto& theme = TCThemeHelper::sharedGTThemeHelper();
  labelErrorMessage_ = std::make_shared<platform::Label>(Rect(0, 0, width, kBarHeight));
  labelErrorMessage_->layer().borderColor = theme.getErrorBorder();
  labelErrorMessage_->setBackgroundColor(theme.getErrorBg());
  labelErrorMessage_->setTextColor(theme.getFontGray());
  labelErrorMessage_->setFont(platform::Font::systemFontOfSize(14));
  labelErrorMessage_->setTextAlignment(platform::TextAlignment::Center);
  labelErrorMessage_->setHidden(true);
}

void TCFailureViews::buildWarningBar(double width) {
  auto& theme = TCThemeHelper::sharedGTThemeHelper();
  viewWarn_ = std::make_shared<platform::View>(Rect(0, 0, width, kBarHeight));
  viewWarn_->layer().borderColor = theme.getErrorBorder();
  viewWarn_->setBackgroundColor(theme.getErrorBg());
  viewWarn_->setHidden(true);  // until a record needs it
  labelWarn_ = std::make_shared<platform::Label>(Rect());
  labelWarn_->setTextColor(theme.getFontGray());
  labelWarn_->setFont(platform::Font::systemFontOfSize(12));
  viewWarn_->addSubview(labelWarn_);
  btnLink_ = platform::Button::buttonWithType(platform::ButtonType::Custom);
  viewWarn_->addSubview(btnLink_);
}

void TCFailureViews::cancelBannerTimer() {
  // Zero in the slot means that no timer is pending, so there is nothing to cancel.
  if (*bannerTimer_) platform::ui_clock::cancel(*bannerTimer_);
  *bannerTimer_ = 0;
}

void TCFailureViews::slideOut(const std::shared_ptr<platform::View>& view) {
  // The view moves up by its own height, so a bar 44 high ends at an offset of -44. It is hidden
  // only when the animation has finished, and it stays a subview of its host. The method is static
  // because the banner's timer calls it without holding this object.
  const double height = view->frame().height();
  std::weak_ptr<platform::View> weak = view;
  platform::View::animateWithDuration(
      kSlideOutDuration, [&] { view->setTransform(Transform::translation(0, -height)); },
      [weak](bool) {
        if (auto v = weak.lock()) v->setHidden(true);
      });
}

void TCFailureViews::showBanner(platform::View& host, const std::string& text,
                                std::shared_ptr<const platform::Image> icon, bool leavesByItself) {
  // Covers an owner that shows a banner without having built one; the width is then the host's.
  if (!labelErrorMessage_) buildBanner(host.bounds().width());
  auto banner = labelErrorMessage_;
  UILabelTCIcon::setImageIconWithText(*banner, std::move(icon), text);
  // A banner already on screen only takes the new text.
  if (!banner->isHidden()) return;
  host.addSubview(banner);
  banner->setHidden(false);
  // Starting just above its resting place, without animation, gives the slide-in below a distance
  // to travel.
  banner->setTransform(Transform::translation(0, -banner->frame().height()));
  host.bringSubviewToFront(banner.get());
  std::weak_ptr<platform::Label> weak = banner;
  std::weak_ptr<uint64_t> timer = bannerTimer_;
  platform::View::animateWithDuration(
      kSlideInDuration, [&] { banner->setTransform(Transform::identity()); },
      [weak, timer, leavesByItself](bool) {
        // The countdown starts when the slide-in ends, so a banner that leaves by itself begins to
        // go about 0.3 + 15 = 15.3 s after it was shown. Others wait for hideError.
        if (!leavesByItself) return;
        auto slot = timer.lock();
        // The slot disappears with this object, and no timer is started after that.
        if (!slot) return;
        *slot = platform::ui_clock::after(kBannerStaysSeconds, [weak, timer] {
          // The timer has fired, so its id is cleared first and a later cancelBannerTimer will not
          // try to cancel it.
          if (auto s = timer.lock()) *s = 0;
          if (auto b = weak.lock(); b && !b->isHidden()) slideOut(b);
        });
      });
}

void TCFailureViews::showHud(platform::View& host, const std::string& text,
                             std::shared_ptr<const platform::Image> picture) {
  // Each failure gets its own overlay, and HUD_ refers to the newest one.
  HUD_ = std::make_shared<platform::ProgressHUD>(host.bounds());
  // Gone for good once hidden, so repeated failures do not pile up overlays.
  HUD_->setRemoveFromSuperViewOnHide(true);
  host.addSubview(HUD_);
  HUD_->setCustomView(std::make_shared<platform::ImageView>(std::move(picture)));
  HUD_->setMode(platform::ProgressHUDMode::CustomView);
  HUD_->setDetailsLabelText(text);
  HUD_->show(true);
  HUD_->hideAfterDelay(true, kHudSeconds);
}

void TCFailureViews::showWarning(platform::View& host, const std::string& text, const std::string& link,
                                 std::function<void()> onLink) {
  if (!viewWarn_) buildWarningBar(host.bounds().width());
  labelWarn_->setText(text);
  viewWarn_->setHidden(false);
  viewWarn_->setTransform(Transform::translation(0, -viewWarn_->frame().height()));
  platform::View::animateWithDuration(kSlideInDuration,
                                      [&] { viewWarn_->setTransform(Transform::identity()); });

  platform::AttributedString title(link);
  title.addUnderline(0, title.length(), platform::UnderlineStyle::Single);
  title.addColor(0, title.length(), TCThemeHelper::sharedGTThemeHelper().getAppMainColor());
  btnLink_->setAttributedTitleForState(title, platform::ControlState::Normal);
  btnLink_->setAttributedTitleForState(title, platform::ControlState::Highlighted);
  *linkAction_ = std::move(onLink);
  // The button is reused, so without this each call would add another handler and one tap would
  // run the action several times.
  btnLink_->removeAllTargetsForControlEvents(platform::ControlEvent::TouchUpInside);
  std::weak_ptr<std::function<void()>> action = linkAction_;
  btnLink_->addTargetActionForControlEvents(
      [action](platform::Control&) {
        auto fn = action.lock();
        // Nothing runs when this object is gone or the record came without an action.
        if (!fn || !*fn) return;
        auto run = *fn;  // the action may replace the record it came from
        run();
      },
      platform::ControlEvent::TouchUpInside);
  btnLink_->sizeToFit();
  host.addSubview(viewWarn_);

  // The text sits 15 points in from the bar's left edge, the link right after it, both
  // centred on the bar's middle.
  labelWarn_->sizeToFit();
  // With a bar of 320 by 44 and a label of 100 by 14, the label goes to x = 15 and y = 22 - 7 =
  // 15. The link then starts at x = 115, and a button 30 high gets y = 22 - 15 = 7. Both sizes
  // must be fitted to their text before this point.
  const Rect bar = viewWarn_->bounds();
  const Rect label = labelWarn_->frame();
  labelWarn_->setFrame(Rect(bar.minX() + kLinkLeftMargin, bar.midY() - label.height() / 2, label.width(),
                            label.height()));
  const Rect button = btnLink_->frame();
  btnLink_->setFrame(Rect(labelWarn_->frame().maxX(), labelWarn_->frame().midY() - button.height() / 2,
                          button.width(), button.height()));
}

void TCFailureViews::runLinkAction() const {
  if (*linkAction_) (*linkAction_)();
}

void TCFailureViews::hideError() {
  if (labelErrorMessage_ && !labelErrorMessage_->isHidden()) {
    // Cancelled before the slide-out, so that an old timer cannot later remove a banner shown in
    // the meantime.
    cancelBannerTimer();
    slideOut(labelErrorMessage_);
  }
  if (viewWarn_ && !viewWarn_->isHidden()) slideOut(viewWarn_);
}
