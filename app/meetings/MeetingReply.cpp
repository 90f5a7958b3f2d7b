/*
 * Gives the meeting services one way to read a reply's status code before they touch the rest of
 * it.
 */
#include "app/meetings/MeetingReply.h"

#include "app/meetings/RecordText.h"

namespace MeetingReply {

std::optional<std::int64_t> status(const nlohmann::json& reply) {
  if (!reply.is_object()) return std::nullopt;
  const auto it = reply.find("status");
  if (it == reply.end() || !it->is_number()) return std::nullopt;
  return RecordValue::integerValue(*it);
}

}  // namespace MeetingReply
