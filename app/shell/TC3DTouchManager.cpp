/*
 * Gives the application three fixed shortcut items, or leaves it untouched on a system version
 * below 9.
 */
#include "app/shell/TC3DTouchManager.h"

#include <cstdlib>

#include "platform/foundation/device.h"
#include "platform/ui/application.h"

void TC3DTouchManager::createShortCutItem() {
  // The comparison is numeric: "10.3.1" is read as 10.3 and passes, where comparing strings would
  // rank it below "9".
  if (std::strtod(platform::Device::current().systemVersion().c_str(), nullptr) < 9) return;
  platform::Application::shared().setShortcutItems({
      {"enterMeeting", "一键入会", 1},
      {"arrangeMeeting", "会议安排", 0},
      {"meetingList", "会议日程", 4},
  });
}
