#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/contacts/records/PersonCard.h"
#include "app/infra/TCBaseService.h"
#include "app/infra/TCHttpUtil.h"

// The meeting server's scheduling operations: create or update a scheduled meeting with its
// invitees, cancel one, and fetch a meeting's join link. Every operation posts one JSON body
// and ends in exactly one call of `ok` (with the reply's `result`) or `ng` (with a failure
// record: 1002 for the texts of the status tables, 1003 for the default texts); only a
// request the transport drops as cancelled calls neither. A reply that is not an object, or
// whose `status` is missing or not a number (or numeric text), is the operation's default
// failure, never success. None of these requests is ever resent (the REST layer resends a
// POST only when it never reached the server).
// Main thread only (callers and the REST layer's callbacks).
class TCInviteService : public TCBaseService {
 public:
  using OkBlock = HttpUtil::OkBlock;

  static constexpr const char* kArrangeFailure = "安排会议失败，请重新尝试！";
  static constexpr const char* kCancelFailure = "删除会议失败，请重新尝试。";
  static constexpr const char* kServerFailure = "朗越服务器出了小问题，等等再试…";

  explicit TCInviteService(TCHttpUtil& http = TCHttpUtil::sharedHttpUtil());

  static std::shared_ptr<TCInviteService> sharedInviteService();

  // arrangeType 0 creates (reservConference), any other value updates
  // (updateReservConference). `conferenceId` is sent, as a JSON integer, only when not 0.
  void startArrangeTitleLengthStarttimeLocationSetingInviteeListInviteeGroupListUserIdActionJoinTypeConferenceIdArrangeTypeOkBlockNgBlock(
      const std::string& title, const std::string& length, const std::string& starttime,
      const std::string& location, const nlohmann::json& seting, const PersonCardList& inviteeList,
      const nlohmann::json& inviteeGroupList, const std::string& userId, const std::string& action,
      const std::string& joinType, std::int64_t conferenceId, std::int64_t arrangeType, OkBlock ok, NgBlock ng);
  void cancelConferenceUserIdConferenceIdEndDateOkBlockNgBlock(const std::string& userId,
                                                             const std::string& conferenceId,
                                                             const std::string& endDate, OkBlock ok, NgBlock ng);
  // `ok` receives the link: always a non-empty text.
  void getConfLinkNamePcodeConferenceIdTempUserIdOkBlockNgBlock(const std::string& name, const std::string& pcode,
                                                                const std::string& conferenceId,
                                                                const std::string& tempUserId, OkBlock ok,
                                                                NgBlock ng);

  // One {mobile, name, email} entry per contact, in order; an absent text is sent as "".
  static nlohmann::json convertContactToDic(const PersonCardList& contacts);

  // The status texts (status as decimal text -> text shown).
  static const std::map<std::string, std::string>& arrangeStatusTable();
  static const std::map<std::string, std::string>& editStatusTable();
  static const std::map<std::string, std::string>& cancelStatusTable();
  // A reply's status: a JSON integer or a decimal text; nothing for anything else.
  static std::optional<std::int64_t> replyStatus(const nlohmann::json& reply);

 private:
  TCHttpUtil& http_;
};
