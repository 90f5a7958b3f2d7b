/*
 * Shows the overlay for a meeting request and carries the request's outcome to the screen. Sending
 * puts up the overlay, then either the success path changes its picture and leaves the screen, or
 * the failure path hides it and shows the record. The screen is held weakly while waiting, so it
 * may close in the meantime.
 */
#include "app/meetings/MeetingProgress.h"

#include <chrono>

#include "app/uikit/TCBaseViewController.h"
#include "app/uikit/TCResourceImage.h"
#include "platform/foundation/bundle.h"
#include "platform/runloop/main_loop.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/window.h"

namespace MeetingProgress {

std::shared_ptr<platform::ProgressHUD> show(platform::ViewController& screen, const std::string& text) {
  auto root = screen.view();
  // The window is preferred as host; a view not yet in a window carries the overlay itself.
  platform::View* host = root->window() ? static_cast<platform::View*>(root->window()) : root.get();
  auto hud = platform::ProgressHUD::showHUDAddedTo(*host, true);
  hud->setLabelText(text);
  return hud;
}

namespace {

void succeedAndLeave(const std::shared_ptr<platform::ProgressHUD>& hud, const std::string& image,
                     const std::string& text, std::weak_ptr<platform::ViewController> screen, bool toRoot) {
  if (hud) {
    hud->setCustomView(std::make_shared<platform::ImageView>(TCResourceImage::imageNamed(image)));
    hud->setMode(platform::ProgressHUDMode::CustomView);
    hud->setDetailsLabelText(text);
    hud->hideAfterDelay(true, 1.0);
  }
  // This delay and the overlay's start together, so the screen leaves about one second after the
  // success, not two. Without an overlay the screen still leaves.
  platform::MainLoop::shared().postDelayed(std::chrono::seconds(1), [screen, toRoot] {
    auto me = screen.lock();
    // A screen that has gone or has no navigation controller is left alone.
    auto* navigation = me ? me->navigationController() : nullptr;
    if (!navigation) return;
    if (toRoot) {
      navigation->popToRootViewController(true);
    } else {
      navigation->popViewController(true);
    }
  });
}

}  // namespace

void succeedAndPopToRoot(const std::shared_ptr<platform::ProgressHUD>& hud, const std::string& image,
                         const std::string& text, std::weak_ptr<platform::ViewController> screen) {
  succeedAndLeave(hud, image, text, std::move(screen), true);
}

std::shared_ptr<platform::ProgressHUD> sendArrange(platform::ViewController& screen,
                                                   const TCMeetingInvitation::ArrangeRequest& request,
                                                   const std::string& image, const std::string& done, Leave leave,
                                                   std::function<void()> sent) {
  auto hud = show(screen, platform::localized("提交中"));
  // The screen must be owned by a shared_ptr; otherwise this pointer is empty, and neither the
  // leaving nor the failure message would happen.
  std::weak_ptr<platform::ViewController> weak = screen.weak_from_this();
  TCMeetingInvitation::startArrange(
      request,
      [hud, weak, image, done, leave, sent = std::move(sent)](const nlohmann::json&) {
        // The caller's step runs first, before the overlay changes and while the screen has yet to
        // leave.
        if (sent) sent();
        succeedAndLeave(hud, image, done, weak, leave == Leave::ToRoot);
      },
      [hud, weak](const FailureRecord& record) { fail(hud, weak, record); });
  return hud;
}

void fail(const std::shared_ptr<platform::ProgressHUD>& hud, std::weak_ptr<platform::ViewController> screen,
          const FailureRecord& record) {
  // The overlay hides even when the screen has closed. The record is shown only by a
  // TCBaseViewController; other screens just lose the overlay.
  if (hud) hud->hide(true);
  if (auto me = std::dynamic_pointer_cast<TCBaseViewController>(screen.lock())) me->showMessage(record);
}

}  // namespace MeetingProgress
