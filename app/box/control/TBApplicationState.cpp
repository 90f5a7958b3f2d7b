/*
 * Tells whether the application is active or in the background, asking an installed source first
 * and the platform application when there is none.
 */
#include "app/box/control/TBApplicationState.h"

#include "platform/ui/application.h"

namespace TBApplicationState {
namespace {
Source& installed() {
  static Source source;
  return source;
}
}  // namespace

std::int64_t applicationState() {
  if (const auto& source = installed()) return source();
  return platform::Application::shared().state() == platform::ApplicationState::Background ? kBackground : kActive;
}

void setSource(Source source) { installed() = std::move(source); }
}  // namespace TBApplicationState
