#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace confserver {

// The number at `path` (object keys and array indices, from the top) of the JSON text `text`,
// as the text writes it: a parse keeps a number too long for a 64-bit integer only as a
// rounded real (30 digits become 1.2345678901234568e+29), so what is said of such a number
// quotes it from here. Where an object names a key twice, the last one's, as a parse keeps.
// None when the text is no JSON or holds no number there. The work grows with the text's size
// alone, the memory with its depth.
std::optional<std::string> numberAsWritten(std::string_view text, const std::vector<std::string>& path);

// `value`, found at `path` of `text`, as a person reads it in the file: a number as written
// there, anything else (or a number the text does not show) as JSON.
std::string quotedAsWritten(const nlohmann::json& value, std::string_view text, const std::vector<std::string>& path);

}  // namespace confserver
