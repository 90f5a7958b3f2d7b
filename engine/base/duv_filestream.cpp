/*
 * Wraps a stdio FILE in the stream interface. Open and OpenPrivate first close a held file, then
 * set file_ and the read-only flag, which decides whether Write writes, seeks or refuses. A null
 * file_ is the closed state: reads and writes then report the end of the stream, and the position
 * and size calls return false.
 */
#include "engine/base/duv_filestream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace duv {

FileStream::FileStream() = default;

// The qualified call spells out that no derived override runs here; a derived DoClose is out of
// reach by this point too.
FileStream::~FileStream() { FileStream::Close(); }

bool FileStream::Open(const std::string& path, const char* mode, int* error) {
  Close();
  read_only_ = std::strchr(mode, 'w') == nullptr && std::strchr(mode, 'a') == nullptr;
  file_ = std::fopen(path.c_str(), mode);
  if (file_ == nullptr) {
    if (error) *error = errno;
    return false;
  }
  return true;
}

// Goes through open() because fopen takes no permission bits, then wraps the descriptor in a FILE.
// The mode "w+", for example, becomes O_CREAT, O_TRUNC and O_RDWR with the stdio mode "w+".
bool FileStream::OpenPrivate(const std::string& path, const char* mode, int* error) {
  Close();
  const bool plus = std::strchr(mode, '+') != nullptr;
  int flags = O_CLOEXEC;
  std::string stdio_mode;
  switch (mode[0]) {
    case 'w': flags |= O_CREAT | O_TRUNC; stdio_mode = "w"; break;
    case 'a': flags |= O_CREAT | O_APPEND; stdio_mode = "a"; break;
    case 'r': stdio_mode = "r"; break;
    default:
      if (error) *error = EINVAL;
      return false;
  }
  flags |= plus ? O_RDWR : (mode[0] == 'r' ? O_RDONLY : O_WRONLY);
  // With 'x' an existing file makes the open fail; it has no effect on 'r' modes, which create
  // nothing.
  if (std::strchr(mode, 'x') != nullptr && (flags & O_CREAT)) flags |= O_EXCL;
  if (plus) stdio_mode += '+';
  const int fd = ::open(path.c_str(), flags, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    if (error) *error = errno;
    return false;
  }
  // A file made by an earlier version (or another program) is narrowed to the user too.
  if ((flags & (O_WRONLY | O_RDWR)) != 0 && ::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
    if (error) *error = errno;
    ::close(fd);
    return false;
  }
  // On success the FILE owns the descriptor and fclose releases both; on failure it must still be
  // closed by hand.
  file_ = ::fdopen(fd, stdio_mode.c_str());
  if (file_ == nullptr) {
    if (error) *error = errno;
    ::close(fd);
    return false;
  }
  read_only_ = mode[0] == 'r' && !plus;
  return true;
}

bool FileStream::OpenShared(const std::string& path, const char* mode, int /*share_flags*/,
                            int* error) {
  return Open(path, mode, error);
}

bool FileStream::DisableBuffering() {
  if (file_ == nullptr) return false;
  // The C library allows setvbuf only before other operations on the stream, so call this right
  // after opening.
  return std::setvbuf(file_, nullptr, _IONBF, 0) == 0;
}

StreamState FileStream::GetState() const { return file_ ? SS_OPEN : SS_CLOSED; }

StreamResult FileStream::Read(void* buffer, size_t buffer_len, size_t* read, int* error) {
  if (file_ == nullptr) return SR_EOS;
  const size_t got = buffer_len ? std::fread(buffer, 1, buffer_len, file_) : 0;
  // A short read is a success; the end or an error is reported by a call that gets no bytes at
  // all.
  if (buffer_len == 0 || got > 0) {
    if (read) *read = got;
    return SR_SUCCESS;
  }
  if (std::feof(file_)) return SR_EOS;
  if (error) *error = errno;
  return SR_ERROR;
}

StreamResult FileStream::Write(const void* data, size_t data_len, size_t* written, int* error) {
  if (file_ == nullptr) return SR_EOS;
  if (data && read_only_) return SR_ERROR;
  size_t done = 0;
  if (data) {
    done = data_len ? std::fwrite(data, 1, data_len, file_) : 0;
  } else if (read_only_) {
    // Passing over bytes of a file opened for reading is a seek.
    if (data_len > static_cast<size_t>(INT_MAX) ||
        std::fseek(file_, static_cast<long>(data_len), SEEK_CUR) != 0) {
      if (error) *error = errno;
      return SR_ERROR;
    }
    done = data_len;
  } else {
    // Zeros go out in blocks: 2500 bytes are written as 1024, 1024 and 452. A short write ends the
    // loop, and the bytes done so far count as a partial success.
    static const char kZeros[1024] = {};
    while (done < data_len) {
      const size_t chunk = std::min(data_len - done, sizeof(kZeros));
      const size_t put = std::fwrite(kZeros, 1, chunk, file_);
      done += put;
      if (put < chunk) break;
    }
  }
  if (data_len == 0 || done > 0) {
    if (written) *written = done;
    return SR_SUCCESS;
  }
  if (error) *error = errno;
  return SR_ERROR;
}

void FileStream::Close() {
  if (file_ == nullptr) return;
  DoClose();
  // The pointer is unusable after fclose even when that fails, so it is cleared whatever DoClose
  // returns.
  file_ = nullptr;
}

bool FileStream::DoClose() { return std::fclose(file_) == 0; }

bool FileStream::SetPosition(size_t position) {
  if (file_ == nullptr || position > static_cast<size_t>(INT_MAX)) return false;
  return std::fseek(file_, static_cast<long>(position), SEEK_SET) == 0;
}

bool FileStream::GetPosition(size_t* position) const {
  if (file_ == nullptr) return false;
  const long pos = std::ftell(file_);
  if (pos < 0) return false;
  if (position) *position = static_cast<size_t>(pos);
  return true;
}

bool FileStream::GetSize(size_t* size) const {
  if (file_ == nullptr) return false;
  struct stat st{};
  if (fstat(fileno(file_), &st) != 0) return false;
  if (size) *size = static_cast<size_t>(st.st_size);
  return true;
}

bool FileStream::GetAvailable(size_t* size) const {
  size_t total = 0, pos = 0;
  if (!GetSize(&total) || !GetPosition(&pos)) return false;
  // The size comes from fstat, which does not see bytes still in the stdio buffer, while the
  // position counts them. With 100 bytes on disk and 30 buffered, the position is 130 and the
  // result is 0 rather than a wrapped number.
  if (size) *size = total > pos ? total - pos : 0;
  return true;
}

bool FileStream::GetWriteRemaining(size_t*) const { return false; }

bool FileStream::Flush() {
  if (file_ == nullptr) return false;
  return std::fflush(file_) == 0;
}

bool FileStream::ReserveSize(size_t) { return true; }

}  // namespace duv
