#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/foundation/system_folders.h"

namespace duvtest {

// Points the settings home of this process at a fresh folder "<tmp>/<prefix>-XXXXXX", once:
// call it before the settings store is first used. The folder goes at exit, after the
// store's last write (this exit handler is registered before the store's own, so it runs
// after it). False when the folder could not be made.
inline bool useScratchHome(const char* prefix) {
  static const bool made = [prefix] {
    static std::string home = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(home.data())) return false;
    platform::SystemFolders::setHome(home);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(home, ec);
    });
    return true;
  }();
  return made;
}

}  // namespace duvtest
