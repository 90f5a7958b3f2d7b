#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Whole-file read; nullopt when the file cannot be read.
std::optional<std::string> readFile(const std::string& path);

// Writes through a temporary file in the same folder (created with `mode`), flushed to disk
// and renamed over `path`: a crash leaves the old file or the new one, never a truncated one.
bool writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0600);

// Creates the folder and its missing parents; true when a folder exists there afterwards.
bool makeDirectories(const std::string& path);

// For tests: called after each chunk written to the temporary file with the bytes written so
// far; returning false abandons the write there, as a crash would (no rename).
void setAtomicWriteProbeForTesting(std::function<bool(std::size_t written)> probe);

}  // namespace platform
