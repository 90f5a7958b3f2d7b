#pragma once

#include <memory>
#include <string>

#include "app/baselib/FailureRecord.h"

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
// The overlay hides and the screen, when still there, shows the record.
void fail(const std::shared_ptr<platform::ProgressHUD>& hud, std::weak_ptr<platform::ViewController> screen,
          const FailureRecord& record);

}  // namespace MeetingProgress
