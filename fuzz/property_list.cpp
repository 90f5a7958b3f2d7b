// Property lists as the platform reads the settings file and the theme lists: XML or
// binary bytes into a value, which is then written back out. The checks a binary list passes
// before the library reads it read each byte a bounded number of times.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/foundation/binary_plist_check.h"
#include "platform/foundation/property_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::uint64_t scanned = platform::scanBinaryPlistStrings(bytes).unitsRead;
  const std::uint64_t limit = 16 * std::uint64_t{size} + 64;
  const std::uint64_t costed = platform::binaryPlistReadCost(bytes, limit).unitsRead;
  // The scan reads each table entry, each object named and each character of a kind and
  // alignment once; the costing stops once its references pass the limit.
  if (scanned > 4 * std::uint64_t{size} || costed > limit + 1) {
    std::fprintf(stderr, "property list: %llu and %llu units read for %zu bytes\n",
                 static_cast<unsigned long long>(scanned), static_cast<unsigned long long>(costed), size);
    __builtin_trap();
  }
  const auto value = platform::parsePlist(bytes);
  if (value) {
    (void)platform::writePlist(*value, platform::PlistFormat::Xml);
    (void)platform::writePlist(*value, platform::PlistFormat::Binary);
    (void)platform::jsonFromPlist(*value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return 0;
}
