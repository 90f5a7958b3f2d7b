// Property lists as the platform reads the settings file and the theme lists: XML or
// binary bytes into a value, which is then written back out.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/foundation/property_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = platform::parsePlist(std::string_view(reinterpret_cast<const char*>(data), size));
  if (value) {
    (void)platform::writePlist(*value, platform::PlistFormat::Xml);
    (void)platform::writePlist(*value, platform::PlistFormat::Binary);
    (void)platform::jsonFromPlist(*value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return 0;
}
