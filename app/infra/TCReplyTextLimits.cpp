/*
 * Bounds the texts of a reply before they are stored. The kind picks a byte limit from one table;
 * fits turns down a longer text, while storedName shortens it.
 */
#include "app/infra/TCReplyTextLimits.h"

#include <iterator>

namespace TCReplyTextLimits {

std::size_t mostBytes(Kind kind) {
  // In the order of Kind.
  static constexpr std::size_t kBytes[] = {kNameBytes,  kIdentifierBytes, kCodeBytes,  kPhoneNumberBytes,
                                           kEmailBytes, kUrlBytes,        kSecretBytes};
  // Stops the build when the table and the position of Secret disagree, which could send the index
  // below past the end.
  static_assert(std::size(kBytes) == static_cast<std::size_t>(Kind::Secret) + 1);
  return kBytes[static_cast<std::size_t>(kind)];
}

bool fits(const nlohmann::json& value, Kind kind) {
  if (value.is_string()) return value.get_ref<const std::string&>().size() <= mostBytes(kind);
  return value.is_number() || value.is_boolean();
}

std::string cutAtWholeCharacter(std::string_view text, std::size_t most) {
  if (text.size() <= most) return std::string(text);
  // text[most] is the first byte left out. For "abc€" (6 bytes) and most 4, end steps from 4 to 3,
  // leaving "abc".
  std::size_t end = most;
  // Back over the continuation bytes (10xxxxxx) of the character the bound falls into.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

std::optional<nlohmann::json> storedName(const nlohmann::json& value) {
  if (value.is_string()) return nlohmann::json(cutAtWholeCharacter(value.get_ref<const std::string&>(), kNameBytes));
  if (value.is_number() || value.is_boolean()) return value;
  return std::nullopt;
}

}  // namespace TCReplyTextLimits
