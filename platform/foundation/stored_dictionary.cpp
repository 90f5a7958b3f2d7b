#include "platform/foundation/stored_dictionary.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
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

std::mutex& openFaultMutex() {
  static std::mutex m;
  return m;
}
std::function<int(const std::string&)>& openFault() {
  static std::function<int(const std::string&)> f;
  return f;
}

// The store's file read whole, up to what any store writes.
RegularFileRead readStoreFile(const std::string& path) {
  std::function<int(const std::string&)> fault;
  {
    std::lock_guard<std::mutex> lock(openFaultMutex());
    fault = openFault();
  }
  if (fault) {
    if (const int error = fault(path)) {
      RegularFileRead refused;
      refused.fault = FileReadFault::CannotRead;
      refused.error = error;
      return refused;
    }
  }
  return readRegularFile(path, kMostStoredFileBytes, "store file");
}

// Why a member is not written, as the standard error is told.
std::string faultText(XmlPlistFault fault) {
  switch (fault) {
    case XmlPlistFault::TooDeep:
      return "nested deeper than " + std::to_string(kPlistMostDepth) + " levels";
    case XmlPlistFault::DateOutOfRange:
      return "a date outside the years 1 to 9999";
    case XmlPlistFault::None:
    case XmlPlistFault::NoValue:
    case XmlPlistFault::TooLarge:
      break;
  }
  return "the file would pass " + std::to_string(kMostStoredFileBytes) + " bytes";
}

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
  RegularFileRead read = readStoreFile(path);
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
  // Every member read is written back at the next save, or the file is kept aside now: a
  // save leaves out only what cannot be written, and nothing read may be such.
  const std::uint64_t most = mostStoredBytesWrittenBack(bytes.size());
  XmlPlistFault fault = XmlPlistFault::None;
  if (!xmlPlistSize(*value, most, &fault)) {
    return keepAside(path, owner,
                     fault == XmlPlistFault::TooLarge
                         ? "written back it would take more than " + std::to_string(most) + " bytes"
                         : "written back it would leave out a value (" + faultText(fault) + ")",
                     *read.identity);
  }
  return StoredDictionary{std::move(*value->dictionary()), true};
}

// The bytes a dictionary of members takes in the XML form beyond its members: what two
// dictionaries of one member each take beyond the two members in one.
std::uint64_t dictionaryFrameBytes() {
  constexpr auto any = std::numeric_limits<std::uint64_t>::max();
  static const std::uint64_t frame = *xmlPlistSize(PlistValue::Dictionary{{"a", true}}, any) +
                                     *xmlPlistSize(PlistValue::Dictionary{{"b", true}}, any) -
                                     *xmlPlistSize(PlistValue::Dictionary{{"a", true}, {"b", true}}, any);
  return frame;
}

// The XML text of `values` within kMostStoredFileBytes, leaving out members that cannot be
// written alone and then the largest, whose keys go to `leftOut` by reason: first those the
// file does not hold as they stand (`held`), so that a save never drops what the file holds
// for what was set since (what it holds was written within the bound, so it fits again).
// Each member is counted once, alone: what it adds to the file is its count less the frame,
// so the rest's size is known without counting the rest again as each is left out (two keys
// a NUL makes one are written once, so the sum never falls short of what is written).
std::string writableText(const PlistValue::Dictionary& values, const PlistValue::Dictionary* held,
                         std::map<XmlPlistFault, std::vector<std::string>>& leftOut) {
  PlistValue::Dictionary kept(values);
  struct Member {
    bool held;
    std::uint64_t adds;
    std::string key;
    // Held before the others, then the smaller first: the last to be left out come first.
    bool operator<(const Member& o) const { return held != o.held ? held : adds < o.adds; }
  };
  std::vector<Member> members;
  std::uint64_t total = dictionaryFrameBytes();
  for (auto it = kept.begin(); it != kept.end();) {
    const auto next = std::next(it);
    if (it->second.isNone()) {
      it = next;
      continue;
    }
    PlistValue::Dictionary alone;
    alone.insert(kept.extract(it));
    const auto& [key, value] = *alone.begin();
    XmlPlistFault fault = XmlPlistFault::None;
    if (const auto size = xmlPlistSize(alone, kMostStoredFileBytes, &fault)) {
      const std::uint64_t adds = *size - dictionaryFrameBytes();
      const auto there = held ? held->find(key) : PlistValue::Dictionary::const_iterator();
      members.push_back(Member{held && there != held->end() && there->second == value, adds, key});
      total += adds;
      kept.insert(next, alone.extract(alone.begin()));
    } else {
      leftOut[fault].push_back(key);
    }
    it = next;
  }
  std::sort(members.begin(), members.end());
  while (!members.empty() && total > kMostStoredFileBytes) {
    total -= members.back().adds;
    kept.erase(members.back().key);
    leftOut[XmlPlistFault::TooLarge].push_back(std::move(members.back().key));
    members.pop_back();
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
                           unsigned mode, const PlistValue::Dictionary* held, std::vector<std::string>* leftOutKeys) {
  std::string text = writeXmlPlist(values, kMostStoredFileBytes);
  if (text.empty()) {
    std::map<XmlPlistFault, std::vector<std::string>> leftOut;
    text = writableText(values, held, leftOut);
    for (const auto& [fault, keys] : leftOut) {
      std::string named;
      for (const auto& key : keys) named += (named.empty() ? "\"" : ", \"") + key + "\"";
      sayOnStderr(owner, "left out of " + path + " (" + faultText(fault) + "): " + named);
      if (leftOutKeys) leftOutKeys->insert(leftOutKeys->end(), keys.begin(), keys.end());
    }
    // Never an empty file, which would read as damaged: the file there stays.
    if (text.empty()) return false;
  }
  return writeFileAtomically(path, text, mode);
}

void setStoredFileOpenFaultForTesting(std::function<int(const std::string& path)> fault) {
  std::lock_guard<std::mutex> lock(openFaultMutex());
  openFault() = std::move(fault);
}

}  // namespace platform
