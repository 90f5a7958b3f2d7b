#include "engine/base/duv_logfile.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

#include "engine/base/duv_asyncwritestream.h"
#include "engine/base/duv_logging.h"

namespace duv {
namespace {

// Registered log streams with their minimum severity, in registration order.
// Guarded by `lock`; taken after a manager's lock, never before it.
struct LogStreamList {
  CriticalSection lock;
  std::vector<std::pair<StreamInterface*, int>> streams;

  void Add(StreamInterface* stream, int min_severity) {
    CritScope cs(&lock);
    // Files never take lines below Info (they are uploaded, and "Sensitive" and Debug
    // lines must not reach them), so a file has nothing to ask of the global minimum:
    // it stays where the process set it, and a quietened console stays quiet.
    streams.emplace_back(stream, min_severity);
  }
  void Remove(StreamInterface* stream) {
    CritScope cs(&lock);
    streams.erase(std::remove_if(streams.begin(), streams.end(),
                                 [stream](const auto& e) { return e.first == stream; }),
                  streams.end());
  }
};

LogStreamList& StreamList() {
  static LogStreamList* list = new LogStreamList();
  return *list;
}

// Files take lines of Info and up, whatever line opened them.
constexpr int kFileMinSeverity = LS_INFO;

struct UdpSink {
  CriticalSection lock;
  int fd = -1;
  sockaddr_in address{};

  void Close() {
    CritScope cs(&lock);
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  void Open(const char* host, uint16_t port) {
    CritScope cs(&lock);
    if (fd >= 0) ::close(fd);
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = 0;
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // No name resolution: only a dotted IPv4 text names the sink.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof(any)) != 0 ||
        inet_pton(AF_INET, host, &address.sin_addr) != 1) {
      ::close(fd);
      fd = -1;
    }
  }
  void Send(const void* data, size_t len) {
    CritScope cs(&lock);
    if (fd < 0) return;
    ::sendto(fd, data, len, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&address),
             sizeof(address));
  }
};

UdpSink& Sink() {
  static UdpSink* sink = new UdpSink();
  return *sink;
}

struct ClockHolder {
  CriticalSection lock;
  std::function<time_t()> clock;
  // Whether `clock` is set: without a replacement, a line reads the wall clock
  // without taking the lock.
  std::atomic<bool> replaced{false};
};

ClockHolder& Clock() {
  static ClockHolder* holder = new ClockHolder();
  return *holder;
}

time_t Now() {
  ClockHolder& holder = Clock();
  if (!holder.replaced.load(std::memory_order_acquire)) return std::time(nullptr);
  CritScope cs(&holder.lock);
  return holder.clock ? holder.clock() : std::time(nullptr);
}

// What a file-form statement calls into; installed once the manager is configured.
class ManagerHooks : public LogFileHooks {
 public:
  StreamInterface* Attach(const std::string& prefix, int rotation) override {
    LogFileManager* manager = LogFileManager::Access(LogFileManager::kGet);
    if (manager == nullptr) return nullptr;
    StreamInterface* stream = manager->Attach(prefix, rotation);
    LogFileManager::Access(LogFileManager::kRelease);
    return stream;
  }

  void WriteLine(StreamInterface* attached, int severity, std::string_view line) override {
    LogStreamList& list = StreamList();
    CritScope cs(&list.lock);
    if (attached != nullptr) {
      // A file rolled or released by another thread has left the list already.
      for (const auto& [stream, min_severity] : list.streams) {
        if (stream == attached) {
          if (severity >= min_severity) WriteAllOf(stream, line);
          return;
        }
      }
      return;
    }
    for (const auto& [stream, min_severity] : list.streams) {
      if (severity >= min_severity) WriteAllOf(stream, line);
    }
  }

 private:
  static void WriteAllOf(StreamInterface* stream, std::string_view line) {
    size_t written = 0;
    int error = 0;
    stream->WriteAll(line.data(), line.size(), &written, &error);
  }
};

ManagerHooks& Hooks() {
  static ManagerHooks* hooks = new ManagerHooks();
  return *hooks;
}

// The count moves to and from 0 only under the lock; above 0 a get or a release moves
// it without the lock (every file-form line takes and returns a reference). A get that
// finds it above 0 therefore always finds a manager that lives until its release. The
// manager is set before the count leaves 0 and cleared after it is back there, so the
// count's moves order every read of it after the write.
struct ManagerHolder {
  CriticalSection lock;
  std::atomic<int> count{0};
  LogFileManager* manager = nullptr;
};

ManagerHolder& Holder() {
  static ManagerHolder* holder = new ManagerHolder();
  return *holder;
}

bool StillCurrent(int rotation, const DateTime& opened, const DateTime& now) {
  // Same day number is the common case and spares the calendar arithmetic.
  if (opened.DayNumber() == now.DayNumber()) {
    return rotation != LOG_ROTATE_HOURLY || opened.Hour() == now.Hour();
  }
  if (rotation == LOG_ROTATE_NEVER) return true;
  const bool same_year = opened.Year() == now.Year();
  const bool same_month = same_year && opened.Month() == now.Month();
  const bool same_day = same_month && opened.Day() == now.Day();
  switch (rotation) {
    case LOG_ROTATE_NEVER: return true;
    case LOG_ROTATE_HOURLY: return same_day && opened.Hour() == now.Hour();
    case LOG_ROTATE_DAILY: return same_day;
    case LOG_ROTATE_MONTHLY: return same_month;
    case LOG_ROTATE_YEARLY: return same_year;
    default: return false;
  }
}

}  // namespace

StreamResult LogTimeFile::Write(const void* data, size_t data_len, size_t* written, int* error) {
  const StreamResult result = FileStream::Write(data, data_len, written, error);
  if (data != nullptr && data_len > 0) Sink().Send(data, data_len);
  return result;
}

std::string LogFileName(const std::string& prefix, int rotation, const DateTime& now) {
  const auto year = static_cast<unsigned>(now.Year());
  const auto month = static_cast<unsigned>(now.Month());
  const auto day = static_cast<unsigned>(now.Day());
  char stamp[64];
  switch (rotation) {
    case LOG_ROTATE_NEVER:
      sprintfn(stamp, sizeof(stamp), ".txt");
      break;
    case LOG_ROTATE_HOURLY:
      sprintfn(stamp, sizeof(stamp), "%04u_%02u_%02u_%02u_%02u.txt", year, month, day,
               static_cast<unsigned>(now.Hour()), static_cast<unsigned>(now.Minute()));
      break;
    case LOG_ROTATE_DAILY:
      sprintfn(stamp, sizeof(stamp), "%04u_%02u_%02u.txt", year, month, day);
      break;
    case LOG_ROTATE_MONTHLY:
      sprintfn(stamp, sizeof(stamp), "%04u_%02u.txt", year, month);
      break;
    case LOG_ROTATE_YEARLY:
      sprintfn(stamp, sizeof(stamp), "%04u.txt", year);
      break;
    default:
      return std::string();
  }
  return (prefix.empty() ? std::string("log_") : prefix) + stamp;
}

LogFileManager* LogFileManager::Access(AccessMode mode, bool async,
                                       const std::string& base_folder) {
  ManagerHolder& holder = Holder();
  switch (mode) {
    case kCreate: {
      CritScope cs(&holder.lock);
      if (holder.count.load(std::memory_order_acquire) == 0) {
        holder.manager = new LogFileManager(async, base_folder);
        holder.count.store(1, std::memory_order_release);
      } else {
        holder.count.fetch_add(1, std::memory_order_acq_rel);
      }
      return holder.manager;
    }
    case kGet: {
      int count = holder.count.load(std::memory_order_acquire);
      while (count > 0) {
        if (holder.count.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel)) {
          return holder.manager;
        }
      }
      return nullptr;
    }
    case kRelease: {
      LogFileManager* doomed = nullptr;
      for (int count = holder.count.load(std::memory_order_acquire); count > 0;) {
        if (count > 1) {
          if (holder.count.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) break;
          continue;
        }
        CritScope cs(&holder.lock);
        if (holder.count.compare_exchange_strong(count, 0, std::memory_order_acq_rel)) {
          doomed = std::exchange(holder.manager, nullptr);
          break;
        }
      }
      // Destroyed outside the holder's lock: closing files may write and log.
      delete doomed;
      return nullptr;
    }
  }
  return nullptr;
}

int LogFileManager::Configure(bool async, const char* base_folder, const char* sink_host,
                              uint16_t sink_port) {
  if (Access(kGet) != nullptr) {
    Access(kRelease);
    return 0;
  }
  Access(kCreate, async, base_folder ? base_folder : "");
  if (sink_host != nullptr && *sink_host != '\0' && sink_port != 0) {
    Sink().Open(sink_host, sink_port);
  }
  SetLogFileHooks(&Hooks());
  return 1;
}

void LogFileManager::Release() { Access(kRelease); }

void LogFileManager::SetClock(std::function<time_t()> clock) {
  ClockHolder& holder = Clock();
  CritScope cs(&holder.lock);
  holder.clock = std::move(clock);
  holder.replaced.store(static_cast<bool>(holder.clock), std::memory_order_release);
}

std::string LogFileManager::LogFolder() {
  LogFileManager* manager = Access(kGet);
  if (manager == nullptr) return std::string();
  std::string folder = manager->folder_.pathname();
  Access(kRelease);
  return folder;
}

Thread* LogFileManager::WriterThread() {
  LogFileManager* manager = Access(kGet);
  if (manager == nullptr) return nullptr;
  Thread* thread = manager->thread_.get();
  Access(kRelease);
  return thread;
}

LogFileManager::LogFileManager(bool async, const std::string& base_folder) : async_(async) {
  FilePath base(base_folder);
  folder_.SetFolder(base.folder());
  if (folder_.empty()) Filesystem().ApplicationDataFolder(&folder_);
  folder_.AppendFolder("log");
  folder_.SetFilename("");
  // Log lines describe the user's meetings: the folder and its files are the user's alone.
  Filesystem().MakeFolder(folder_, 0700);
  ::chmod(folder_.pathname().c_str(), 0700);
  if (async_) {
    thread_ = std::make_unique<Thread>();
    thread_->SetName("LogTime Thread");
    thread_->Start();
  }
}

LogFileManager::~LogFileManager() {
  if (thread_) thread_->Stop();
  // Asynchronous files write what they still hold on this thread as they close.
  CloseAll();
  thread_.reset();
  // The sink belongs to this configuration.
  Sink().Close();
}

void LogFileManager::CloseAll() {
  CritScope cs(&lock_);
  for (auto& [key, file] : files_) {
    StreamList().Remove(file.stream.get());
    file.stream->Close();
  }
  files_.clear();
}

StreamInterface* LogFileManager::Attach(const std::string& prefix, int rotation) {
  // An unknown kind has no file name and no period: refused up front.
  if (rotation < LOG_ROTATE_NEVER || rotation > LOG_ROTATE_YEARLY) return nullptr;
  const time_t seconds = Now();

  CritScope cs(&lock_);
  const auto key = std::make_pair(prefix, rotation);
  auto found = files_.find(key);
  // Within the local hour in which the file was last found current, it still is:
  // periods change only as a local hour ends. Spares a local-time conversion per line.
  if (found != files_.end() && seconds >= found->second.checked_at &&
      seconds < found->second.current_until) {
    return found->second.stream.get();
  }
  DateTime now;
  now.SetLocalTime(seconds);
  const time_t rest_of_hour = 3600 - static_cast<time_t>(now.Minute() * 60 + now.Second());
  if (found != files_.end()) {
    if (StillCurrent(rotation, found->second.opened, now)) {
      found->second.checked_at = seconds;
      found->second.current_until = seconds + rest_of_hour;
      return found->second.stream.get();
    }
    StreamList().Remove(found->second.stream.get());
    found->second.stream->Close();
    files_.erase(found);
  }

  auto file = std::make_unique<LogTimeFile>();
  const std::string path = folder_.folder() + LogFileName(prefix, rotation, now);
  if (!file->OpenPrivate(path, "a+", nullptr)) return nullptr;
  file->DisableBuffering();
  std::unique_ptr<StreamInterface> stream = std::move(file);
  if (async_) {
    DUV_CHECK(thread_);
    stream = std::make_unique<AsyncWriteStream>(std::move(stream), thread_.get());
  }

  StreamInterface* raw = stream.get();
  DateTime opened = now;
  if (opened.TimeOfDay() >= DateTime::kTicksPerDay) opened.SetTimeOfDay(0);
  files_[key] = OpenFile{opened, std::move(stream), seconds, seconds + rest_of_hour};
  StreamList().Add(raw, kFileMinSeverity);
  return raw;
}

void LogFileManager::DeleteOldFiles(uint32_t age_seconds) {
  LogFileManager* manager = Access(kGet);
  if (manager == nullptr) return;
  const FilePath folder = manager->folder_;
  const time_t now = Now();

  // Listed directly rather than through DirectoryIterator: an entry whose status
  // cannot be read is reported and passed over, it does not end the listing.
  DIR* dir = ::opendir(folder.pathname().c_str());
  if (dir == nullptr) {
    DUV_FLOG(LS_ERROR) << "Failed to open dir : " << folder.pathname();
    Access(kRelease);
    return;
  }
  int64_t total = 0, deleted_size = 0;
  int deleted = 0;
  while (dirent* entry = ::readdir(dir)) {
    const std::string path = folder.folder() + entry->d_name;
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
      const int err = errno;
      DUV_FLOG(LS_ERROR) << "Failed to get stat of [" << entry->d_name << "]"
                         << ", err = " << err;
      continue;
    }
    if (S_ISDIR(st.st_mode)) continue;
    if (now - st.st_mtime > static_cast<time_t>(age_seconds) && ::unlink(path.c_str()) == 0) {
      deleted_size += st.st_size;
      ++deleted;
    }
    total += st.st_size;
  }
  ::closedir(dir);
  DUV_FLOG(LS_DEBUG) << deleted << " files was deleted. Total size = " << total
                     << ", Delete size = " << deleted_size;
  Access(kRelease);
}

}  // namespace duv
