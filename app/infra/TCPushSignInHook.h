#pragma once

#include <functional>
#include <string>

#include "app/infra/TCHookSlot.h"

// Where the account side starts the push-server sign-in after a sign-in by SMS code: the
// shell installs its push-message starter here at start-up. Until something is installed
// the call does nothing.
// Any thread: the installed function is guarded by an internal lock and runs outside it.
class TCPushSignInHook {
 public:
  // (user identifier, base address of the REST server); must return without waiting.
  using Hook = std::function<void(const std::string& userId, const std::string& signUrl)>;

  static void install(Hook hook) { Slot::install(std::move(hook)); }
  static bool installed() { return Slot::installed(); }
  static void startPushMsgServerUserIdSignUrl(const std::string& userId, const std::string& signUrl) {
    Slot::call(userId, signUrl);
  }

 private:
  using Slot = TCHookSlot<void(const std::string&, const std::string&), TCPushSignInHook>;
};
