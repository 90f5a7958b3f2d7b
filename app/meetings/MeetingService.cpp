/*
 * Asks the server for one conference's details and hands back either the reply's `result` or one
 * fixed failure. Transport errors and unusable statuses both end in the same `fail` closure, which
 * drops the original record.
 */
#include "app/meetings/MeetingService.h"

#include "app/meetings/MeetingReply.h"
#include "platform/foundation/bundle.h"

MeetingService::MeetingService(TCHttpUtil& http) : http_(http) {}

std::shared_ptr<MeetingService> MeetingService::sharedMeetingService() {
  static const std::shared_ptr<MeetingService> instance = std::make_shared<MeetingService>();
  return instance;
}

FailureRecord MeetingService::serverTrouble() {
  return FailureRecord::make(FailureRecord::kAlert, platform::localized(kServerTrouble));
}

void MeetingService::requestMeetingInfoWithConfIdUserIdIsMemberLangOkBlockNgBlock(
    const std::string& confId, const std::string& userId, const std::string& isMember, const std::string& lang,
    ResultBlock ok, NgBlock ng) {
  std::string url = http_.getMeetingInfoInterface();
  for (const std::string& piece : {std::string("6"), confId, userId, isMember, lang}) {
    url += "/" + TCHttpUtil::percentEncodeQueryComponent(piece);
  }
  auto fail = [ng](const FailureRecord&) {
    if (ng) ng(serverTrouble());
  };
  http_.requestUrlOkBlockNgBlock(
      url,
      [ok, fail](const nlohmann::json& reply) {
        // An empty optional differs from 0, so a missing status fails here too; past this check
        // the reply is known to be an object.
        if (MeetingReply::status(reply) != 0) return fail({});
        const auto result = reply.find("result");
        if (ok) ok(result == reply.end() ? nlohmann::json() : *result);
      },
      fail);
}
