#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// The texts that travel to and from the box.
namespace rcjson {

// Pretty-printed, as the box expects; invalid UTF-8 is replaced rather than thrown on.
std::string prettyText(const nlohmann::json& dictionary);
// Parses a box text; a JSON null for malformed text or nesting deeper than
// platform::kJsonMostDepth.
nlohmann::json parseText(std::string_view text);

}  // namespace rcjson
