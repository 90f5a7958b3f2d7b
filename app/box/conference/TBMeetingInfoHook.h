#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/baselib/FailureRecord.h"
#include "app/infra/TCHookSlot.h"
#include "platform/foundation/bundle.h"

// Where the conference information asks the meeting server for a conference's details: the
// meetings side sits beside this library, so the application's entry installs its details
// request here at start-up. Until then every request fails at once with the server-trouble
// alert, as a failed request would.
// Main thread only: the request's callbacks arrive on the main queue.
class TBMeetingInfoHook {
 public:
  using OkBlock = std::function<void(const nlohmann::json& result)>;
  using NgBlock = std::function<void(const FailureRecord&)>;
  // (conference, user, member flag, language, success with the reply's `result`, failure).
  using Request = std::function<void(const std::string& confId, const std::string& userId,
                                     const std::string& isMember, const std::string& lang, OkBlock ok, NgBlock ng)>;

  static void install(Request request) { Slot::install(std::move(request)); }
  static bool installed() { return Slot::installed(); }

  static void requestMeetingInfo(const std::string& confId, const std::string& userId, const std::string& isMember,
                                 const std::string& lang, OkBlock ok, NgBlock ng) {
    if (!Slot::call(confId, userId, isMember, lang, ok, ng) && ng) ng(serverTrouble());
  }

  // The record of a failed details request: an alert with the server-trouble text.
  static FailureRecord serverTrouble() {
    return FailureRecord::make(FailureRecord::kAlert, platform::localized("朗越服务器出了小问题，等等再试…"));
  }

 private:
  using Slot = TCHookSlot<void(const std::string&, const std::string&, const std::string&, const std::string&,
                               OkBlock, NgBlock),
                          TBMeetingInfoHook>;
};
