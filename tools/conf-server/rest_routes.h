#pragma once

#include <string>

#include "tools/conf-server/conf_server.h"

namespace confserver {

// The demo account and data the default REST replies are built from.
struct RestAccount {
  std::string loginId = "demo@tvbox.example";
  std::string mobile = "13800000000";
  std::string password = "demo1234";
  std::string smsCode = "123456";
  long long userId = 10001;
  std::string selfName = "演示用户";
  std::string pcode1 = "887766";
  std::string pcode2 = "112233";
  std::string organizationId = "1";
  int deployment = 2;
  std::string latestVersion = "1.0.0";
};

// Teaches the server the REST paths under `base` ("/rest") with plausible replies: sign-in
// (wrong password 50402), SMS codes (a wrong code 50401), password reset, profile changes,
// meetings of a day range and the recent meetings, meeting details, directory units and
// search, reserving, editing and cancelling conferences and their links, the version, push
// sign-in and log upload. Scripted routes registered later replace any of them.
void installRestDefaults(ConfServer& server, const RestAccount& account = {}, const std::string& base = "/rest");

}  // namespace confserver
