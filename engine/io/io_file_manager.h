#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/duv_filestream.h"
#include "engine/base/duv_thread.h"
#include "engine/io/io_base.h"
#include "engine/io/io_contracts.h"

namespace duv {

// Records the bytes sessions send or receive into files, written in batches on
// its own thread, "IoEFileManager Thread", so the network threads never wait for
// the disk. RecordSent / RecordReceived copy the bytes on the caller's thread
// without a lock; lock_ guards the recordings, touched by callers and the thread.
class IoEFileManager : public MessageHandler, public IoEFileRecorder {
 public:
  static constexpr int kFlushPendingBytes = 65535;     // flush once more are pending
  static constexpr int64_t kFlushAgeMs = 59999;        // or once the last flush is older
  static constexpr int kFlushTickMs = 15000;           // how often the age is looked at
  static constexpr int kRolloverBytes = 1038335;       // a new file once more are written
  enum : uint32_t { kMsgData = 1, kMsgFlushTick = 2, kMsgBarrier = 3 };

  explicit IoEFileManager(IoESharedServices* shared);
  ~IoEFileManager() override;

  bool StartRecord(Kind kind, uint32_t idSession, const char* pathPrefix) override;
  void StopRecord(Kind kind, uint32_t idSession) override;
  void RecordSent(uint32_t idSession, const unsigned char* data, int length) override;
  void RecordReceived(uint32_t idSession, const unsigned char* data, int length) override;
  void Stop();

  // The flush tick's work: flushes every recording whose last flush is older
  // than a minute.
  void FlushAged();
  // Waits until the thread has handled everything posted before the call;
  // false on time-out or when the manager is not started.
  bool WaitForQueue(int timeoutMs = 10000);
  // The file a recording writes now, empty when none; diagnostics and tests.
  std::string CurrentPath(Kind kind, uint32_t idSession);
  // Bytes a recording holds that are not written yet, -1 when there is none.
  int PendingBytes(Kind kind, uint32_t idSession);

  void OnMessage(Message* msg) override;

 private:
  struct Recording {
    std::unique_ptr<FileStream> file;
    std::string prefix;
    std::string path;
    int pending = 0;
    int64_t written = 0;
    int64_t lastFlush = 0;
    std::list<std::vector<unsigned char>> buffers;
  };
  using Recordings = std::map<uint32_t, Recording>;

  bool StartManager();
  void Post(uint32_t idSession, Kind kind, const unsigned char* data, int length);
  void Append(uint32_t idSession, Kind kind, std::vector<unsigned char> bytes);
  void Flush(Recording* r);
  void Finish(Recording* r);
  bool OpenFile(Recording* r);
  Recordings& Of(Kind kind) { return kind == kSent ? sent_ : received_; }

  IoESharedServices* shared_;
  std::atomic<bool> started_{false};
  CriticalSection lock_;
  Thread thread_;
  Recordings sent_;
  Recordings received_;
};

}  // namespace duv
