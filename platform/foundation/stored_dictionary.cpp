#include "platform/foundation/stored_dictionary.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "platform/foundation/file_util.h"
#include "platform/foundation/xml_plist_writer.h"

namespace platform {

namespace {

using FileIdentity = std::pair<std::uint64_t, std::uint64_t>;

// How often a path that changes while it is read is looked at again before it is left alone.
constexpr int kMostLooks = 8;

FileIdentity identityOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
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

// Whether `path` still leads to the file `identity` names (through a link, as it was read).
bool stillThere(const std::string& path, const FileIdentity& identity) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && identityOf(st) == identity;
}

// Keeps aside the file `identity` names at `path`; nullopt when the path no longer names it
// (another start kept it aside first, or wrote a new file there): the path is to be read again.
std::optional<StoredDictionary> keepAside(const std::string& path, std::string_view owner, const std::string& reason,
                                          const FileIdentity& identity) {
  int error = EEXIST;
  for (int n = 0; n < kMostFilesKeptAside; ++n) {
    if (!stillThere(path, identity)) return std::nullopt;
    const std::string aside = keptAsideName(path, n);
    if (moveWithoutReplacing(path, aside)) {
      sayOnStderr(owner, path + " is unreadable (" + reason + "), kept as " + aside + ", starting empty");
      return StoredDictionary{};
    }
    error = errno;
    if (error == ENOENT) return std::nullopt;
    if (error != EEXIST) break;
  }
  const std::string notMoved = error == EEXIST ? keptAsideName(path, 0) + " to " +
                                                     keptAsideName(path, kMostFilesKeptAside - 1) + " are all taken"
                                               : std::strerror(error);
  return leftWhereItIs(path, owner, "is unreadable (" + reason + ") and could not be kept aside (" + notMoved + ")");
}

// One look at the path; nullopt when it changed under the look and is to be read again.
std::optional<StoredDictionary> readOnce(const std::string& path, std::string_view owner) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Nothing there (a link to nothing names nothing either).
    if (errno == ENOENT || errno == ENOTDIR) return StoredDictionary{};
    return leftWhereItIs(path, owner, std::string("could not be looked at (") + std::strerror(errno) + ")");
  }
  if (S_ISDIR(st.st_mode)) return leftWhereItIs(path, owner, "is a folder, not a file");
  if (!S_ISREG(st.st_mode)) return leftWhereItIs(path, owner, "is no regular file");
  // A file larger than any store writes is set aside unread (a sparse one of gigabytes takes
  // no room, and would be allocated whole).
  RegularFileRead read = readRegularFile(path, kMostStoredFileBytes, "store file");
  switch (read.fault) {
    case FileReadFault::None:
      break;
    case FileReadFault::CannotRead:
      if (read.error == ENOENT) return std::nullopt;
      // Closed to us: no later read will do better. Anything else (no descriptor or memory
      // left, an input error) may pass: the file stays for the next read.
      if (read.error == EACCES || read.error == EPERM) {
        return keepAside(path, owner, std::string("it could not be opened: ") + std::strerror(read.error),
                         identityOf(st));
      }
      return leftWhereItIs(path, owner, std::string("could not be read (") + std::strerror(read.error) + ")");
    case FileReadFault::TooLarge:
      return keepAside(path, owner,
                       "it is larger than " + std::to_string(kMostStoredFileBytes) + " bytes, which no store writes",
                       *read.identity);
    case FileReadFault::Directory:
    case FileReadFault::Pipe:
    case FileReadFault::Device:
      return leftWhereItIs(path, owner, "is no regular file");
  }
  const std::string& bytes = *read.bytes;
  PlistReadReport report;
  auto value = parsePlist(bytes, &report);
  if (!value) return keepAside(path, owner, report.error, *read.identity);
  if (!value->dictionary()) return keepAside(path, owner, "it holds no dictionary", *read.identity);
  // What the store writes back is bound as what a read hands on: the XML form makes more of
  // some texts ('&' is five bytes) than the read counted.
  const std::uint64_t most = plistMostBytesHandedOn(bytes.size());
  if (!xmlPlistSize(*value, most)) {
    return keepAside(path, owner, "written back it would take more than " + std::to_string(most) + " bytes",
                     *read.identity);
  }
  return StoredDictionary{std::move(*value->dictionary()), true};
}

// The XML text of `values` within kMostStoredFileBytes, leaving out members that cannot be
// written alone and then the largest, whose keys go to `leftOut`.
std::string writableText(const PlistValue::Dictionary& values, std::vector<std::string>& leftOut) {
  PlistValue::Dictionary kept;
  std::vector<std::pair<std::uint64_t, std::string>> sizes;
  for (const auto& [key, value] : values) {
    PlistValue::Dictionary alone{{key, value}};
    if (const auto size = xmlPlistSize(alone, kMostStoredFileBytes)) {
      sizes.emplace_back(*size, key);
      kept.insert(alone.extract(alone.begin()));
    } else {
      leftOut.push_back(key);
    }
  }
  std::sort(sizes.begin(), sizes.end());
  while (!sizes.empty() && !xmlPlistSize(kept, kMostStoredFileBytes)) {
    kept.erase(sizes.back().second);
    leftOut.push_back(std::move(sizes.back().second));
    sizes.pop_back();
  }
  return writeXmlPlist(kept, kMostStoredFileBytes);
}

}  // namespace

StoredDictionary readStoredDictionary(const std::string& path, std::string_view owner) {
  for (int look = 0; look < kMostLooks; ++look) {
    if (auto read = readOnce(path, owner)) return std::move(*read);
  }
  return leftWhereItIs(path, owner, "changed each time it was looked at");
}

bool writeStoredDictionary(const std::string& path, const PlistValue::Dictionary& values, std::string_view owner,
                           unsigned mode) {
  std::string text = writeXmlPlist(values, kMostStoredFileBytes);
  if (text.empty()) {
    std::vector<std::string> leftOut;
    text = writableText(values, leftOut);
    std::string keys;
    for (const auto& key : leftOut) keys += (keys.empty() ? "\"" : ", \"") + key + "\"";
    sayOnStderr(owner, "left out of " + path + ", as they cannot be written within " +
                           std::to_string(kMostStoredFileBytes) + " bytes: " + keys);
  }
  return writeFileAtomically(path, text, mode);
}

}  // namespace platform
