#pragma once

#include <string>

#include "platform/foundation/property_list.h"

namespace platform {

// Writes a binary property list ("bplist00"): each text, key, data, number and date once,
// named from every place that holds it; each list and dictionary from its one place.
// Texts are ASCII, or else big-endian UTF-16 with each sequence that is not UTF-8 as
// U+FFFD; a text or key ends at a NUL, which the form does not hold (of two keys that read
// back as one, only the first is written). Integers take the fewest of 1, 2, 4 or 8 bytes
// (negative ones 8, those past 2^63 - 1 sixteen), reals and dates 8 (seconds from 2001), and
// references and offsets the fewest bytes that hold them. None values are left out. Empty
// for a None top value and for values nested deeper than a list is read (kPlistMostDepth).
// Work and memory grow with the value's size. Pure; any thread.
std::string writeBinaryPlist(const PlistValue& value);

}  // namespace platform
