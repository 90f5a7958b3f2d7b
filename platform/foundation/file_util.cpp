/*
 * Reads whole files and replaces files by writing a temporary neighbour and renaming it over the
 * target. The checked read opens first and then judges the open descriptor, so its kind, size and
 * bytes belong to the same file even if the path changes meanwhile. The atomic write can be cut
 * short by a process-wide probe, which tests use to imitate a crash partway.
 */
#include "platform/foundation/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace platform {

namespace {

std::mutex& probeMutex() {
  static std::mutex m;
  return m;
}
std::function<bool(std::size_t)>& probe() {
  static std::function<bool(std::size_t)> p;
  return p;
}

bool probeAllows(std::size_t written) {
  // The probe is copied under the lock and called outside it, so it may itself set another probe
  // without deadlock.
  std::function<bool(std::size_t)> p;
  {
    std::lock_guard<std::mutex> lock(probeMutex());
    p = probe();
  }
  return !p || p(written);
}

enum class WriteResult { Ok, Failed, Abandoned };

WriteResult writeAll(int fd, std::string_view bytes) {
  // Small chunks give the probe regular points to stop at: 10000 bytes in full writes ask it at
  // 4096, 8192 and 10000. Empty input asks nothing and is Ok.
  constexpr std::size_t kChunk = 4096;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t n = std::min(kChunk, bytes.size() - done);
    const ssize_t w = ::write(fd, bytes.data() + done, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return WriteResult::Failed;
    }
    done += static_cast<std::size_t>(w);
    if (!probeAllows(done)) return WriteResult::Abandoned;
  }
  return WriteResult::Ok;
}

}  // namespace

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  // An empty file sets the fail bit on ss, not on in, so it yields an empty string rather than
  // nullopt.
  if (in.bad()) return std::nullopt;
  return ss.str();
}

ScopedFd::~ScopedFd() {
  if (fd_ >= 0) ::close(fd_);
}

RegularFileRead readRegularFile(const std::string& path, std::size_t maxBytes, std::string_view kind) {
  RegularFileRead result;
  const auto fail = [&](FileReadFault fault, std::string message) {
    result.fault = fault;
    result.message = std::move(message);
    return result;
  };
  const auto cannotRead = [&] {
    // Saved before the message is built, as the string work may overwrite errno.
    result.error = errno;
    return fail(FileReadFault::CannotRead, "cannot read " + path + ": " + std::strerror(result.error));
  };
  // Without O_NONBLOCK, opening a pipe that has no writer would hang before its kind could be
  // checked; O_NOCTTY keeps a terminal from becoming the controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return cannotRead();
  const ScopedFd closer(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return cannotRead();
  result.identity.emplace(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino));
  // "an" before a kind that starts with a vowel ("an identifier file").
  const bool vowel = !kind.empty() && std::string_view("aeiouAEIOU").find(kind.front()) != std::string_view::npos;
  const std::string notKind = (vowel ? ", not an " : ", not a ") + std::string(kind);
  if (S_ISDIR(st.st_mode)) return fail(FileReadFault::Directory, path + " is a directory" + notKind);
  if (S_ISFIFO(st.st_mode)) return fail(FileReadFault::Pipe, path + " is a pipe" + notKind);
  if (!S_ISREG(st.st_mode)) return fail(FileReadFault::Device, path + " is a socket or a device" + notKind);
  const auto tooLarge = [&] {
    return fail(FileReadFault::TooLarge, path + " is larger than " + std::to_string(maxBytes) + " bytes");
  };
  if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) return tooLarge();
  // Room for one byte beyond the size seen shows a file that grew since; it is read on, up to
  // the limit.
  std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return cannotRead();
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (got > maxBytes) return tooLarge();
    // Reaching this with a full buffer means got is at most maxBytes, so the new size is larger
    // and the loop goes on. With a limit of 100 and a file of 100, the buffer is 101 and the
    // second read finds the end.
    if (got == bytes.size()) bytes.resize(std::min(bytes.size() * 2, maxBytes + 1));
  }
  bytes.resize(got);
  result.bytes = std::move(bytes);
  return result;
}

bool writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode) {
  const std::filesystem::path target(path);
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  // The temporary file sits in the target's own folder because rename cannot cross file systems.
  std::string tmpl = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());  // created 0600, so the secret never sits readable
  if (fd < 0) return false;
  const std::string tmp(name.data());
  const WriteResult wrote =
      ::fchmod(fd, static_cast<mode_t>(mode)) == 0 ? writeAll(fd, bytes) : WriteResult::Failed;
  if (wrote != WriteResult::Ok) {
    ::close(fd);
    // An abandoned write stands for a crash: the partial temporary file stays behind.
    if (wrote == WriteResult::Failed) ::unlink(tmp.c_str());
    return false;
  }
  // The data is flushed before the rename; otherwise a crash could leave the target's name on an
  // incomplete file. Close runs even when the flush failed, so the descriptor does not leak.
  bool ok = ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  // Make the rename itself durable.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  // A failure here does not change the result, since the new contents already stand under the
  // target's name.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

bool makeDirectories(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // Asks for the outcome, as create_directories returns false for a folder that already exists. A
  // plain file at the path gives false.
  return std::filesystem::is_directory(path, ec);
}

void setAtomicWriteProbeForTesting(std::function<bool(std::size_t)> p) {
  std::lock_guard<std::mutex> lock(probeMutex());
  // An empty function removes the probe, and writes then run to their end.
  probe() = std::move(p);
}

}  // namespace platform
