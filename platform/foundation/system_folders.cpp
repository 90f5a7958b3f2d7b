#include "platform/foundation/system_folders.h"

#include <cstdlib>
#include <mutex>

#include "platform/foundation/file_util.h"

namespace platform {

namespace {

std::mutex gMutex;
std::string gOverride;

std::string sub(const std::string& rel) {
  std::string path = SystemFolders::home() + "/" + rel;
  makeDirectories(path);
  return path;
}

}  // namespace

std::string SystemFolders::home() {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gOverride.empty()) return gOverride;
  }
  if (const char* env = std::getenv("DUV_HOME"); env && *env) return env;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/tvboxremote";
  const char* h = std::getenv("HOME");
  return std::string(h && *h ? h : "/tmp") + "/.local/share/tvboxremote";
}

void SystemFolders::setHome(const std::string& path) {
  std::lock_guard<std::mutex> lock(gMutex);
  gOverride = path;
}

std::string SystemFolders::documents() { return sub("Documents"); }
std::string SystemFolders::library() { return sub("Library"); }
std::string SystemFolders::caches() { return sub("Library/Caches"); }
std::string SystemFolders::applicationSupport() { return sub("Library/Application Support"); }
std::string SystemFolders::preferences() { return sub("Library/Preferences"); }
std::string SystemFolders::temporary() { return sub("tmp"); }

}  // namespace platform
