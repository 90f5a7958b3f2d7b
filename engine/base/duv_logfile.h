// Rotating log files: the process-wide manager that the file form of LogMessage
// attaches to, the list of registered log streams, the writer thread and the optional
// UDP copy of every line.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "engine/base/duv_criticalsection.h"
#include "engine/base/duv_fileutils.h"
#include "engine/base/duv_filestream.h"
#include "engine/base/duv_thread.h"
#include "engine/base/duv_time.h"

namespace duv {

// A log file: every write is also sent as one datagram to the UDP sink, when one is set.
class LogTimeFile : public FileStream {
 public:
  StreamResult Write(const void* data, size_t data_len, size_t* written, int* error) override;
};

// The name of a log file opened at `now` (local time): the prefix ("log_" when empty)
// and the stamp of the rotation kind. Empty for an unknown kind.
std::string LogFileName(const std::string& prefix, int rotation, const DateTime& now);

// Owns the open log files. Used from any thread: `lock_` guards the open files and is
// taken before the stream-list lock.
class LogFileManager {
 public:
  // Creates the process-wide manager once: returns 1 when it did, 0 when a manager
  // was already configured (nothing changes then). `base_folder` may be null or empty
  // (the application data folder); its folder part gets a "log" folder. A non-empty
  // dotted IPv4 `sink_host` with a non-zero port also sends every file write there.
  static int Configure(bool async, const char* base_folder, const char* sink_host,
                       uint16_t sink_port);
  // One release of the manager; the last one closes every file.
  static void Release();
  // Deletes the files of the log folder last modified more than `age_seconds` ago.
  static void DeleteOldFiles(uint32_t age_seconds);

  // The wall clock used for file periods and file ages; tests replace it.
  static void SetClock(std::function<time_t()> clock);
  // The log folder of the configured manager ("" when none).
  static std::string LogFolder();
  // The writer thread "LogTime Thread" of an asynchronous manager, else nullptr. Valid
  // until the manager's last release.
  static Thread* WriterThread();

  ~LogFileManager();
  LogFileManager(const LogFileManager&) = delete;
  LogFileManager& operator=(const LogFileManager&) = delete;

  // Attaching a file-form line: the stream of (prefix, rotation), opened or rolled.
  StreamInterface* Attach(const std::string& prefix, int rotation);

  enum AccessMode { kRelease = 0, kCreate = 1, kGet = 2 };
  // The holder of the process-wide manager (see AccessMode); kGet and kCreate results
  // must be paired with a kRelease.
  static LogFileManager* Access(AccessMode mode, bool async = false,
                                const std::string& base_folder = std::string());

 private:
  LogFileManager(bool async, const std::string& base_folder);
  void CloseAll();

  struct OpenFile {
    DateTime opened;
    std::unique_ptr<StreamInterface> stream;
    // The file was found current at `checked_at` and stays so until the local hour
    // ends at `current_until` (wall-clock seconds).
    time_t checked_at = 0;
    time_t current_until = 0;
  };

  const bool async_;
  std::unique_ptr<Thread> thread_;
  FilePath folder_;
  CriticalSection lock_;
  std::map<std::pair<std::string, int>, OpenFile> files_;
};

}  // namespace duv
