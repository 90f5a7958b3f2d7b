#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/property_list.h"

namespace platform {

// How many files one store keeps aside: "<path>.corrupt", then ".corrupt.1" to ".corrupt.999".
constexpr int kMostFilesKeptAside = 1000;

// What a store of the application's own found at its file.
struct StoredDictionary {
  PlistValue::Dictionary values;
  // False when something stands at the path that was neither read nor kept aside: the store
  // must not write over it.
  bool mayWrite = true;
};

// Reads the dictionary a store keeps at `path`; no file reads empty. A file that is refused,
// holds no dictionary or cannot be read at all (closed to us: a move needs the folder alone)
// reads empty too and is kept aside under the first free name of "<path>.corrupt",
// "<path>.corrupt.1" and on, never over an earlier one, so that the store's next write does
// not replace it. What cannot be kept aside (a folder or another non-file in the way, a
// folder that refuses the move, every name taken) is left where it is, with `mayWrite`
// false. `owner`, the reason and what became of the file go to the standard error.
StoredDictionary readStoredDictionary(const std::string& path, std::string_view owner);

}  // namespace platform
