/*
 * Locks a folder through an open descriptor that the FolderLock then owns: take() opens and locks
 * without waiting, moves pass the descriptor on, and closing it ends the hold.
 */
#include "tools/conf-server/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace confserver {

FolderLock::Taken FolderLock::take(const std::string& folder) {
  Taken taken;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    taken.denied = errno == EACCES || errno == EPERM;
    taken.error = "cannot open the folder " + folder + ": " + std::strerror(errno);
    return taken;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, as building the message and close() may change errno.
    const int why = errno;
    taken.inUse = why == EWOULDBLOCK;
    taken.error = taken.inUse ? folder + " is in use by another owner"
                              : "cannot lock the folder " + folder + ": " + std::strerror(why);
    ::close(fd);
    return taken;
  }
  taken.lock = FolderLock(fd);
  return taken;
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  // Without this check a self-move would close the descriptor and lose the lock.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

// Closing the only descriptor of the open folder lets go of the lock.
FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace confserver
