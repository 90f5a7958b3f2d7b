#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace MeetingReply {
// The reply's status when the reply is an object whose `status` is a number; a missing or
// mistyped status is no answer at all, never success.
std::optional<std::int64_t> status(const nlohmann::json& reply);
}  // namespace MeetingReply
