#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/property_list.h"

namespace platform {

// Writes an XML property list, one element a line, indented by tabs. Texts keep their bytes
// (a text or key ends at a NUL, which XML does not hold; of two keys that become one so, only
// the first is written): '&', '<' and '>' are written as entities,
// a carriage return as a character reference (an XML reader would make a line feed of it),
// all else as it is. Data is base64; reals are written so that they read back bit for bit
// ("nan", "+infinity", "-infinity" for those); dates as "yyyy-MM-ddTHH:mm:ssZ", to the whole
// second at or before them. None values are left out. Empty for a None top value, for values
// nested deeper than a list is read (kPlistMostDepth) and for a date outside the years 1 to
// 9999. Work grows with the value's size. Pure; any thread.
std::string writeXmlPlist(const PlistValue& value);
// The same of a dictionary at the top, without making a value of it; empty too when it would
// take more than `most` bytes (writing stops there).
std::string writeXmlPlist(const PlistValue::Dictionary& top, std::uint64_t most);

// Why the XML form of a value is not written.
enum class XmlPlistFault { None, NoValue, TooDeep, DateOutOfRange, TooLarge };

// The bytes writeXmlPlist would write of `value`, counted without writing them; nullopt when
// it would write nothing, or more than `most` (counting stops there), with the reason in
// `fault` when one is given (the first met).
std::optional<std::uint64_t> xmlPlistSize(const PlistValue& value, std::uint64_t most,
                                          XmlPlistFault* fault = nullptr);
std::optional<std::uint64_t> xmlPlistSize(const PlistValue::Dictionary& top, std::uint64_t most,
                                          XmlPlistFault* fault = nullptr);

}  // namespace platform
