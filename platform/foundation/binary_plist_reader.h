#pragma once

#include <optional>
#include <string_view>

#include "platform/foundation/plist_read_budget.h"
#include "platform/foundation/property_list.h"

namespace platform {

// Whether the bytes start as a binary property list does.
bool looksLikeBinaryPlist(std::string_view bytes);

// Reads a binary property list: its trailer, its offset table and the objects its top object
// reaches, each value built under `budget`. Every object is read where the table says it is
// and checked against the file's bounds before use; a text or data object is read once and
// shared by every reference to it, its bytes counted as handed on at each. Nullopt, with the
// reason in the budget's report, for a list that does not read.
std::optional<PlistValue> readBinaryPlist(std::string_view bytes, PlistReadBudget& budget);

}  // namespace platform
