/*
 * Loads a user's meetings for a date range and keeps them in one day map that grows with each
 * accepted reply. A request first settles whose cache this is, then posts; the reply is checked in
 * full by usableDays, merged by mergData and passed on as a copy. The day's records and the map
 * accessor read that cache without contacting the server, so they show what earlier replies left
 * there. The detail rows are built from a single record and do not use the cache.
 */
#include "app/meetings/TCArrangeService.h"

#include "app/infra/NSDateTCDateFormat.h"
#include "app/meetings/MeetingReply.h"
#include "app/uikit/TCNameText.h"
#include "app/uikit/TCResourceImage.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/string_format.h"

namespace {

// The day map of a usable reply: status 0, `result.list` an object of lists.
const nlohmann::json* usableDays(const nlohmann::json& reply) {
  // A missing status is an empty optional, which also differs from 0 and is refused.
  if (MeetingReply::status(reply) != 0) return nullptr;
  const auto result = reply.find("result");
  if (result == reply.end() || !result->is_object()) return nullptr;
  const auto list = result->find("list");
  if (list == result->end() || !list->is_object()) return nullptr;
  // Every day is checked before any is merged, so one malformed day rejects the reply without
  // leaving a half-updated cache.
  for (const auto& [day, meetings] : list->items()) {
    if (!meetings.is_array()) return nullptr;
  }
  // Points into the caller's reply, so it must not be kept beyond that reply's lifetime.
  return &*list;
}

}  // namespace

TCArrangeService::TCArrangeService(TCHttpUtil& http) : http_(http) {}

std::shared_ptr<TCArrangeService> TCArrangeService::sharedArrangeService() {
  static const std::shared_ptr<TCArrangeService> instance = std::make_shared<TCArrangeService>();
  return instance;
}

FailureRecord TCArrangeService::refreshFailure() {
  return FailureRecord::make(FailureRecord::kHud, platform::localized(kRefreshFailure));
}

void TCArrangeService::requestMeetingArrangeUserIdStartTimeEndTimeOkBlockNgBlock(const std::string& userId,
                                                                                 platform::Date start,
                                                                                 platform::Date end, DaysBlock ok,
                                                                                 NgBlock ng) {
  // Before the first request cacheUser_ is empty and differs from any id, so this branch also sets
  // the first owner. The map is emptied before posting, so readers see no days of the former user
  // while the reply is pending.
  if (cacheUser_ != userId) {
    fullData_ = nlohmann::json::object();
    cacheUser_ = userId;
  }
  const nlohmann::json body = {{"userId", userId},
                               {"startDate", NSDateTCDateFormat::simpleDateFormat(start)},
                               {"endDate", NSDateTCDateFormat::simpleDateFormat(end)}};
  // Shared instances only: a test's instance that goes away before the reply calls nothing.
  std::weak_ptr<BaseService> weak = weak_from_this();
  auto fail = [ng](const FailureRecord&) {
    if (ng) ng(refreshFailure());
  };
  http_.postRequestUrlParaOkBlockNgBlock(
      http_.getConferenceListInterface(), body,
      [weak, userId, ok, fail](const nlohmann::json& reply) {
        const auto self = std::static_pointer_cast<TCArrangeService>(weak.lock());
        if (!self) return;
        const nlohmann::json* days = usableDays(reply);
        if (days == nullptr) return fail({});
        // A late reply for a user whose cache was since replaced is not merged into another's.
        if (self->cacheUser_ == userId) self->mergData(*days);
        // The callback gets its own copy, because it may start a request for another user, which
        // replaces fullData_ while the callback is still running.
        if (ok) ok(nlohmann::json(self->fullData_));
      },
      fail);
}

const nlohmann::json& TCArrangeService::mergData(const nlohmann::json& days) {
  if (days.is_object()) {
    // With days A and B stored, a reply holding only B as an empty list leaves A alone and clears
    // B's meetings.
    for (const auto& [day, meetings] : days.items()) fullData_[day] = meetings;
  }
  return fullData_;
}

std::vector<TCMeetingInfo> TCArrangeService::meetingArrangeDataSource(platform::Date date) const {
  // The map is keyed by day text, so this format must match the server's day keys exactly or the
  // day reads as having no meetings.
  const auto it = fullData_.find(NSDateTCDateFormat::superSimpleDateFormat(date));
  if (it == fullData_.end()) return {};
  return TCMeetingInfo::listFromArray(*it);
}

std::vector<MenuItem> TCArrangeService::meetingInfoDataSource(const TCMeetingInfo& info) {
  // The title, the host and the passcodes are the service's: each shown on its one line.
  auto row = [](const char* label, const RecordText& value) {
    return platform::format("%@:%@", platform::localized(label), TCNameText::shown(value.str()));
  };
  return {
      MenuItem(nullptr, TCNameText::shown(info.conferenceTitle().str()), 0, 0),
      MenuItem(TCResourceImage::imageNamed("meeting_host"), row("主持人", info.creatorAccount()), 0, 1),
      MenuItem(TCResourceImage::imageNamed("meeting_time"), info.startTime().str(), 0, 2),
      MenuItem(TCResourceImage::imageNamed("meeting_pwd"), row("主持人密码", info.pcode1()), 0, 3),
      MenuItem(TCResourceImage::imageNamed("meeting_pwd"), row("参会人密码", info.pcode2()), 0, 4),
  };
}
