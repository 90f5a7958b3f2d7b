#pragma once

#include <functional>
#include <string>

#include "app/baselib/FailureRecord.h"
#include "app/infra/TCHookSlot.h"

namespace platform {
class SystemUrlOpener;
class ViewController;
}  // namespace platform

// The link actions of the account services' failure records. Each takes the screen that
// shows the record. Opening registration or sign-in needs screens that sit above the
// services: their screens install the openers at start-up; until then the link does nothing.
// Main thread (the actions run from a screen's link button).
class TCAccountActions {
 public:
  using Opener = std::function<void(platform::ViewController* from)>;

  // Presents registration in a navigation controller of its own from `from`'s navigation
  // controller.
  static void installOpenRegistration(Opener opener) { RegistrationSlot::install(std::move(opener)); }
  // Pushes a new sign-in screen onto `from`'s navigation controller.
  static void installOpenSignIn(Opener opener) { SignInSlot::install(std::move(opener)); }

  static FailureRecord::ScreenAction openRegistration();
  static FailureRecord::ScreenAction openSignIn();
  // Offers to dial the service hotline ("telprompt://<number>").
  static FailureRecord::ScreenAction callHotline(platform::SystemUrlOpener& opener);
  // The hotline link's text: "拨打" and the number, each looked up.
  static std::string hotlineLinkText();

 private:
  struct RegistrationTag;
  struct SignInTag;
  using RegistrationSlot = TCHookSlot<void(platform::ViewController*), RegistrationTag>;
  using SignInSlot = TCHookSlot<void(platform::ViewController*), SignInTag>;
};
