#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/foundation/property_list.h"

namespace platform {

// What the two writers make of texts and keys, shared so that both agree with the readers.
// Pure; any thread.

// A text up to its first NUL, which neither form holds.
inline std::string_view plistTextBeforeNul(std::string_view text) { return text.substr(0, text.find('\0')); }
inline bool plistTextIsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}
// What a reader reads back of `text` written in the binary form: UTF-16 holds each sequence
// that is not UTF-8 as U+FFFD.
std::string plistBinaryTextReadBack(std::string_view text);

// Whether every key of `members` reads back as it stands in `format` (no NUL; in the binary
// form, UTF-8), so that the keys written are as distinct as the dictionary's.
bool plistKeysReadBackAsTheyStand(const PlistValue::Dictionary& members, PlistFormat format);
// What a reader reads back of `key` written in `format`.
std::string plistKeyReadBack(std::string_view key, PlistFormat format);

// Calls `each(key, value)` for a dictionary's members as a writer writes them, in order, and
// gives their number: None values left out, each key up to its first NUL, and of keys that read
// back as one (cut at a NUL; in the binary form, bytes that are not UTF-8 held as U+FFFD) only
// the first in the dictionary's order, which is the one a reader keeps of two equal keys: no
// dictionary is written with a key twice.
template <class Each>
std::size_t plistForEachMemberToWrite(const PlistValue::Dictionary& members, PlistFormat format, Each&& each) {
  std::size_t written = 0;
  if (plistKeysReadBackAsTheyStand(members, format)) {
    for (const auto& [key, value] : members) {
      if (value.isNone()) continue;
      each(std::string_view(key), value);
      ++written;
    }
    return written;
  }
  std::unordered_set<std::string> seen;
  for (const auto& [key, value] : members) {
    if (value.isNone() || !seen.insert(plistKeyReadBack(key, format)).second) continue;
    each(plistTextBeforeNul(key), value);
    ++written;
  }
  return written;
}

}  // namespace platform
