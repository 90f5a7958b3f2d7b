/*
 * Resolves names relative to a resource folder into paths, file contents, property lists and
 * translated texts. File lookups copy the root under the lock and touch the disk after releasing
 * it, whereas a translation holds the lock from loading its table to copying its text. String
 * tables are read on first use and kept in tables_ until the root or the language is set again.
 */
#include "platform/foundation/bundle.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/foundation/file_util.h"
#include "platform/foundation/strings_table.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// When the link cannot be read the path is empty, the loop is skipped and "resources" is taken
// from the working directory. For /opt/a/b/bin/app the folders tried are /opt/a/b/bin, /opt/a/b,
// /opt/a and /opt.
std::string defaultResourceRoot() {
  if (const char* env = std::getenv("DUV_RESOURCES"); env && *env) return env;
  std::error_code ec;
  fs::path dir = fs::read_symlink("/proc/self/exe", ec).parent_path();
  for (int up = 0; up < 4 && !dir.empty(); ++up) {
    if (fs::is_directory(dir / "resources", ec)) return (dir / "resources").string();
    if (!dir.has_parent_path() || dir.parent_path() == dir) break;
    dir = dir.parent_path();
  }
  return "resources";
}

std::string defaultLanguage() {
  if (const char* env = std::getenv("DUV_LANGUAGE"); env && *env) return env;
  return "zh-Hans";
}

bool isSafeRelative(const std::string& rel) {
  // Resource names come from code and data files; never let one climb out of the bundle.
  const fs::path p(rel);
  if (p.is_absolute()) return false;
  for (const auto& part : p) {
    if (part == "..") return false;
  }
  return true;
}

}  // namespace

Bundle::Bundle(std::string resourcePath, std::string language)
    : root_(std::move(resourcePath)), language_(std::move(language)) {}

Bundle& Bundle::main() {
  // Allocated once and not deleted, so code that runs during static destruction can still look up
  // texts.
  static Bundle* bundle = new Bundle(defaultResourceRoot(), defaultLanguage());
  return *bundle;
}

std::string Bundle::resourcePath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return root_;
}

void Bundle::setResourcePath(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  root_ = path;
  // Cached tables were read under the old root; keeping them would go on serving its translations.
  tables_.clear();
}

std::string Bundle::language() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return language_;
}

void Bundle::setLanguage(const std::string& language) {
  std::lock_guard<std::mutex> lock(mutex_);
  language_ = language;
  tables_.clear();
}

std::optional<std::string> Bundle::pathForRelativePath(const std::string& relative) const {
  if (relative.empty() || !isSafeRelative(relative)) return std::nullopt;
  const fs::path p = fs::path(resourcePath()) / relative;
  std::error_code ec;
  if (!fs::exists(p, ec)) return std::nullopt;
  return p.string();
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& ext,
                                                   const std::string& subdir) const {
  std::string rel = subdir.empty() ? name : subdir + "/" + name;
  // The extension may come with or without its dot: "icon" with "png" or ".png" in "image" gives
  // "image/icon.png".
  if (!ext.empty()) rel += (ext[0] == '.' ? ext : "." + ext);
  return pathForRelativePath(rel);
}

std::optional<PlistValue> Bundle::plistResource(const std::string& relative) const {
  auto path = pathForRelativePath(relative);
  if (!path) return std::nullopt;
  return readPlistFile(*path);
}

std::optional<std::string> Bundle::textResource(const std::string& relative) const {
  auto path = pathForRelativePath(relative);
  if (!path) return std::nullopt;
  return readFile(*path);
}

PlistValue Bundle::infoDictionary() const {
  auto info = plistResource("Info.plist");
  if (info && info->dictionary()) return *info;
  return PlistValue(PlistValue::Dictionary{});
}

std::optional<std::string> Bundle::infoString(const std::string& key) const {
  const PlistValue info = infoDictionary();
  if (auto* v = info.find(key); v && v->string()) return *v->string();
  return std::nullopt;
}

// The caller holds mutex_, and the reference is to be used under that same lock, since a setter
// clears the map. It reads root_ and language_ directly because resourcePath() and language()
// would lock the non-recursive mutex again.
const std::map<std::string, std::string>& Bundle::tableLocked(const std::string& table) const {
  auto it = tables_.find(table);
  if (it != tables_.end()) return it->second;
  std::map<std::string, std::string> loaded;
  if (isSafeRelative(table)) {
    for (const fs::path& p : {fs::path(root_) / (language_ + ".lproj") / (table + ".strings"),
                              fs::path(root_) / (table + ".strings")}) {
      auto text = readFile(p.string());
      if (!text) continue;
      if (auto parsed = parseStringsTable(*text)) {
        loaded = std::move(*parsed);
      } else {
        std::fprintf(stderr, "bundle: string table %s is malformed\n", p.c_str());
      }
      // The first readable file decides, so a malformed language table does not fall through to
      // the root one. The empty result is cached too, and the file is not tried again until the
      // cache is cleared.
      break;
    }
  }
  return tables_.emplace(table, std::move(loaded)).first->second;
}

std::string Bundle::localizedString(const std::string& key, const std::string& fallback,
                                    const std::string& table) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto& t = tableLocked(table);
  auto it = t.find(key);
  // A key present with an empty translation returns that empty text; the fallback is for absent
  // keys.
  if (it != t.end()) return it->second;
  return fallback.empty() ? key : fallback;
}

std::string localized(const std::string& key) { return Bundle::main().localizedString(key); }
std::string systemText(const std::string& english) { return Bundle::main().localizedString(english, {}, "System"); }

}  // namespace platform
