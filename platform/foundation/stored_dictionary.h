#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/property_list.h"

namespace platform {

// How many files one store keeps aside: "<path>.corrupt", then ".corrupt.1" to ".corrupt.999".
constexpr int kMostFilesKeptAside = 1000;
// No store writes a file larger than this; a larger one is no store's and is not read.
constexpr std::uint64_t kMostStoredFileBytes = std::uint64_t{64} << 20;
// The most a store writes back of a file of `size` bytes it read: what the read may hand on
// (the XML form makes more of some texts, '&' five bytes), and never past what any store
// writes. A file whose dictionary would not be written back within it is kept aside at the
// read, so that no save drops a member that was read.
constexpr std::uint64_t mostStoredBytesWrittenBack(std::size_t size) {
  return std::min(kMostStoredFileBytes, plistMostBytesHandedOn(size));
}

// What a store of the application's own found at its file.
struct StoredDictionary {
  PlistValue::Dictionary values;
  // False when something stands at the path that was neither read nor kept aside: the store
  // must not write over it.
  bool mayWrite = true;
};

// Reads the dictionary a store keeps at `path`; no file reads empty. A file that was read and
// refused (not a property list, no dictionary, one whose members would not all be written
// back, within mostStoredBytesWrittenBack), one larger than kMostStoredFileBytes (not read at
// all), or one closed to us by its permissions reads empty too and is kept aside under the
// first free name of "<path>.corrupt", "<path>.corrupt.1" and on, never over an earlier one,
// so that the store's next write does not replace it. A file that could not be read for any
// other reason (no descriptor left, an input error) may read at a later call: it is left where
// it is, with `mayWrite` false, as is what cannot be kept aside (a folder or another non-file
// in the way, a folder that refuses the move, every name taken). A file that goes away or is
// replaced while it is read is looked at again. `owner`, the reason and what became of the
// file go to the standard error.
StoredDictionary readStoredDictionary(const std::string& path, std::string_view owner);

// Writes a store's dictionary to `path` as an XML property list, atomically with `mode`. No
// member stops the others from being kept: one that cannot be written (nested deeper than a
// list is read, a date XML does not hold) is left out, and so are the largest members while
// the file would pass kMostStoredFileBytes, each member counted once: first those that the
// file holds otherwise or not at all (`held`, what the file at `path` holds, when known), so
// that what it holds is never dropped for what was set since. The keys left out go to the
// standard error under `owner`, with the reason, and to `leftOut`. False when the file could
// not be written.
bool writeStoredDictionary(const std::string& path, const PlistValue::Dictionary& values, std::string_view owner,
                           unsigned mode = 0600, const PlistValue::Dictionary* held = nullptr,
                           std::vector<std::string>* leftOut = nullptr);

// For tests: called with the path before a store's file is opened to be read; an error
// number other than 0 fails the open with it, as the system would (no descriptor left).
void setStoredFileOpenFaultForTesting(std::function<int(const std::string& path)> fault);

}  // namespace platform
