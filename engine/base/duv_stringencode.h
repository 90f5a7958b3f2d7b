#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace duv {

// Clears `fields`, appends every non-empty piece of `source` between delimiters,
// and returns the number of fields. `fields` must not be null.
size_t Split(const std::string& source, char delimiter, std::vector<std::string>* fields);

// Replaces every occurrence of `search`, left to right, continuing after each
// inserted replacement. An empty `search` changes nothing.
void ReplaceSubstrs(const std::string& search, const std::string& replace, std::string* str);

// Case-insensitive comparison over the longer string's length: <0, 0 or >0.
int StringCaseCompare(const std::string& a, const std::string& b);

// printf-style formatting into a new string; "%I64" is accepted for "%ll".
// An invalid format yields an empty string.
std::string StringFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace duv
