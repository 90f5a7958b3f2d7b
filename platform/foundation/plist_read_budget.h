#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/foundation/property_list.h"

namespace platform {

// The work one read of a property list may do, and what it may hand on, in proportion to the
// list's size: both readers ask it before each value they build, each text they copy and each
// text, data or key they place in a value, so a list that would build or hand on far more
// than it holds is refused as it is read, whatever its shape. Notes what was done in the
// report. One read, one thread.
class PlistReadBudget {
 public:
  PlistReadBudget(std::size_t size, PlistReadReport& report)
      : mostValues_(plistMostValues(size)),
        mostBytes_(plistMostBytesCopied(size)),
        mostHandedOn_(plistMostBytesHandedOn(size)),
        report_(report) {}

  // False, with the reason noted, once the list builds more values than its size allows.
  bool value() {
    if (++report_.valuesBuilt <= mostValues_) return true;
    return fail("it would build more than " + std::to_string(mostValues_) + " values");
  }
  bool copy(std::uint64_t bytes) {
    report_.bytesCopied += bytes;
    if (report_.bytesCopied <= mostBytes_) return true;
    return fail("it would copy more than " + std::to_string(mostBytes_) + " bytes of text");
  }
  // Each place a text, data or key stands in the value counts its bytes, though it is held once.
  bool handOn(std::uint64_t bytes) {
    report_.bytesHandedOn += bytes;
    if (report_.bytesHandedOn <= mostHandedOn_) return true;
    return fail("it would hand on more than " + std::to_string(mostHandedOn_) + " bytes of texts, data and keys");
  }
  // False once values nest deeper than a list may.
  bool enter(int depth) {
    if (depth > report_.deepest) report_.deepest = depth;
    if (depth <= kPlistMostDepth) return true;
    return fail("its values nest deeper than " + std::to_string(kPlistMostDepth) + " levels");
  }
  void read(std::uint64_t units) { report_.unitsRead += units; }

  // Notes the first reason a read failed; always false.
  bool fail(const std::string& why) {
    if (report_.error.empty()) report_.error = why;
    return false;
  }
  bool failed() const { return !report_.error.empty(); }

 private:
  const std::uint64_t mostValues_;
  const std::uint64_t mostBytes_;
  const std::uint64_t mostHandedOn_;
  PlistReadReport& report_;
};

}  // namespace platform
