#pragma once

#include <sys/stat.h>

#include <string>

namespace duvtest {

// A fresh folder "<TMPDIR>/<prefix>-XXXXXX" (TMPDIR, else /tmp), removed with its contents
// when the object goes. Empty path when it could not be made.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix = "duvtest");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A fresh folder under TMPDIR that lives as long as the test program. Every test program
// points TMPDIR into a scratch root of its own that goes when the program ends, so such
// folders never outlive the run.
std::string makeScratchDir(const std::string& prefix);

// Sets the process umask for its lifetime, so a test sees the modes a file gets under a
// usual umask (022) and not the ones its runner happened to have.
class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskScope() { ::umask(old_); }
  UmaskScope(const UmaskScope&) = delete;
  UmaskScope& operator=(const UmaskScope&) = delete;

 private:
  mode_t old_;
};

// The permission bits of a path; -1 when it cannot be read.
inline int permissionsOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

}  // namespace duvtest
