#include "platform/foundation/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
  std::function<bool(std::size_t)> p;
  {
    std::lock_guard<std::mutex> lock(probeMutex());
    p = probe();
  }
  return !p || p(written);
}

enum class WriteResult { Ok, Failed, Abandoned };

WriteResult writeAll(int fd, std::string_view bytes) {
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
  if (in.bad()) return std::nullopt;
  return ss.str();
}

bool writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode) {
  const std::filesystem::path target(path);
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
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
  bool ok = ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  // Make the rename itself durable.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

bool makeDirectories(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return std::filesystem::is_directory(path, ec);
}

void setAtomicWriteProbeForTesting(std::function<bool(std::size_t)> p) {
  std::lock_guard<std::mutex> lock(probeMutex());
  probe() = std::move(p);
}

}  // namespace platform
