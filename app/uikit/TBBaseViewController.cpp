/*
 * Gives box screens a back button, message overlays and two toasts. The tip toast is delegated to
 * a TBTipToast created on first need, which asks back through callbacks for its parent view and
 * its next text. The reconnecting toast is a single label kept here from its first use until it is
 * hidden. The tip source is shared by all screens, while each screen has its own toasts.
 */
#include "app/uikit/TBBaseViewController.h"

#include "app/infra/TCLog.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TBTipToast.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/TextLeftAlignmentButton.h"
#include "app/uikit/UIButtonEnlargeEdge.h"
#include "app/uikit/UIButtonTCButton.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/animation.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"

using platform::ControlState::Highlighted;
using platform::ControlState::Normal;

namespace {
// 15 points on screens lower than 569 points, else 16.
double navigationButtonFontSize() {
  // The height is cut to whole points before the comparison, so 568.9 counts as 568 and gives 15,
  // while 569 gives 16.
  return static_cast<int>(platform::Screen::mainScreen().bounds().height()) < 569 ? 15 : 16;
}
}  // namespace

// A function-local static is built on first use, so a source can be installed during start-up
// whatever the order in which other statics are initialised.
TBBaseViewController::TipSource& TBBaseViewController::tipSource() {
  static TipSource source;
  return source;
}

void TBBaseViewController::setTipSource(TipSource source) { tipSource() = std::move(source); }

// Calling an empty std::function throws, so a source that has not been installed is reported as
// having no tip.
std::optional<std::string> TBBaseViewController::nextTip() {
  auto& source = tipSource();
  return source ? source() : std::nullopt;
}

TBBaseViewController::~TBBaseViewController() = default;

void TBBaseViewController::initService() {
  TCBaseViewController::initService();
  // Tests the member instead of calling tips(), so a screen that never showed a tip does not
  // create a toast just to stop it.
  if (tips_) tips_->exitTipDelayToast();
}

void TBBaseViewController::viewDidLoad() {
  TCBaseViewController::viewDidLoad();
  setBackButton();
}

// backButton is virtual, so a screen that overrides it gets its own button here without replacing
// this method.
void TBBaseViewController::setBackButton() {
  navigationItem().setLeftBarButtonItem(platform::BarButtonItem::withCustomView(backButton()));
}

std::shared_ptr<UIButtonEnlargeEdge> TBBaseViewController::backButton() {
  auto button = UIButtonEnlargeEdge::buttonWithType();
  button->imageView()->setContentMode(platform::ContentMode::ScaleAspectFit);
  button->setFrame(platform::Rect(-40, 0, 60, 30));
  button->setImageForState(TCResourceImage::tvboxImageNamed("backBtn_Nav"), Normal);
  const platform::Color color = TCThemeHelper::sharedGTThemeHelper().getBackBtnColor();
  button->setTitleColorForState(color, Normal);
  // The pressed state takes the same colour as the normal one, so the title keeps its colour under
  // the finger.
  button->setTitleColorForState(color, Highlighted);
  button->titleLabel()->setFont(platform::Font::boldSystemFontOfSize(navigationButtonFontSize()));
  // A long localised title may shrink to half its size, from 16 to 8 points for example, before it
  // is truncated.
  button->titleLabel()->setMinimumScaleFactor(0.5);
  button->setTitleForState(platform::localized("ButtonBack"), Normal);
  button->setTitleEdgeInsets({0, -24, 0, 0});
  button->setImageEdgeInsets({5, -26, 5, 0});
  // The action holds the screen weakly, because the screen's navigation item holds the button and
  // a strong capture would form a cycle. The screen must already be owned by a shared_ptr when
  // this runs, otherwise the weak pointer stays empty and a tap does nothing.
  std::weak_ptr<platform::ViewController> self = weak_from_this();
  button->addTargetActionForControlEvents(
      [self](platform::Control&) {
        // The weak pointer has the platform's base type, so a cast is needed to reach dismissSelf.
        // A tap that arrives after the screen has gone is ignored.
        if (auto screen = std::dynamic_pointer_cast<TBBaseViewController>(self.lock())) screen->dismissSelf();
      },
      platform::ControlEvent::TouchUpInside);
  return button;
}

// Starts from backButton(), so title, colours and action are the screen's own, then changes
// picture and frame. The button is only returned; the caller has to place it.
std::shared_ptr<UIButtonEnlargeEdge> TBBaseViewController::setCoustomBackButtonWithSize(const platform::Rect& frame) {
  auto button = backButton();
  button->setImageForState(TCResourceImage::tvboxImageNamed("back"), Normal);
  button->setFrame(frame);
  return button;
}

void TBBaseViewController::showTipMessage(const std::string& text) {
  ProgressHUDMoreExtensions::showTipHUDAddedToWindowWithLabel(text);
}

std::shared_ptr<ProgressHUDMoreExtensions> TBBaseViewController::showTipHUDAddedToTipAfterDelay(
    platform::View& view, const std::string& text, double seconds) {
  return ProgressHUDMoreExtensions::showTipHUDAddedToTipAfterDelay(view, text, seconds);
}

void TBBaseViewController::showBigRectangleMessage(const std::string& text) {
  ProgressHUDMoreExtensions::showBigRectangleView(text);
}

void TBBaseViewController::showBigRectangleAddedToTip(platform::View& view, const std::string& text) {
  ProgressHUDMoreExtensions::showBigRectangleAddedToTip(view, text);
}

std::shared_ptr<ProgressHUDMoreExtensions> TBBaseViewController::showLoadingProgressWithMsg(platform::View& view,
                                                                                           const std::string& text) {
  return ProgressHUDMoreExtensions::showHUDAddedToWithLabelAnimated(view, text, true);
}

void TBBaseViewController::hideHUDProgress(platform::View& view) { platform::ProgressHUD::hideHUDForView(view, true); }

// A toast placed in the navigation controller's view is not part of this screen's own view tree,
// so it does not leave together with the root view and has to be removed explicitly.
std::shared_ptr<platform::View> TBBaseViewController::toastParent() {
  if (auto* nav = navigationController()) return nav->view();
  return view();
}

TBTipToast& TBBaseViewController::tips() {
  if (!tips_) {
    // The screen owns the toast, so the toast never outlives the screen it asks.
    tips_ = std::make_shared<TBTipToast>([this] { return toastParent(); }, [] { return nextTip(); });
  }
  return *tips_;
}

// Creates the toast and its strip when needed; currentMessageLabel is the query without that
// effect.
std::shared_ptr<UIButtonEnlargeEdge> TBBaseViewController::messageLabel() { return tips().messageLabel(); }

void TBBaseViewController::beginTipDelayToast(const platform::Rect& frame) { tips().beginTipDelayToast(frame); }

void TBBaseViewController::exitTipDelayToast() { tips().exitTipDelayToast(); }

void TBBaseViewController::setTipDelayToastText(const std::string& text) { tips().setTipDelayToastText(text); }

void TBBaseViewController::showNextTipDelayToast() { tips().showNextTipDelayToast(); }

// This query and the next two read tips_ directly, so asking about the state never creates a
// toast. Before the first use they answer false, false and null.
bool TBBaseViewController::bShowDelayMessageSeconds() const { return tips_ && tips_->isRunning(); }

bool TBBaseViewController::hasPendingTipTimer() const { return tips_ && tips_->hasPendingTimer(); }

std::shared_ptr<UIButtonEnlargeEdge> TBBaseViewController::currentMessageLabel() const {
  return tips_ ? tips_->currentMessageLabel() : nullptr;
}

// Builds the label once and returns the same one until hiddenTipReconnectToast drops it. Theme
// colours and parent are read only while building, so a change of either shows up in the next
// label, not in the present one.
std::shared_ptr<TextLeftAlignmentButton> TBBaseViewController::reConnectMessageLabel() {
  if (reConnectMessageLabel_) return reConnectMessageLabel_;
  auto& theme = TCThemeHelper::sharedGTThemeHelper();
  reConnectMessageLabel_ = std::make_shared<TextLeftAlignmentButton>();
  // The empty frame keeps the label from taking up space until showTipReconnectToastWith gives it
  // a real one.
  reConnectMessageLabel_->setFrame(platform::Rect());
  reConnectMessageLabel_->setBackgroundColor(theme.getTvBoxTipBgColor());
  reConnectMessageLabel_->setTitleColorForState(theme.getTvBoxTipTextColor(), Normal);
  // With interaction off, touches on the toast reach the views beneath it.
  reConnectMessageLabel_->setUserInteractionEnabled(false);
  reConnectMessageLabel_->imageView()->setContentMode(platform::ContentMode::ScaleAspectFit);
  reConnectMessageLabel_->titleLabel()->setFont(platform::Font::systemFontOfSize(15));
  reConnectMessageLabel_->titleLabel()->setLineBreakMode(platform::LineBreakMode::TruncateTail);
  reConnectMessageLabel_->setImageForState(TCResourceImage::tvboxImageNamed("refresh"), Normal);
  reConnectMessageLabel_->setTitleForState(platform::localized("MessageNetworkSuckReconnect"), Normal);
  toastParent()->addSubview(reConnectMessageLabel_);
  return reConnectMessageLabel_;
}

void TBBaseViewController::showTipReconnectToastWith(const platform::Rect& frame) {
  TC_FLOG << "showTipReconnectToast:";
  // A repeated call moves the existing label instead of stacking a second one, and raises it above
  // siblings added since.
  auto toast = reConnectMessageLabel();
  toast->setFrame(frame);
  if (auto* parent = toast->superview()) parent->bringSubviewToFront(toast.get());
}

void TBBaseViewController::hiddenTipReconnectToast() {
  if (!reConnectMessageLabel_) return;
  reConnectMessageLabel_->setHidden(true);
  reConnectMessageLabel_->removeFromSuperview();
  // Dropping the reference makes the next show build a new, visible label; keeping it would hand
  // back one that is hidden and detached.
  reConnectMessageLabel_.reset();
}
