#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/property_list.h"

namespace platform {

// What the two writers make of texts and keys, shared so that both agree with the readers.
// Pure; any thread.

// A text up to its first NUL, which neither form holds.
std::string_view plistTextBeforeNul(std::string_view text);
bool plistTextIsAscii(std::string_view text);
// What a reader reads back of `text` written in the binary form: UTF-16 holds each sequence
// that is not UTF-8 as U+FFFD.
std::string plistBinaryTextReadBack(std::string_view text);

// A dictionary's members as a writer writes them: None values left out, each key up to its
// first NUL, and of keys that read back as one (cut at a NUL; in the binary form, bytes that
// are not UTF-8 held as U+FFFD) only the first in the dictionary's order, which is the one a
// reader keeps of two equal keys: no dictionary is written with a key twice.
using PlistWrittenMember = std::pair<std::string_view, const PlistValue*>;
std::vector<PlistWrittenMember> plistMembersToWrite(const PlistValue::Dictionary& members, PlistFormat format);

}  // namespace platform
