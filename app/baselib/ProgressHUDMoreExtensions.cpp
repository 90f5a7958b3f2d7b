/*
 * Builds spinners, text tips and large notices, attaches them to a view and shows them. The window
 * variants look up the key window, return null when there is none, and otherwise pass it on as the
 * view. Spinners and tips start from addedTo and cover the view, while bigRectangle makes a notice
 * with a fixed frame that layoutSubviews keeps in force.
 */
#include "app/baselib/ProgressHUDMoreExtensions.h"

#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

ProgressHUDMoreExtensions::ProgressHUDMoreExtensions(const platform::Rect& frame) : platform::ProgressHUD(frame) {
  setTapHandler([](platform::ProgressHUD& hud) {
    // The cast relies on the handler being called with the overlay it was set on. Capturing
    // nothing, the handler does not make the overlay own itself.
    auto& self = static_cast<ProgressHUDMoreExtensions&>(hud);
    // The local copy keeps the delegate alive through the call, even if the call replaces it on
    // the overlay.
    if (auto d = self.delegate_) d->hudViewWasTapped();
  });
}

std::shared_ptr<ProgressHUDMoreExtensions> ProgressHUDMoreExtensions::addedTo(platform::View& view) {
  auto hud = std::make_shared<ProgressHUDMoreExtensions>(view.bounds());
  // Hiding also takes the overlay out of the view, so callers need not remove it.
  hud->setRemoveFromSuperViewOnHide(true);
  view.addSubview(hud);
  return hud;
}

// The last argument is ignored. This helper marks the overlay Zoom, while the others leave the
// default Fade.
std::shared_ptr<ProgressHUDMoreExtensions> ProgressHUDMoreExtensions::showHUDAddedToWithLabelAnimated(
    platform::View& view, const std::string& label, bool) {
  auto hud = addedTo(view);
  hud->setMode(platform::ProgressHUDMode::Indeterminate);
  hud->setLabelText(label);
  hud->animation_ = Animation::Zoom;
  hud->show(true);
  return hud;
}

std::shared_ptr<ProgressHUDMoreExtensions> ProgressHUDMoreExtensions::showTipHUDAddedToTipAfterDelay(
    platform::View& view, const std::string& text, double delay) {
  auto hud = addedTo(view);
  hud->setMode(platform::ProgressHUDMode::Text);
  hud->setLabelText(text);
  // Taken from the screen and not from the view: a screen 800 high moves the tip down by 200.
  hud->setYOffset(platform::Screen::mainScreen().bounds().size.height / 4);
  hud->show(true);
  hud->hideAfterDelay(true, delay);
  return hud;
}

std::shared_ptr<ProgressHUDMoreExtensions> ProgressHUDMoreExtensions::showTipHUDAddedToWindowWithLabel(
    const std::string& text) {
  auto window = platform::Application::shared().keyWindow();
  if (!window) return nullptr;
  return showTipHUDAddedToTipAfterDelay(*window, text, kTipDelay);
}

// On a 400 by 800 screen this gives x 40, y about 239.9, width 320 and height about 227.9.
platform::Rect ProgressHUDMoreExtensions::bigRectangleFrame() {
  const platform::Size s = platform::Screen::mainScreen().bounds().size;
  // Single-precision factors, as the notice has always been placed.
  return platform::Rect(s.width * 0.1f, s.height * 0.29985008f, s.width * 0.8f, s.height * 0.28485757f);
}

void ProgressHUDMoreExtensions::layoutSubviews() {
  // The base layout runs first, because the frames set below have to replace the ones it gives.
  // Spinners and tips have no fixed frame and stop after it.
  platform::ProgressHUD::layoutSubviews();
  if (!fixedFrame_) return;
  // The platform overlay covers its parent; a large notice keeps its own frame instead.
  setFrame(*fixedFrame_);
  if (auto box = bezel()) {
    platform::Rect f = box->frame();
    // Centres the box in the overlay's own coordinates, keeping its size: a box 120 wide in a
    // notice 320 wide starts at x = 100.
    box->setFrame(platform::Rect((fixedFrame_->width() - f.width()) / 2, (fixedFrame_->height() - f.height()) / 2,
                                 f.width(), f.height()));
  }
}

std::shared_ptr<ProgressHUDMoreExtensions> ProgressHUDMoreExtensions::bigRectangle(platform::View& view,
                                                                                  const std::string& text,
                                                                                  double delay) {
  auto hud = std::make_shared<ProgressHUDMoreExtensions>(ProgressHUDMoreExtensions::bigRectangleFrame());
  // Set before the overlay joins the view, so that a layout pass from then on finds the fixed
  // frame.
  hud->fixedFrame_ = ProgressHUDMoreExtensions::bigRectangleFrame();
  hud->setRemoveFromSuperViewOnHide(true);
  view.addSubview(hud);
  hud->setMode(platform::ProgressHUDMode::Text);
  hud->setLabelText(text);
  hud->show(true);
  hud->hideAfterDelay(true, delay);
  return hud;
}

std::shared_ptr<ProgressHUDMoreExtensions> ProgressHUDMoreExtensions::showBigRectangleView(const std::string& text) {
  auto window = platform::Application::shared().keyWindow();
  if (!window) return nullptr;
  return bigRectangle(*window, text, kBigRectangleWindowDelay);
}

std::shared_ptr<ProgressHUDMoreExtensions> ProgressHUDMoreExtensions::showBigRectangleAddedToTip(
    platform::View& view, const std::string& text) {
  return bigRectangle(view, text, kBigRectangleViewDelay);
}
