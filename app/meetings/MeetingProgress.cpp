#include "app/meetings/MeetingProgress.h"

#include <chrono>

#include "app/uikit/TCBaseViewController.h"
#include "app/uikit/TCResourceImage.h"
#include "platform/runloop/main_loop.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/window.h"

namespace MeetingProgress {

std::shared_ptr<platform::ProgressHUD> show(platform::ViewController& screen, const std::string& text) {
  auto root = screen.view();
  platform::View* host = root->window() ? static_cast<platform::View*>(root->window()) : root.get();
  auto hud = platform::ProgressHUD::showHUDAddedTo(*host, true);
  hud->setLabelText(text);
  return hud;
}

void succeedAndPopToRoot(const std::shared_ptr<platform::ProgressHUD>& hud, const std::string& image,
                         const std::string& text, std::weak_ptr<platform::ViewController> screen) {
  if (hud) {
    hud->setCustomView(std::make_shared<platform::ImageView>(TCResourceImage::imageNamed(image)));
    hud->setMode(platform::ProgressHUDMode::CustomView);
    hud->setDetailsLabelText(text);
    hud->hideAfterDelay(true, 1.0);
  }
  platform::MainLoop::shared().postDelayed(std::chrono::seconds(1), [screen] {
    auto me = screen.lock();
    if (!me) return;
    if (auto* navigation = me->navigationController()) navigation->popToRootViewController(true);
  });
}

void fail(const std::shared_ptr<platform::ProgressHUD>& hud, std::weak_ptr<platform::ViewController> screen,
          const FailureRecord& record) {
  if (hud) hud->hide(true);
  if (auto me = std::dynamic_pointer_cast<TCBaseViewController>(screen.lock())) me->showMessage(record);
}

}  // namespace MeetingProgress
