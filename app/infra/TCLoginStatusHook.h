#pragma once

#include <functional>

#include "app/infra/TCHookSlot.h"

// Where storing the sign-in state reaches the navigation: the shell's navigation manager
// installs its `loginStatusChange` here at start-up, and `setIsLogin` calls it after every
// store. Until something is installed the call does nothing.
// Any thread: the installed function is guarded by an internal lock and runs outside it.
class TCLoginStatusHook {
 public:
  using Hook = std::function<void()>;

  // Replaces the installed hook; an empty function uninstalls it.
  static void install(Hook hook) { Slot::install(std::move(hook)); }
  static bool installed() { return Slot::installed(); }
  // Runs the installed hook synchronously on the caller's thread.
  static void loginStatusChange() { Slot::call(); }

 private:
  using Slot = TCHookSlot<void(), TCLoginStatusHook>;
};
