#pragma once

#include "app/uikit/TCBaseViewController.h"

// The home screen: the root of the signed-in navigation stack. Its gesture view lies
// beneath everything, spread over the whole root view, and carries the side container's
// pan and tap. Main thread only.
class TCMainViewController : public TCBaseViewController {
 public:
  std::string className() const override { return "TCMainViewController"; }
  void initViews() override;
};
