#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// Closes a file descriptor when it goes out of scope.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd();
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Whole-file read; nullopt when the file cannot be read.
std::optional<std::string> readFile(const std::string& path);

// What stopped a read of a file a person named.
enum class FileReadFault { None, CannotRead, Directory, Pipe, Device, TooLarge };

struct RegularFileRead {
  std::optional<std::string> bytes;  // set when the whole file was read
  FileReadFault fault = FileReadFault::None;
  std::string message;  // "<path> is a directory, not a <kind>", "cannot read <path>: …"
  int error = 0;        // errno of a CannotRead fault
  // The file opened (its device and inode), once it was: what a later rename of the path
  // can check it still names.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> identity;
};

// Reads a regular file whole, up to `maxBytes`. A directory, a pipe or a device is refused
// at once (the file is opened without blocking and judged by the open descriptor, so it
// cannot change between the look and the read), and a file past the limit is refused
// instead of being read on, however it grows. `kind` names what the caller expected.
RegularFileRead readRegularFile(const std::string& path, std::size_t maxBytes, std::string_view kind = "regular file");

// Writes through a temporary file in the same folder (created with `mode`), flushed to disk
// and renamed over `path`: a crash leaves the old file or the new one, never a truncated one.
bool writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0600);

// Creates the folder and its missing parents; true when a folder exists there afterwards.
bool makeDirectories(const std::string& path);

// For tests: called after each chunk written to the temporary file with the bytes written so
// far; returning false abandons the write there, as a crash would (no rename).
void setAtomicWriteProbeForTesting(std::function<bool(std::size_t written)> probe);

}  // namespace platform
