/*
 * Fills the screen registry with factories keyed by class name, so that code holding only a name
 * can obtain one of these screens without including its header. Each factory builds a new screen
 * when it runs, so registering constructs none of them.
 */
#include "app/shell/ShellScreens.h"

#include "app/shell/TCAppAboutViewController.h"
#include "app/shell/TCFeedbackViewController.h"
#include "app/shell/TCMessageViewController.h"
#include "app/shell/TCSettingViewController.h"
#include "app/uikit/TCChangeThemeViewController.h"
#include "app/uikit/TCScreenRegistry.h"

void registerShellScreens() {
  TCScreenRegistry::registerScreen("TCMessageViewController", [] { return std::make_shared<TCMessageViewController>(); });
  // Nothing in the application opens these; the registry keeps a way in for a person at the console.
  TCScreenRegistry::registerScreen("TCFeedbackViewController", [] { return std::make_shared<TCFeedbackViewController>(); });
  TCScreenRegistry::registerScreen("TCChangeThemeViewController",
                                   [] { return std::make_shared<TCChangeThemeViewController>(); });
  TCScreenRegistry::registerScreen("TCAppAboutViewController", [] { return std::make_shared<TCAppAboutViewController>(); });
  TCScreenRegistry::registerScreen("TCSettingViewController", [] { return std::make_shared<TCSettingViewController>(); });
}
