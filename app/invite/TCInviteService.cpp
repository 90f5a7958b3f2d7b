/*
 * Posts scheduling requests to the meeting server and turns each reply into one call of a success
 * or a failure block. An operation builds its JSON body, then hands the HTTP layer two handlers:
 * one judges the reply by its status, the other replaces a transport failure with a fixed server
 * text. Create, update and cancel share the judging in judged(), which looks the status up in
 * tables; the link request checks its reply itself. Both routes read the status through
 * replyStatus, so they agree on what counts as success.
 */
#include "app/invite/TCInviteService.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "platform/foundation/bundle.h"

namespace {

FailureRecord tableFailure(const std::string& text) { return FailureRecord::make(FailureRecord::kHud, text); }

FailureRecord defaultFailure(const char* text) {
  return FailureRecord::make(FailureRecord::kAlert, platform::localized(text));
}

// Blanks and line breaks at either end go; inner ones stay.
std::string trimmed(const std::string& text) {
  static constexpr const char* kSpace = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

using Table = std::map<std::string, std::string>;

// The reply judged against the operation's tables, in order: `ok` with `result` for status
// 0, the first table's text (1002) for a listed status, else `fallback` (1003). A listed
// status whose reply also carries `error` still ends in the table's text, so one block
// always runs.
HttpUtil::OkBlock judged(std::initializer_list<const Table*> tables, const char* fallback, HttpUtil::OkBlock ok,
                         HttpUtil::NgBlock ng) {
  // The list's backing array is gone once the calling statement ends, while the handler may run
  // later, so the pointers are copied. The tables they point to are function-local statics and
  // outlive it.
  std::vector<const Table*> order(tables);
  return [order, fallback, ok, ng](const nlohmann::json& reply) {
    const auto status = TCInviteService::replyStatus(reply);
    if (!status) return ng(defaultFailure(fallback));
    if (*status == 0) {
      const auto result = reply.find("result");
      // A success without `result` still calls ok, with a JSON null.
      return ok(result == reply.end() ? nlohmann::json() : *result);
    }
    // The tables are keyed by text, so 50504 is looked up as "50504" whether the server sent a
    // number or a string.
    const std::string key = std::to_string(*status);
    for (const auto* table : order) {
      if (const auto it = table->find(key); it != table->end()) return ng(tableFailure(it->second));
    }
    ng(defaultFailure(fallback));
  };
}

// Drops the transport's own failure record; the caller sees the same server text whatever went
// wrong on the way.
HttpUtil::NgBlock serverTrouble(HttpUtil::NgBlock ng) {
  return [ng](const FailureRecord&) { ng(defaultFailure(TCInviteService::kServerFailure)); };
}

}  // namespace

TCInviteService::TCInviteService(TCHttpUtil& http) : http_(http) {}

std::shared_ptr<TCInviteService> TCInviteService::sharedInviteService() {
  static const std::shared_ptr<TCInviteService> instance = std::make_shared<TCInviteService>();
  return instance;
}

// Searched first for both create and update, so its 501xx request errors get their text in either
// case.
const std::map<std::string, std::string>& TCInviteService::arrangeStatusTable() {
  static const Table table = {
      {"50101", "请求方式不合法"},        {"50102", "传入参数为空"},
      {"50501", "预约会议时长超过24小时"}, {"50502", "预约会议开始时间小于当前时间"},
      {"50503", "预约会议失败"},          {"50504", "预约会议冲突"},
      {"50505", "预约会议时间大于6个月之后的时间"},
  };
  return table;
}

// Searched after the arrange table. A code absent from both, such as 50808, ends in the arrange
// default text.
const std::map<std::string, std::string>& TCInviteService::editStatusTable() {
  static const Table table = {
      {"50801", "编辑会议失败"},
      {"50802", "要变更的会议已过期"},
      {"50803", "要变更的会议开始时间小于当前时间"},
      {"50804", "要变更的会议已开始,不允许变更开始时间和时长"},
      {"50805", "要变更的会议不存在"},
      {"50806", "要变更的会议已结束"},
      {"50807", "会议冲突"},
      {"50809", "编辑会议的密码类型不能修改"},
  };
  return table;
}

// The one table used for cancelling: a 50101 there gets the cancel default text, although the
// arrange table lists it.
const std::map<std::string, std::string>& TCInviteService::cancelStatusTable() {
  static const Table table = {
      {"50901", "取消会议失败"},
      {"50902", "要取消的会议不存在"},
      {"50903", "会议已召开，不允许删除日志"},
  };
  return table;
}

std::optional<std::int64_t> TCInviteService::replyStatus(const nlohmann::json& reply) {
  if (!reply.is_object()) return std::nullopt;
  const auto it = reply.find("status");
  if (it == reply.end()) return std::nullopt;
  // Beyond the 64-bit integers there is no status (as for decimal text), never a wrapped one.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    return std::nullopt;
  }
  // Also true for unsigned values, which is why the check for those above INT64_MAX has to come
  // first.
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_float()) {
    // Only a whole number inside the integers' range converts; beyond it the cast is undefined.
    const double d = it->get<double>();
    // The bound lies just under 2^63, about 9.223e18. So 50501.0 gives 50501, while 0.5 gives
    // nothing; NaN fails the comparison and gives nothing too.
    if (std::fabs(d) < 9.2e18 && d == std::trunc(d)) return static_cast<std::int64_t>(d);
    return std::nullopt;
  }
  if (it->is_string()) {
    const auto& text = it->get_ref<const std::string&>();
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: "0" is status 0, but "0x", " 0" and "+0" are no status, nor
    // is a number too large for 64 bits.
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return value;
  }
  return std::nullopt;
}

nlohmann::json TCInviteService::convertContactToDic(const PersonCardList& contacts) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& c : contacts) {
    // Null contacts are skipped, so the list can be shorter than the input.
    if (!c) continue;
    list.push_back({{"mobile", c->prePhone().value_or("")},
                    {"name", c->compositeName().value_or("")},
                    {"email", c->preEmail().value_or("")}});
  }
  return list;
}

void TCInviteService::
    startArrangeTitleLengthStarttimeLocationSetingInviteeListInviteeGroupListUserIdActionJoinTypeConferenceIdArrangeTypeOkBlockNgBlock(
        const std::string& title, const std::string& length, const std::string& starttime,
        const std::string& location, const nlohmann::json& seting, const PersonCardList& inviteeList,
        const nlohmann::json& inviteeGroupList, const std::string& userId, const std::string& action,
        const std::string& joinType, std::int64_t conferenceId, std::int64_t arrangeType, OkBlock ok, NgBlock ng) {
  // Runs before ok and ng are copied into the handlers below, which would not see a later change
  // to either.
  fillCallbacks(ok, ng);
  // Just the title is trimmed. A null `seting` goes out as an empty object but a null group list
  // as an empty string, and the two notify flags are the text "true", not JSON booleans.
  nlohmann::json body = {
      {"title", trimmed(title)},
      {"length", length},
      {"starttime", starttime},
      {"location", location},
      {"seting", seting.is_null() ? nlohmann::json::object() : seting},
      {"inviteeList", convertContactToDic(inviteeList)},
      {"inviteeGroupList", inviteeGroupList.is_null() ? nlohmann::json("") : inviteeGroupList},
      {"email_notify", "true"},
      {"sms_notify", "true"},
      {"userId", userId},
      {"appId", "6"},
      {"action", action},
      {"joinType", joinType},
  };
  // Zero stands for "no meeting yet", so the key is left out rather than sent as 0.
  if (conferenceId != 0) body["conferenceId"] = conferenceId;
  const auto& url = arrangeType == 0 ? http_.createConference() : http_.updateConference();
  // Both tables are passed whichever URL was picked, arrange texts first.
  http_.postRequestUrlParaOkBlockNgBlock(url, body,
                                         judged({&arrangeStatusTable(), &editStatusTable()}, kArrangeFailure, ok, ng),
                                         serverTrouble(ng));
}

void TCInviteService::cancelConferenceUserIdConferenceIdEndDateOkBlockNgBlock(const std::string& userId,
                                                                            const std::string& conferenceId,
                                                                            const std::string& endDate, OkBlock ok,
                                                                            NgBlock ng) {
  fillCallbacks(ok, ng);
  // The meeting id travels as text here, whereas the arrange request sends it as a JSON integer.
  const nlohmann::json body = {{"userId", userId}, {"conferenceId", conferenceId}, {"endDate", endDate}};
  http_.postRequestUrlParaOkBlockNgBlock(http_.cancelConference(), body,
                                         judged({&cancelStatusTable()}, kCancelFailure, ok, ng), serverTrouble(ng));
}

void TCInviteService::getConfLinkNamePcodeConferenceIdTempUserIdOkBlockNgBlock(
    const std::string& name, const std::string& pcode, const std::string& conferenceId,
    const std::string& tempUserId, OkBlock ok, NgBlock ng) {
  fillCallbacks(ok, ng);
  const nlohmann::json body = {{"name", name},
                               {"new_name", ""},
                               {"pcode", pcode},
                               {"conferenceId", conferenceId},
                               {"appId", "6"},
                               {"productId", "60000"},
                               {"tempUserId", tempUserId}};
  http_.postRequestUrlParaOkBlockNgBlock(
      http_.getConfLink(), body,
      [ok, ng](const nlohmann::json& reply) {
        // An absent status compares unequal to 0 and so falls through to the failure below.
        const auto status = replyStatus(reply);
        // The link is the result's text; anything else would be shared as a broken link.
        if (status == 0) {
          const auto result = reply.find("result");
          if (result != reply.end() && result->is_string() && !result->get_ref<const std::string&>().empty()) {
            return ok(*result);
          }
        }
        // No table is consulted: a non-zero status, a missing status and an unusable link all give
        // the same server text.
        ng(defaultFailure(kServerFailure));
      },
      serverTrouble(ng));
}
