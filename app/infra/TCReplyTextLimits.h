#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// How much of a service's reply the application keeps in its settings: each text by its
// kind, and how many recent meetings. A text past its bound makes the reply fail as a
// malformed one does (nothing of it is stored); a name, which is only shown, is cut at a
// whole character instead. docs/data-folder.md lists the bounds. Any thread.
namespace TCReplyTextLimits {

enum class Kind {
  Name,         // display names: the user's, a meeting's host
  Identifier,   // user, organisation and deployment ids, product type, status, identity, channel name
  Code,         // meeting passcodes
  PhoneNumber,  // mobile numbers
  Email,        // e-mail addresses
  Url,          // picture and channel addresses
  Secret,       // channel tokens, passwords
};

inline constexpr std::size_t kNameBytes = 256;
inline constexpr std::size_t kIdentifierBytes = 128;
inline constexpr std::size_t kCodeBytes = 64;
inline constexpr std::size_t kPhoneNumberBytes = 64;
inline constexpr std::size_t kEmailBytes = 320;
inline constexpr std::size_t kUrlBytes = 2048;
inline constexpr std::size_t kSecretBytes = 1024;
// Recent meetings kept: the passcode field filters them as the user types.
inline constexpr std::size_t kRecentMeetings = 50;

std::size_t mostBytes(Kind kind);

// Whether a reply's value may be stored as it is: a text of at most the kind's bytes, a
// number or a truth value. Lists, objects and null never.
bool fits(const nlohmann::json& value, Kind kind);

// The text cut to at most `most` bytes, at the end of a whole UTF-8 character.
std::string cutAtWholeCharacter(std::string_view text, std::size_t most);

// A display name as it is stored: a text cut to kNameBytes, a number or truth value as it
// is; nothing for lists, objects and null.
std::optional<nlohmann::json> storedName(const nlohmann::json& value);

}  // namespace TCReplyTextLimits
