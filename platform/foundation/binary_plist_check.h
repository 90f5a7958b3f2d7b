#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Checks a binary property list must pass before the property-list library reads it. Each
// reads every byte of the file a bounded number of times, however the list's offset table
// and references name and share its objects, so the work grows with the file's size alone.
// A table that does not walk is read as far as it goes, and an object that does not read is
// passed over: refusing those is the library's part.

// What a look at the list's strings found, and the work it took.
struct BinaryPlistStringScan {
  bool holdsNul = false;        // some string object the table names holds a NUL character
  std::uint64_t unitsRead = 0;  // offset-table entries, object markers and characters read
};

// Looks for a NUL character in the string objects the offset table names. The library keeps
// such a text with a length that disagrees with it, and reading it as a dictionary key
// aborts the process inside the library.
BinaryPlistStringScan scanBinaryPlistStrings(std::string_view bytes);

// What reading the list whole would build, and the work it took to tell.
struct BinaryPlistReadCost {
  std::uint64_t cost = 0;       // one for each value built, plus its characters and bytes
  std::uint64_t unitsRead = 0;  // objects and references looked at
};

// The size of the values the library builds from the list: it builds an object again for
// every reference to it, so a list of a few kilobytes whose array names one long string many
// times would become hundreds of megabytes. Counting stops past `limit`.
BinaryPlistReadCost binaryPlistReadCost(std::string_view bytes, std::uint64_t limit);

}  // namespace platform
