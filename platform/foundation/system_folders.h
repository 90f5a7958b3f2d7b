#pragma once

#include <string>

namespace platform {

// The application's own folders, the stand-in for the phone's sandbox. The root is, in order:
// setHome(), the environment variable DUV_HOME, $XDG_DATA_HOME/tvboxremote, or
// ~/.local/share/tvboxremote. Each accessor creates its folder when missing.
// Any thread: the override is guarded by an internal lock.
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
  static std::string temporary();           // <home>/tmp
};

}  // namespace platform
