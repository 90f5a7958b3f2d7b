#pragma once

#include <optional>
#include <string_view>

#include "platform/foundation/plist_read_budget.h"
#include "platform/foundation/property_list.h"

namespace platform {

// Reads an XML property list in one pass over its bytes, with the elements open kept on a
// stack of its own (never the call stack), each value built under `budget`. It reads what
// property-list writers write: UTF-8 text, the XML declaration, a document type (whose
// internal subset is passed over: no entity but the five predefined ones and character
// references is expanded), comments, processing instructions and CDATA sections. Texts keep
// their bytes as written, control characters and all, as writers do not escape them; a
// text ends at a NUL byte. Nullopt, with the reason in the budget's report, for a list that
// does not read.
std::optional<PlistValue> readXmlPlist(std::string_view bytes, PlistReadBudget& budget);

}  // namespace platform
