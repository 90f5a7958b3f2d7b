/*
 * Small string helpers for splitting, replacing, caseless comparison and printf-style formatting,
 * where StringFormat adapts the format with ReplaceSubstrs before FormatV sizes and fills the
 * result.
 */
#include "engine/base/duv_stringencode.h"

#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "engine/base/duv_logging.h"

namespace duv {

size_t Split(const std::string& source, char delimiter, std::vector<std::string>* fields) {
  DUV_CHECK(NULL != fields);
  fields->clear();
  size_t last = 0;
  // The end counts as one more delimiter, so the last piece needs no extra step. Splitting a,,b at
  // commas gives a at i = 1, nothing at i = 2 where last is also 2, and b at i = 4.
  for (size_t i = 0; i <= source.size(); ++i) {
    if (i == source.size() || source[i] == delimiter) {
      if (i > last) fields->push_back(source.substr(last, i - last));
      last = i + 1;
    }
  }
  return fields->size();
}

void ReplaceSubstrs(const std::string& search, const std::string& replace, std::string* str) {
  if (search.empty() || !str) return;
  size_t pos = 0;
  while ((pos = str->find(search, pos)) != std::string::npos) {
    str->replace(pos, search.size(), replace);
    // Stepping over the inserted text keeps a replacement that contains the search string from
    // being matched again for ever.
    pos += replace.size();
  }
}

int StringCaseCompare(const std::string& a, const std::string& b) {
  return strncasecmp(a.c_str(), b.c_str(), std::max(a.size(), b.size()));
}

namespace {

std::string FormatV(const char* format, va_list args) {
  char buffer[1024];
  // The first pass uses up its argument list, so it gets a copy and args stays fresh for the
  // second.
  va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(buffer, sizeof(buffer), format, copy);
  va_end(copy);
  if (needed < 0) return std::string();
  // The count leaves out the terminator: 1023 characters just fit the buffer, 1024 need the second
  // pass.
  if (static_cast<size_t>(needed) < sizeof(buffer)) return std::string(buffer, static_cast<size_t>(needed));
  std::string result(static_cast<size_t>(needed) + 1, '\0');
  const int written = std::vsnprintf(result.data(), result.size(), format, args);
  if (written < 0) return std::string();
  result.resize(static_cast<size_t>(written));
  return result;
}

}  // namespace

std::string StringFormat(const char* format, ...) {
  if (!format) return std::string();
  va_list args;
  va_start(args, format);
  std::string result;
  const std::string fmt(format);
  if (fmt.find("%I64") != std::string::npos) {
    std::string fixed = fmt;
    ReplaceSubstrs("%I64", "%ll", &fixed);
    result = FormatV(fixed.c_str(), args);
  } else {
    result = FormatV(format, args);
  }
  va_end(args);
  return result;
}

}  // namespace duv
