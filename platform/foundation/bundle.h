#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/property_list.h"

namespace platform {

// The application bundle: the resource folder (default.bundle/image, default.bundle/tvbox,
// default.bundle/files, ...), its information dictionary ("Info.plist" at the root, e.g.
// "CFBundleVersion") and its localised string tables ("<language>.lproj/<table>.strings",
// falling back to "<table>.strings" at the root).
// Used from any thread: the root, the language and the table cache are guarded by mutex_.
class Bundle {
 public:
  explicit Bundle(std::string resourcePath, std::string language = "zh-Hans");
  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;

  // The application's bundle. Its root is DUV_RESOURCES when set, else the first "resources"
  // folder found beside the executable or up to three folders above it; its language is
  // DUV_LANGUAGE when set, else "zh-Hans".
  static Bundle& main();

  std::string resourcePath() const;
  void setResourcePath(const std::string& path);  // also drops cached tables
  std::string language() const;
  void setLanguage(const std::string& language);

  // Path of an existing resource: name + "." + ext inside subdir (relative to the root);
  // name may itself hold folders ("default.bundle/image/icon", "png").
  std::optional<std::string> pathForResource(const std::string& name, const std::string& ext = {},
                                             const std::string& subdir = {}) const;
  // Path of an existing file given relative to the root ("default.bundle/files/x.plist").
  std::optional<std::string> pathForRelativePath(const std::string& relative) const;
  // A property-list resource, read as it stands; nullopt when missing or unreadable.
  std::optional<PlistValue> plistResource(const std::string& relative) const;
  std::optional<std::string> textResource(const std::string& relative) const;

  PlistValue infoDictionary() const;  // empty dictionary when there is none
  std::optional<std::string> infoString(const std::string& key) const;

  // The translation of key in the table, else `fallback` when not empty, else the key.
  std::string localizedString(const std::string& key, const std::string& fallback = {},
                              const std::string& table = "Localizable") const;

 private:
  const std::map<std::string, std::string>& tableLocked(const std::string& table) const;

  mutable std::mutex mutex_;
  std::string root_;
  std::string language_;
  mutable std::map<std::string, std::map<std::string, std::string>> tables_;
};

// Bundle::main().localizedString(key): the application's lookup of visible texts.
std::string localized(const std::string& key);

// A text the platform shows by itself (a back button's "Back", a keyboard bar's "Done"), in
// the application's language: from the bundle's "System" table, keyed by the English text,
// which stands when the language has none. The application's own tables may give the same
// English word another sense ("Camera", the box's), so the system's words are kept apart.
std::string systemText(const std::string& english);

}  // namespace platform
