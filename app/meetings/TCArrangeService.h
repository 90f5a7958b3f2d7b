#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/infra/TCBaseService.h"
#include "app/infra/TCHttpUtil.h"
#include "app/meetings/TCMeetingInfo.h"
#include "app/uikit/TCAction.h"
#include "platform/foundation/date_format.h"

// The scheduled meetings of a date range, kept by day ("yyyy-MM-dd" -> the day's meeting
// dictionaries as the server sent them), one day's records and the detail rows of a meeting.
// The cache belongs to the user it was loaded for: a request for another user empties it.
// Main thread only (callers and the REST layer's callbacks).
class TCArrangeService : public TCBaseService {
 public:
  using DaysBlock = std::function<void(const nlohmann::json& days)>;
  static constexpr const char* kRefreshFailure = "数据刷新失败，等等再试…";

  explicit TCArrangeService(TCHttpUtil& http = TCHttpUtil::sharedHttpUtil());

  static std::shared_ptr<TCArrangeService> sharedArrangeService();

  // Posts {userId, startDate, endDate} ("yyyy-MM-dd HH:mm:ss") and merges the reply's days.
  // Exactly one callback runs: `ok` with a copy of the whole day map, or `ng` with the
  // 1002 refresh failure, for a transport failure as for a reply that cannot be merged
  // (non-zero or missing status, `result`/`list`/day values of other kinds), which then
  // leaves the cache as it was.
  void requestMeetingArrangeUserIdStartTimeEndTimeOkBlockNgBlock(const std::string& userId, platform::Date start,
                                                                 platform::Date end, DaysBlock ok, NgBlock ng);
  // Replaces each received day whole; days the map does not carry keep their meetings.
  const nlohmann::json& mergData(const nlohmann::json& days);
  // The records of the day of `date`, made anew; none when the day has no entry.
  std::vector<TCMeetingInfo> meetingArrangeDataSource(platform::Date date) const;
  // The stored day map itself (an object, possibly empty).
  const nlohmann::json& eventDate() const { return fullData_; }
  // The five detail rows: title, host, start, host and attendee passcodes.
  static std::vector<MenuItem> meetingInfoDataSource(const TCMeetingInfo& info);

  static FailureRecord refreshFailure();

 private:
  TCHttpUtil& http_;
  nlohmann::json fullData_ = nlohmann::json::object();
  std::optional<std::string> cacheUser_;
};
