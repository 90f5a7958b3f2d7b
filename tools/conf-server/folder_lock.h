#pragma once

#include <optional>
#include <string>

namespace confserver {

// A folder held by one owner for as long as the object lives: an exclusive lock (flock) on
// the folder itself, taken without waiting. The kernel lets go of it when the process ends,
// however it ends, so a killed owner never leaves the folder held; and as no file of its own
// is made, a folder the owner may only read can be held too, and emptying the folder keeps
// it held.
class FolderLock {
 public:
  struct Taken;
  static Taken take(const std::string& folder);

  FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_;
};

struct FolderLock::Taken {
  std::optional<FolderLock> lock;  // none: not taken
  bool inUse = false;              // because another owner holds it
  bool denied = false;             // because the owner may not open it (its permissions)
  std::string error;               // why it was not taken
};

}  // namespace confserver
