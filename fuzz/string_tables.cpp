// The localised string tables of the resources: a table is refused whole or read into
// texts that, written back in the table format, read back the same; every text is then
// used the way screens use translations, as a format string with arguments of each kind
// (a translation with a wrong placeholder must never break the screen showing it).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/foundation/string_format.h"
#include "platform/foundation/strings_table.h"

namespace {

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c; break;
    }
  }
  return out + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto table = platform::parseStringsTable(text);
  if (!table) return 0;
  std::string written;
  for (const auto& [key, value] : *table) written += quoted(key) + " = " + quoted(value) + ";\n";
  const auto back = platform::parseStringsTable(written);
  if (!back || *back != *table) {
    std::fprintf(stderr, "a table changed on its way back:\n%s\n", written.c_str());
    __builtin_trap();
  }
  for (const auto& [key, value] : *table) {
    (void)platform::format(value, key, std::int64_t{-42}, std::uint64_t{42}, 2.5);
    (void)platform::format(value);
  }
  return 0;
}
