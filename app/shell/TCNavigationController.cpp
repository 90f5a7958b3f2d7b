/*
 * Passes rotation questions to the screen on top of the stack, and to the base class when the
 * stack is empty.
 */
#include "app/shell/TCNavigationController.h"

bool TCNavigationController::shouldAutorotate() const {
  auto top = topViewController();
  return top ? top->shouldAutorotate() : NavigationController::shouldAutorotate();
}

int TCNavigationController::supportedInterfaceOrientations() const {
  auto top = topViewController();
  return top ? top->supportedInterfaceOrientations() : NavigationController::supportedInterfaceOrientations();
}

int TCNavigationController::preferredInterfaceOrientationForPresentation() const {
  // The first orientation the top screen allows, portrait when it allows it.
  const int mask = supportedInterfaceOrientations();
  // Portrait wins when the mask holds several orientations, then landscape right; landscape left
  // is the answer left over, given without a test.
  if (mask & platform::kOrientationPortrait) return platform::kOrientationPortrait;
  if (mask & platform::kOrientationLandscapeRight) return platform::kOrientationLandscapeRight;
  return platform::kOrientationLandscapeLeft;
}
