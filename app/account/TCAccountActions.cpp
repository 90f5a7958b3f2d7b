/*
 * Wraps the two installed openers and the hotline call as actions that a failure record can carry.
 * Each slot is called only when its action runs, so an opener installed after the record was made
 * still takes effect.
 */
#include "app/account/TCAccountActions.h"

#include "app/infra/TCServiceSettings.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/system_services.h"

FailureRecord::ScreenAction TCAccountActions::openRegistration() {
  return [](platform::ViewController* from) { RegistrationSlot::call(from); };
}

FailureRecord::ScreenAction TCAccountActions::openSignIn() {
  return [](platform::ViewController* from) { SignInSlot::call(from); };
}

FailureRecord::ScreenAction TCAccountActions::callHotline(platform::SystemUrlOpener& opener) {
  // Holds `opener` by reference: it must outlive the returned action. The number is read when the
  // action runs.
  return [&opener](platform::ViewController*) {
    opener.openUrl("telprompt://" + TCServiceSettings::serviceHotline());
  };
}

std::string TCAccountActions::hotlineLinkText() {
  return platform::localized("拨打") + platform::localized(TCServiceSettings::serviceHotline());
}
