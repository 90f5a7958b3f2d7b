#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Parses a localised string table: lines of "key" = "value"; with /* */ and // comments and
// the escapes \" \\ \n \t \r \UXXXX, or a property-list dictionary of texts.
// nullopt for anything malformed (the caller then falls back to the keys).
std::optional<std::map<std::string, std::string>> parseStringsTable(std::string_view text);

}  // namespace platform
