/*
 * Maps the application's folders to paths below one data folder. home() asks for that folder on
 * each call, so setHome() takes effect for the paths asked for afterwards.
 */
#include "platform/foundation/system_folders.h"

#include "platform/foundation/file_util.h"
#include "platform/runloop/data_folder.h"

namespace platform {

namespace {

// The folder is made on each call, not once, so it also appears below a home set later.
std::string sub(const std::string& rel) {
  std::string path = SystemFolders::home() + "/" + rel;
  makeDirectories(path);
  return path;
}

}  // namespace

std::string SystemFolders::home() { return dataFolder(); }

void SystemFolders::setHome(const std::string& path) { setDataFolder(path); }

std::string SystemFolders::documents() { return sub("Documents"); }
std::string SystemFolders::library() { return sub("Library"); }
std::string SystemFolders::caches() { return sub("Library/Caches"); }
std::string SystemFolders::applicationSupport() { return sub("Library/Application Support"); }
std::string SystemFolders::preferences() { return sub("Library/Preferences"); }
std::string SystemFolders::temporary() { return temporaryFolder(); }

}  // namespace platform
