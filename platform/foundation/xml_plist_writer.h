#pragma once

#include <string>

#include "platform/foundation/property_list.h"

namespace platform {

// Writes an XML property list, one element a line, indented by tabs. Texts keep their bytes
// (a text ends at a NUL, which XML does not hold): '&', '<' and '>' are written as entities,
// a carriage return as a character reference (an XML reader would make a line feed of it),
// all else as it is. Data is base64; reals are written so that they read back bit for bit
// ("nan", "+infinity", "-infinity" for those); dates as "yyyy-MM-ddTHH:mm:ssZ", to the whole
// second at or before them. None values are left out. Empty for a None top value, for values
// nested deeper than a list is read (kPlistMostDepth) and for a date outside the years 1 to
// 9999. Work grows with the value's size. Pure; any thread.
std::string writeXmlPlist(const PlistValue& value);

}  // namespace platform
