#include "app/shell/TCSettingViewController.h"

#include "platform/foundation/bundle.h"

TCSettingViewController::TCSettingViewController() { setTitle(platform::localized("设置")); }
