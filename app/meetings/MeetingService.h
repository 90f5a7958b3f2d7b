#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/infra/TCBaseService.h"
#include "app/infra/TCHttpUtil.h"

// The details of one conference by its identifier. Main thread only.
class MeetingService : public TCBaseService {
 public:
  using ResultBlock = std::function<void(const nlohmann::json& result)>;
  static constexpr const char* kServerTrouble = "朗越服务器出了小问题，等等再试…";

  explicit MeetingService(TCHttpUtil& http = TCHttpUtil::sharedHttpUtil());

  static std::shared_ptr<MeetingService> sharedMeetingService();

  // GET "<details path>/6/<conference>/<user>/<member flag>/<language>", each piece escaped
  // whole so that none can add a path level. Status 0: `ok` with the reply's `result`;
  // anything else (another status, a missing or mistyped one, a transport failure): `ng`
  // with the 1003 server-trouble record.
  void requestMeetingInfoWithConfIdUserIdIsMemberLangOkBlockNgBlock(const std::string& confId,
                                                                    const std::string& userId,
                                                                    const std::string& isMember,
                                                                    const std::string& lang, ResultBlock ok,
                                                                    NgBlock ng);

  static FailureRecord serverTrouble();

 private:
  TCHttpUtil& http_;
};
