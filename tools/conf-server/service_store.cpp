#include "tools/conf-server/service_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/foundation/file_util.h"

namespace confserver {

namespace {

// The temporary files the atomic write makes beside its target: "." + name + ".XXXXXX".
bool isLeftoverOf(const std::string& entry, const std::string& name) {
  const std::string prefix = "." + name + ".";
  return entry.size() == prefix.size() + 6 && entry.compare(0, prefix.size(), prefix) == 0;
}

// Removes from `folder` the temporary files a crash left of `name`'s atomic writes.
void removeLeftoversOf(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* e = ::readdir(dir)) {
    if (isLeftoverOf(e->d_name, name)) ::unlinkat(::dirfd(dir), e->d_name, 0);
  }
  ::closedir(dir);
}

// The names setAside() gives: name + ".bad", then name + ".bad-<n>".
bool isSetAsideOf(const std::string& entry, const std::string& name) {
  const std::string prefix = name + ".bad";
  if (entry.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string rest = entry.substr(prefix.size());
  return rest.empty() ||
         (rest.size() > 1 && rest[0] == '-' && rest.find_first_not_of("0123456789", 1) == std::string::npos);
}

}  // namespace

ServiceStore::ServiceStore(std::string folder) : folder_(std::move(folder)), path_(folder_ + "/" + kFileName) {}

ServiceStore::Loaded ServiceStore::load(
    const std::function<bool(const nlohmann::json& document, std::string& why)>& accept) {
  removeLeftovers();
  Loaded loaded;
  struct stat st {};
  if (::lstat(path_.c_str(), &st) != 0 && errno == ENOENT) return loaded;

  std::string why;
  const auto read = platform::readRegularFile(path_, kLargestFile, "store file");
  if (!read.bytes) {
    why = read.message;
  } else {
    auto document = nlohmann::json::parse(*read.bytes, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) {
      why = "it is not JSON";
    } else if (accept(document, why)) {
      loaded.document = std::move(document);
      return loaded;
    }
  }
  if (const auto aside = setAside()) {
    loaded.problem = path_ + " cannot be used (" + why + "): kept as " + *aside +
                     "; the service starts from the demo account alone";
  } else {
    writable_ = false;
    loaded.problem = path_ + " cannot be used (" + why + ") nor moved aside (" + std::strerror(errno) +
                     "): it is left as it is, and nothing the service is told is kept";
  }
  return loaded;
}

void ServiceStore::forEachSetAside(const std::function<void(const nlohmann::json& document)>& look) const {
  DIR* dir = ::opendir(folder_.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    if (isSetAsideOf(e->d_name, kFileName)) names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  for (const auto& name : names) {
    const auto read = platform::readRegularFile(folder_ + "/" + name, kLargestFile, "store file");
    if (!read.bytes) continue;
    const auto document = nlohmann::json::parse(*read.bytes, nullptr, /*allow_exceptions=*/false);
    if (!document.is_discarded()) look(document);
  }
}

bool ServiceStore::save(const nlohmann::json& document, std::string& error) {
  if (!writable_) {
    error = path_ + " is left as it was found: nothing is kept";
    return false;
  }
  if (!platform::writeFileAtomically(path_, document.dump(1, ' ', false, nlohmann::json::error_handler_t::replace), 0600)) {
    error = "cannot write " + path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::optional<std::string> ServiceStore::setAside() {
  for (int n = 1; n <= 1000; ++n) {
    const std::string aside = path_ + ".bad" + (n == 1 ? std::string() : "-" + std::to_string(n));
    // Never over an earlier one.
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    if (errno != EEXIST) return std::nullopt;
  }
  errno = EEXIST;
  return std::nullopt;
}

void ServiceStore::removeLeftovers() const { removeLeftoversOf(folder_, kFileName); }

IdentifierMark::IdentifierMark(std::string folder)
    : folder_(std::move(folder)), path_(folder_ + "/" + kFileName) {}

std::optional<nlohmann::json> IdentifierMark::read() {
  static constexpr std::size_t kLargest = 64u << 10;
  removeLeftoversOf(folder_, kFileName);
  const auto read = platform::readRegularFile(path_, kLargest, "identifier file");
  if (!read.bytes) return std::nullopt;
  auto counters = nlohmann::json::parse(*read.bytes, nullptr, /*allow_exceptions=*/false);
  if (!counters.is_object()) return std::nullopt;
  return counters;
}

bool IdentifierMark::write(const nlohmann::json& counters, std::string& error) {
  if (!platform::writeFileAtomically(path_, counters.dump(1), 0600)) {
    error = "cannot write " + path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace confserver
