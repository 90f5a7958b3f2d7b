#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/property_list.h"

// The application's standard folders, per-user folders and property-list files in the
// documents folder. Stateless; any thread.
class ResourceManager {
 public:
  static std::string appDocumentsDirectory();
  static std::string appCachesDirectory();
  static std::string applicationSupportDirectory();
  static std::string appTemporaryDirectory();
  static std::optional<std::string> currentUserDirectory();  // the fixed identifier "testUserId"
  // documents + "user" + id, created when missing; nothing for an absent or empty id, or an
  // id that would leave the documents folder.
  static std::optional<std::string> userDirectoryWithID(const std::optional<std::string>& id);
  // Every path below the folder, relative to it; nothing when it cannot be read.
  static std::optional<std::vector<std::string>> getFilesInDir(const std::string& dir);
  // True when a folder exists at the path or was created; a plain file there is a failure.
  static bool resolveDirectoryAtPath(const std::string& path);
  static bool isExist(const std::string& path);
  // Replaces documents/<name>.plist by an empty file.
  static bool createPlistFile(const std::string& name);
  static std::optional<platform::PlistValue::Dictionary> dicFromPlist(const std::string& name);
  static std::optional<platform::PlistValue::Array> arrFromPlist(const std::string& name);
  // documents/<name>.plist when it exists.
  static std::optional<std::string> filePathWithName(const std::string& name);
};

// File helpers of the class library. Names with a folder part or ".." are refused, so a name
// from outside never reaches beyond the folder given.
namespace NSFileManagerAddition {
bool createFolderAtPath(const std::string& name, const std::string& parent);
bool saveDataWithNameAtPath(const std::optional<std::string>& data, const std::string& name, const std::string& dir);
std::optional<std::string> findFileAtPath(const std::string& name, const std::string& dir);
bool deleteFileAtPath(const std::string& name, const std::string& dir);
}  // namespace NSFileManagerAddition

namespace NSDataAddition {
// The media type told by an image's first byte; nothing for other or empty data.
std::optional<std::string> contentTypeForImageData(std::string_view bytes);
// A value archived to bytes (a binary property list) and back; nothing for damaged bytes.
std::string dataWithObject(const platform::PlistValue& value);
std::optional<platform::PlistValue> convertDataToObject(std::string_view bytes);
}  // namespace NSDataAddition
