#pragma once

#include <optional>
#include <string_view>

#include "platform/foundation/property_list.h"

namespace platform {

// Property-list dates: seconds from 2001-01-01 00:00 UTC in the binary form, and
// "yyyy-MM-ddTHH:mm:ssZ" in the XML form. Dates past what a time point holds (about 292
// years either side of 1970) are taken at its ends.
PlistValue::Date plistDateFromReferenceSeconds(double seconds);
// Nullopt for a text that is not such a date.
std::optional<PlistValue::Date> plistDateFromText(std::string_view text);

}  // namespace platform
