#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/baselib/FailureRecord.h"
#include "app/meetings/TCMeetingInvitation.h"

namespace platform {
class ProgressHUD;
class ViewController;
}  // namespace platform
class TCBaseViewController;

// The progress overlay of the meeting screens' requests, on the screen's window.
// Main thread only.
namespace MeetingProgress {

// A new overlay labelled `text`, shown over `screen`'s window (or its view without one).
std::shared_ptr<platform::ProgressHUD> show(platform::ViewController& screen, const std::string& text);
// The overlay turns into the picture `image` with `text` and hides after 1 s; 1 s later the
// screen's navigation returns to its root, unless the screen has gone by then.
void succeedAndPopToRoot(const std::shared_ptr<platform::ProgressHUD>& hud, const std::string& image,
                         const std::string& text, std::weak_ptr<platform::ViewController> screen);

// Where a screen goes once its meeting has been sent.
enum class Leave { ToRoot, OneScreen };
// Sends a new or updated meeting through the invitation side under an overlay labelled
// "提交中" on `screen`: a success runs `sent` (when given), shows `image` with `done` and
// leaves as `leave` says a second later, a failure shows its record. The overlay.
std::shared_ptr<platform::ProgressHUD> sendArrange(platform::ViewController& screen,
                                                   const TCMeetingInvitation::ArrangeRequest& request,
                                                   const std::string& image, const std::string& done, Leave leave,
                                                   std::function<void()> sent = {});
// The overlay hides and the screen, when still there, shows the record.
void fail(const std::shared_ptr<platform::ProgressHUD>& hud, std::weak_ptr<platform::ViewController> screen,
          const FailureRecord& record);

}  // namespace MeetingProgress
