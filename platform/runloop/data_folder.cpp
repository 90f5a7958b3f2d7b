/*
 * Works out path strings from an override, the environment and the password database; it creates
 * no folder. The environment is read again on each call, so a changed variable takes effect at the
 * next one. One lock covers the override, the remembered relative path and the warning flag.
 */
#include "platform/runloop/data_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace platform {
namespace {

struct State {
  std::mutex mutex;
  std::string override_;
  std::string rawHome;       // the relative DUV_HOME last resolved
  std::string resolvedHome;  // and its absolute form
  bool warned = false;
};

State& state() {
  static State* s = new State();  // never destroyed: used by threads that outlive main
  return *s;
}

// Stops at one character so that "/" stays the root; "/a//" becomes "/a".
std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string passwordHome() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  // `pw_dir` points into `buffer`, so it is copied into a string before the buffer goes away.
  const std::string dir = found->pw_dir != nullptr ? found->pw_dir : "";
  return !dir.empty() && dir.front() == '/' ? dir : std::string();
}

}  // namespace

std::string dataFolder() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.override_.empty()) return s.override_;
  if (std::string home = env("DUV_HOME"); !home.empty()) {
    if (home.front() == '/') return withoutTrailingSlash(home);
    // Resolved once per distinct value, so a later change of working folder doesn't move the data.
    // With "./a/../b/" seen in /srv the result is "/srv/b", and it stays so until the variable
    // changes.
    if (home != s.rawHome) {
      std::error_code ec;
      const auto absolute = std::filesystem::absolute(home, ec);
      s.rawHome = home;
      s.resolvedHome = withoutTrailingSlash(ec ? home : absolute.lexically_normal().string());
    }
    return s.resolvedHome;
  }
  if (std::string xdg = env("XDG_DATA_HOME"); !xdg.empty() && xdg.front() == '/') {
    return withoutTrailingSlash(xdg) + "/tvboxremote";
  }
  std::string home = env("HOME");
  if (home.empty() || home.front() != '/') home = passwordHome();
  if (!home.empty()) return withoutTrailingSlash(home) + "/.local/share/tvboxremote";
  // The user id keeps the folders of different users apart. `temporaryFolder` takes no lock, so
  // calling it with the mutex held is fine.
  const std::string fallback = temporaryFolder() + "/tvboxremote-" + std::to_string(getuid());
  if (!s.warned) {
    s.warned = true;
    std::fprintf(stderr, "tvboxremote: no HOME and no DUV_HOME; the data folder is %s\n", fallback.c_str());
  }
  return fallback;
}

void setDataFolder(const std::string& path) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.override_ = path.empty() ? path : withoutTrailingSlash(path);
}

std::string temporaryFolder() {
  const std::string tmp = env("TMPDIR");
  return withoutTrailingSlash(tmp.empty() ? "/tmp" : tmp);
}

}  // namespace platform
