#pragma once

#include <optional>
#include <string>

// An invitee as the meeting side hands it to the contacts and invitation sides: the display
// name, the preferred phone and the preferred e-mail. A value type.
struct MeetingContact {
  std::optional<std::string> compositeName;
  std::optional<std::string> prePhone;
  std::optional<std::string> preEmail;
  bool operator==(const MeetingContact&) const = default;
};
