/*
 * Reads and writes a service's files in one folder so that a file it cannot use is kept rather
 * than overwritten. Reading sorts a path into read, missing, denied or unusable, and load() turns
 * that into a decision: a missing file gives an empty result, a denied one stays where it is, and
 * an unusable or refused one is renamed. Both the store and the identifier file write through
 * replace(), which refuses once writable_ is false, so loading has to come before the first save.
 */
#include "tools/conf-server/service_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/foundation/file_util.h"
#include "tools/peer-json/peer_json.h"

namespace confserver {

namespace {

using State = ServiceFile::Found::State;

// The temporary files the atomic write makes beside its target: "." + name + ".XXXXXX".
bool isLeftoverOf(const std::string& entry, const std::string& name) {
  // For the name "data" the prefix is ".data.", so ".data.a1B2c3" matches with its 12 characters,
  // while ".data.bak" does not.
  const std::string prefix = "." + name + ".";
  return entry.size() == prefix.size() + 6 && entry.compare(0, prefix.size(), prefix) == 0;
}

// The names setAside() gives: name + ".bad", then name + ".bad-<n>".
bool isSetAsideOf(const std::string& entry, const std::string& name) {
  const std::string prefix = name + ".bad";
  if (entry.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string rest = entry.substr(prefix.size());
  // The size check turns away a bare "-", which the digit search alone would let through:
  // ".bad-12" matches, ".bad-" and ".bad-1a" do not.
  return rest.empty() ||
         (rest.size() > 1 && rest[0] == '-' && rest.find_first_not_of("0123456789", 1) == std::string::npos);
}

// The entries of `folder` that `wanted` picks, sorted.
std::vector<std::string> entriesOf(const std::string& folder, const std::function<bool(const std::string&)>& wanted) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* e = ::readdir(dir)) {
    if (wanted(e->d_name)) names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  // readdir() promises no order. The sort is by bytes, so "x.bad-10" comes before "x.bad-2".
  std::sort(names.begin(), names.end());
  return names;
}

// Whether an open refused with `error` is one of permission: the file is there, and may hold
// what the service handed out.
bool isDenial(int error) { return error == EACCES || error == EPERM; }

// Whether anything is at `path`, and if it cannot be told, why (in `why`).
State presence(const std::string& path, std::string& why) {
  struct stat st {};
  // lstat() does not follow links, so a dangling link counts as present; taken for missing, it
  // would let the caller start afresh.
  if (::lstat(path.c_str(), &st) == 0) return State::Read;
  if (errno == ENOENT) return State::Missing;
  why = "cannot look for " + path + ": " + std::strerror(errno);
  return isDenial(errno) ? State::Denied : State::Unusable;
}

// Opens `path` for reading; -1 with the state and `why` when it cannot be.
int openToRead(const std::string& path, State& state, std::string& why) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang here.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    state = isDenial(errno) ? State::Denied : State::Unusable;
    why = "cannot read " + path + ": " + std::strerror(errno);
  }
  return fd;
}

}  // namespace

// The parameters have been moved from by the time path_ is built, so it uses the members; folder_
// and name_ must stay declared before path_.
ServiceFile::ServiceFile(std::string folder, std::string name, std::string kind, std::size_t largest)
    : folder_(std::move(folder)),
      name_(std::move(name)),
      kind_(std::move(kind)),
      path_(folder_ + "/" + name_),
      largest_(largest) {}

ServiceFile::Found ServiceFile::read() const {
  Found found;
  found.state = presence(path_, found.why);
  if (found.state != State::Read) return found;
  // Opened once first, so that a refusal of permission is told from the other faults.
  const int fd = openToRead(path_, found.state, found.why);
  if (fd < 0) return found;
  ::close(fd);
  auto read = platform::readRegularFile(path_, largest_, kind_);
  if (!read.bytes) {
    found.state = State::Unusable;
    found.why = std::move(read.message);
    return found;
  }
  found.bytes = std::move(*read.bytes);
  return found;
}

std::string ServiceFile::setAside(const std::string& why, const std::string& afterSetAside,
                                  const std::string& afterStuck) {
  // The first try is ".bad", the second ".bad-2". Only a name already taken leads to another try;
  // any other error ends the loop.
  int error = EEXIST;
  for (int n = 1; n <= 1000; ++n) {
    const std::string aside = path_ + ".bad" + (n == 1 ? std::string() : "-" + std::to_string(n));
    // Never over an earlier one.
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      return path_ + " cannot be used (" + why + "): kept as " + aside + "; " + afterSetAside;
    }
    error = errno;
    if (error != EEXIST) break;
  }
  // From here on replace() refuses, since a write would destroy the only copy of the file that
  // could not be moved.
  writable_ = false;
  return path_ + " cannot be used (" + why + ") nor moved aside (" + std::strerror(error) +
         "): it is left as it is, and " + afterStuck;
}

bool ServiceFile::replace(std::string_view bytes, std::string& error) {
  if (!writable_) {
    error = path_ + " is left as it was found: nothing is written over it";
    return false;
  }
  // Mode 0600 keeps the file to its owner.
  if (!platform::writeFileAtomically(path_, bytes, 0600)) {
    error = "cannot write " + path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::vector<std::string> ServiceFile::setAsidePaths() const {
  auto names = entriesOf(folder_, [this](const std::string& entry) { return isSetAsideOf(entry, name_); });
  for (auto& name : names) name = folder_ + "/" + name;
  return names;
}

// The pattern also fits the temporary file of a write still under way, so this must run before any
// write to the same file starts.
void ServiceFile::removeLeftovers() const {
  for (const auto& name : entriesOf(folder_, [this](const std::string& entry) { return isLeftoverOf(entry, name_); })) {
    ::unlink((folder_ + "/" + name).c_str());
  }
}

// Hands over the file in pieces of at most 1 MiB. The buffer is reused, so `take` must copy what
// it keeps. A read error can follow pieces already delivered; they count only if the result is
// Read.
State readInPieces(const std::string& path, const std::function<void(std::string_view)>& take, std::string& why) {
  State state = presence(path, why);
  if (state != State::Read) return state;
  const int fd = openToRead(path, state, why);
  if (fd < 0) return state;
  const platform::ScopedFd closer(fd);
  struct stat st {};
  // Checked on the open descriptor, so the file judged is the very one read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = path + " is no regular file";
    return State::Unusable;
  }
  std::string piece(std::size_t{1} << 20, '\0');
  // The size is fixed here: bytes appended later are not read, and a file that shrinks ends the
  // loop early, still as Read.
  auto left = static_cast<std::uintmax_t>(st.st_size);
  while (left > 0) {
    const ssize_t n = ::read(fd, piece.data(), static_cast<std::size_t>(std::min<std::uintmax_t>(left, piece.size())));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = "cannot read " + path + ": " + std::strerror(errno);
      return State::Unusable;
    }
    if (n == 0) break;
    take(std::string_view(piece.data(), static_cast<std::size_t>(n)));
    left -= static_cast<std::uintmax_t>(n);
  }
  return State::Read;
}

ServiceStore::ServiceStore(std::string folder) : ServiceFile(std::move(folder), kFileName, "store file", kLargestFile) {}

// `accept` sees the parsed document before it is handed out; its refusal sends the file the same
// way as a parse failure, with its `why` in the problem text.
ServiceStore::Loaded ServiceStore::load(
    const std::function<bool(const nlohmann::json& document, std::string& why)>& accept) {
  removeLeftovers();
  Loaded loaded;
  const Found found = read();
  std::string why = found.why;
  switch (found.state) {
    case State::Missing:
      return loaded;
    case State::Denied:
      leaveAsItIs();
      loaded.problem = why + ": it is left as it is, and " + kAfterStuck;
      return loaded;
    case State::Unusable:
      break;
    case State::Read: {
      auto document = peerjson::parse(found.bytes);
      if (!document.ok()) {
        why = "it is " + peerjson::refusal(document.outcome);
      } else if (accept(document.value, why)) {
        loaded.document = std::move(document.value);
        return loaded;
      }
      break;
    }
  }
  loaded.problem = setAside(why, kAfterSetAside, kAfterStuck);
  return loaded;
}

bool ServiceStore::save(const nlohmann::json& document, std::string& error) {
  // The replace handler turns invalid UTF-8 into U+FFFD, where the default one would throw and
  // nothing would be saved.
  return replace(document.dump(1, ' ', false, nlohmann::json::error_handler_t::replace), error);
}

IdentifierMark::IdentifierMark(std::string folder)
    : ServiceFile(std::move(folder), kFileName, "identifier file", kLargestFile) {}

bool IdentifierMark::write(const nlohmann::json& counters, std::string& error) { return replace(counters.dump(1), error); }

}  // namespace confserver
