#pragma once

#include <string>

namespace platform {

// Appends the code point `cp` (at most U+10FFFF) as UTF-8. Pure; any thread.
void appendUtf8(std::string& out, char32_t cp);

}  // namespace platform
