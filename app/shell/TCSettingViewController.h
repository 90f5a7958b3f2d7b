#pragma once

#include "app/uikit/TCBaseViewController.h"

// The settings screen, opened from the side menu. Main thread only.
class TCSettingViewController : public TCBaseViewController {
 public:
  TCSettingViewController();
  std::string className() const override { return "TCSettingViewController"; }
};
