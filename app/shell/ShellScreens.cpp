#include "app/shell/ShellScreens.h"

#include "app/shell/TCMessageViewController.h"
#include "app/uikit/TCScreenRegistry.h"

void registerShellScreens() {
  TCScreenRegistry::registerScreen("TCMessageViewController", [] { return std::make_shared<TCMessageViewController>(); });
}
