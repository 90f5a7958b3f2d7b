#pragma once

#include <string>

namespace platform {

// The application's own folders, the stand-in for the phone's sandbox, below the one data
// folder that the engine uses too (platform::dataFolder()). Each accessor below the data
// folder creates its folder when missing. Any thread.
class SystemFolders {
 public:
  static std::string home();
  // Tests and the demo point the sandbox at a folder of their own; empty restores the default.
  static void setHome(const std::string& path);

  static std::string documents();           // <home>/Documents
  static std::string library();             // <home>/Library
  static std::string caches();              // <home>/Library/Caches
  static std::string applicationSupport();  // <home>/Library/Application Support
  static std::string preferences();         // <home>/Library/Preferences
  static std::string temporary();           // TMPDIR, or /tmp
};

}  // namespace platform
