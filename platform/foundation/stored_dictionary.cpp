#include "platform/foundation/stored_dictionary.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/foundation/file_util.h"

namespace platform {

namespace {

// What reading the store's file gave: its bytes, or why there are none.
struct StoredFileRead {
  std::optional<std::string> bytes;
  bool notAFile = false;  // it became something else between the look and the open
  std::string reason;
};

StoredFileRead readStoredFile(const std::string& path) {
  StoredFileRead read;
  // Without blocking, so that a pipe put in its place between the look and the open is
  // refused rather than waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    read.reason = std::string("it could not be opened: ") + std::strerror(errno);
    return read;
  }
  const ScopedFd closer(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    read.notAFile = true;
    return read;
  }
  std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      read.reason = std::string("it could not be read: ") + std::strerror(errno);
      return read;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  read.bytes = std::move(bytes);
  return read;
}

// Moves `from` to `to` unless something is there already (errno EEXIST then): a name taken
// by an earlier file, or by another start that kept one aside at the same moment, is never
// replaced.
bool moveWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: look, then move.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  if (errno != ENOENT) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

std::string keptAsideName(const std::string& path, int n) {
  return path + ".corrupt" + (n == 0 ? std::string() : "." + std::to_string(n));
}

void sayOnStderr(std::string_view owner, const std::string& what) {
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(owner.size()), owner.data(), what.c_str());
}

StoredDictionary leftWhereItIs(const std::string& path, std::string_view owner, const std::string& why) {
  sayOnStderr(owner, path + " " + why + ": left where it is and not written over, starting empty");
  return StoredDictionary{{}, false};
}

StoredDictionary keepAside(const std::string& path, std::string_view owner, const std::string& reason) {
  int error = EEXIST;
  for (int n = 0; n < kMostFilesKeptAside; ++n) {
    const std::string aside = keptAsideName(path, n);
    if (moveWithoutReplacing(path, aside)) {
      sayOnStderr(owner, path + " is unreadable (" + reason + "), kept as " + aside + ", starting empty");
      return {};
    }
    error = errno;
    if (error != EEXIST) break;
  }
  const std::string notMoved = error == EEXIST ? keptAsideName(path, 0) + " to " +
                                                     keptAsideName(path, kMostFilesKeptAside - 1) + " are all taken"
                                               : std::strerror(error);
  return leftWhereItIs(path, owner, "is unreadable (" + reason + ") and could not be kept aside (" + notMoved + ")");
}

}  // namespace

StoredDictionary readStoredDictionary(const std::string& path, std::string_view owner) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Nothing there (a link to nothing names nothing either).
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return leftWhereItIs(path, owner, std::string("could not be looked at (") + std::strerror(errno) + ")");
  }
  if (S_ISDIR(st.st_mode)) return leftWhereItIs(path, owner, "is a folder, not a file");
  if (!S_ISREG(st.st_mode)) return leftWhereItIs(path, owner, "is no regular file");
  StoredFileRead read = readStoredFile(path);
  if (read.notAFile) return leftWhereItIs(path, owner, "is no regular file");
  if (!read.bytes) return keepAside(path, owner, read.reason);
  PlistReadReport report;
  auto value = parsePlist(*read.bytes, &report);
  if (value && value->dictionary()) return StoredDictionary{std::move(*value->dictionary()), true};
  return keepAside(path, owner, report.error.empty() ? "it holds no dictionary" : report.error);
}

}  // namespace platform
