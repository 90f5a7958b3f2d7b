// REST reply bodies as the HTTP client hands them over: parsed as JSON, put through the
// services' status check, then every object inside read by the meeting records' readers
// (meeting, attendee, conference list item, meeting command), as the services read them.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/infra/TCBaseService.h"
#include "app/meetings/Attendee.h"
#include "app/meetings/ConfListItem.h"
#include "app/meetings/MeetingCmd.h"
#include "app/meetings/TCMeetingInfo.h"
#include "fuzz/quiet_logs.h"
#include "platform/foundation/json_util.h"

namespace {

void readEveryObject(const nlohmann::json& value, int depth, int* budget) {
  if (depth > 16 || --*budget < 0) return;
  if (value.is_object()) {
    (void)TCMeetingInfo::fromDictionary(value);
    (void)Attendee::fromDictionary(value);
    (void)ConfListItem::fromDictionary(value);
    (void)MeetingCmd::initWithDictionary(value);
  }
  if (value.is_structured()) {
    for (const auto& item : value) readEveryObject(item, depth + 1, budget);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto reply = platform::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!reply) return 0;
  TCBaseService service;
  int failures = 0;
  const bool ok = service.checkStatusNgBlock(*reply, [&failures](const FailureRecord&) { ++failures; });
  // A refused reply tells its caller exactly once; an accepted one not at all.
  if (ok == (failures != 0) || failures > 1) __builtin_trap();
  int budget = 4096;
  readEveryObject(*reply, 0, &budget);
  return 0;
}
