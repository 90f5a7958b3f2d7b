/*
 * Locates the application's folders, reads and creates property lists in the documents folder,
 * stores and removes files by name, and converts or identifies raw data. Functions that take a
 * file or folder name put it through plainName before joining it to a directory, so the name
 * cannot lead to another one. Filesystem calls take an error code, so their failures come back as
 * false or nothing instead of as exceptions.
 */
#include "app/baselib/ResourceManager.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/foundation/file_util.h"
#include "platform/foundation/system_folders.h"

namespace fs = std::filesystem;

namespace {

// A single path component: no separator, not "." or "..", not empty.
bool plainName(const std::string& name) {
  // A NUL is refused because the system's path calls would end the name there.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string plistPath(const std::string& name) { return ResourceManager::appDocumentsDirectory() + "/" + name + ".plist"; }

}  // namespace

std::string ResourceManager::appDocumentsDirectory() { return platform::SystemFolders::documents(); }
std::string ResourceManager::appCachesDirectory() { return platform::SystemFolders::caches(); }
std::string ResourceManager::applicationSupportDirectory() { return platform::SystemFolders::applicationSupport(); }
std::string ResourceManager::appTemporaryDirectory() { return platform::SystemFolders::temporary(); }

std::optional<std::string> ResourceManager::currentUserDirectory() { return userDirectoryWithID("testUserId"); }

// An id of "42" gives the folder user42 under documents, created if it is missing. Nothing is
// returned for an absent id, one with a slash, or a folder that cannot be made.
std::optional<std::string> ResourceManager::userDirectoryWithID(const std::optional<std::string>& id) {
  if (!id || !plainName("user" + *id) || id->find('/') != std::string::npos) return std::nullopt;
  const std::string path = appDocumentsDirectory() + "/user" + *id;
  if (!resolveDirectoryAtPath(path)) return std::nullopt;
  return path;
}

// Lists the whole tree with paths relative to dir, folders as well as files. An empty directory
// gives an empty list, a missing one gives nothing.
std::optional<std::vector<std::string>> ResourceManager::getFilesInDir(const std::string& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return std::nullopt;
  std::vector<std::string> out;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    out.push_back(fs::relative(it->path(), dir, ec).string());
  }
  // An error while stepping through the tree ends the loop with ec set, and the partial list is
  // dropped.
  if (ec) return std::nullopt;
  return out;
}

// Makes sure a directory exists, creating missing parents too. A regular file already at the path
// gives false.
bool ResourceManager::resolveDirectoryAtPath(const std::string& path) {
  if (path.empty()) {
    std::fprintf(stderr, "Error unresolved path: %s\n", path.c_str());
    return false;
  }
  std::error_code ec;
  if (fs::is_directory(path, ec)) return true;
  if (fs::create_directories(path, ec) && !ec) return true;
  // create_directories returns false when it made nothing, for instance because another thread
  // made the folder in between, so the result on disk decides.
  if (fs::is_directory(path, ec)) return true;
  std::fprintf(stderr, "ResourceManager: Unresolved error %s, {path: %s}\n", ec.message().c_str(), path.c_str());
  return false;
}

bool ResourceManager::isExist(const std::string& path) {
  std::error_code ec;
  // The link itself is examined and not its target, so a dangling symbolic link exists.
  return fs::exists(fs::symlink_status(path, ec)) && !ec;
}

// Leaves an empty file with that name, so earlier content is lost.
bool ResourceManager::createPlistFile(const std::string& name) {
  if (!plainName(name + ".plist")) return false;
  const auto path = plistPath(name);
  std::error_code ec;
  // A failed removal is only logged, since opening with trunc can still empty the old file.
  if (fs::exists(path, ec) && !fs::remove(path, ec)) std::fprintf(stderr, "%s\n", ec.message().c_str());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  return static_cast<bool>(out);
}

std::optional<std::string> ResourceManager::filePathWithName(const std::string& name) {
  if (!plainName(name + ".plist")) return std::nullopt;
  const auto path = plistPath(name);
  if (!isExist(path)) return std::nullopt;
  return path;
}

// Gives nothing when the file is missing, cannot be read as a property list or has a root other
// than a dictionary. Lists with an array as root go through arrFromPlist.
std::optional<platform::PlistValue::Dictionary> ResourceManager::dicFromPlist(const std::string& name) {
  const auto path = filePathWithName(name);
  if (!path) return std::nullopt;
  const auto v = platform::readPlistFile(*path);
  if (!v || !v->dictionary()) return std::nullopt;
  return *v->dictionary();
}

std::optional<platform::PlistValue::Array> ResourceManager::arrFromPlist(const std::string& name) {
  const auto path = filePathWithName(name);
  if (!path) return std::nullopt;
  const auto v = platform::readPlistFile(*path);
  if (!v || !v->array()) return std::nullopt;
  return *v->array();
}

namespace NSFileManagerAddition {

// Missing parents are created too, and a folder that is already there is left alone and counts as
// success.
bool createFolderAtPath(const std::string& name, const std::string& parent) {
  if (!plainName(name)) return false;
  const std::string path = parent + "/" + name;
  std::error_code ec;
  if (!fs::is_directory(path, ec)) fs::create_directories(path, ec);
  return fs::exists(path, ec);
}

bool saveDataWithNameAtPath(const std::optional<std::string>& data, const std::string& name, const std::string& dir) {
  // An empty dir would turn the path into "/" plus the name, at the root of the file system.
  // Absent data is refused, but present and empty data is passed on to be written.
  if (!data || !plainName(name) || dir.empty()) return false;
  return platform::writeFileAtomically(dir + "/" + name, *data, 0644);
}

std::optional<std::string> findFileAtPath(const std::string& name, const std::string& dir) {
  if (!plainName(name) || dir.empty()) return std::nullopt;
  return platform::readFile(dir + "/" + name);
}

bool deleteFileAtPath(const std::string& name, const std::string& dir) {
  if (!plainName(name) || dir.empty()) return false;
  std::error_code ec;
  // remove returns false when there was nothing to delete, so a missing file gives false, as does
  // a folder that is not empty.
  return fs::remove(dir + "/" + name, ec) && !ec;
}

}  // namespace NSFileManagerAddition

namespace NSDataAddition {

std::optional<std::string> contentTypeForImageData(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  // Only the first byte decides. Without the unsigned cast, 0xFF would be -1 where char is signed
  // and would miss its case.
  switch (static_cast<unsigned char>(bytes[0])) {
    case 0xFF:
      return "image/jpeg";
    case 0x89:
      return "image/png";
    case 0x47:
      return "image/gif";
    case 0x49:
    case 0x4D:
      return "image/tiff";
    default:
      return std::nullopt;
  }
}

// The binary form is what convertDataToObject is given to turn back into a value.
std::string dataWithObject(const platform::PlistValue& value) {
  return platform::writePlist(value, platform::PlistFormat::Binary);
}

std::optional<platform::PlistValue> convertDataToObject(std::string_view bytes) { return platform::parsePlist(bytes); }

}  // namespace NSDataAddition
