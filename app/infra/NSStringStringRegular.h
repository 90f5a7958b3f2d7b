#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Regular-expression searches over UTF-8 text (ICU syntax). Pure; any thread.
namespace NSStringStringRegular {

// Every non-overlapping match, in order; empty for no match or a pattern that does not compile.
std::vector<std::string> substringByRegular(std::string_view text, const std::string& pattern);
// Byte offset and byte length of the first match; nothing when there is none.
std::optional<std::pair<std::size_t, std::size_t>> searchStringByRegular(std::string_view text,
                                                                         const std::string& pattern);

}  // namespace NSStringStringRegular
