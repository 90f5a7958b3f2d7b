#pragma once

// The engine's facets over its auxiliary managers: traffic counting, traffic
// recording to files, and broadcasting one buffer to many sessions. Each is
// reached with GetInterface(engine), which takes an engine reference that the
// facet's Release gives back.

#include "engine/io/io_monitor_manager.h"
#include "engine/io/io_out_buffer.h"
#include "engine/io/io_session.h"

namespace duv {

class IoEngine;
class IoESharedData;

class IoEMonitor {
 public:
  static IoEMonitor* GetInterface(IoEngine* engine);
  virtual int Release() = 0;
  // False while the engine is not started or the session is not in its
  // manager's table.
  virtual bool StartMonitor(IoSession* session) = 0;
  virtual bool StopMonitor(IoSession* session) = 0;
  virtual bool QueryTotals(IoETrafficFigures* out) = 0;
  virtual bool QuerySession(IoSession* session, IoETrafficFigures* out) = 0;

 protected:
  virtual ~IoEMonitor() = default;
};

class IoEFile {
 public:
  static IoEFile* GetInterface(IoEngine* engine);
  virtual int Release() = 0;
  // The file is the prefix followed by the local date and time.
  virtual bool StartSendRecord(IoSession* session, const char* pathPrefix) = 0;
  virtual bool StartRecvRecord(IoSession* session, const char* pathPrefix) = 0;
  virtual bool StopSendRecord(IoSession* session) = 0;
  virtual bool StopRecvRecord(IoSession* session) = 0;

 protected:
  virtual ~IoEFile() = default;
};

class IoEBroadcast {
 public:
  static IoEBroadcast* GetInterface(IoEngine* engine);
  virtual int Release() = 0;
  // 0 once queued; -1 for no sessions or a stopped engine.
  virtual int Broadcast(IoSession* const* sessions, int count, OutBuffer* buffer) = 0;
  virtual int Broadcast(IoSession* const* sessions, int count, const void* data, int length) = 0;

 protected:
  virtual ~IoEBroadcast() = default;
};

// The facet objects inside the engine composite; each holds only the shared data.
class IoEMonitorImpl : public IoEMonitor {
 public:
  explicit IoEMonitorImpl(IoESharedData* shared) : shared_(shared) {}
  bool StartMonitor(IoSession* session) override;
  bool StopMonitor(IoSession* session) override;
  bool QueryTotals(IoETrafficFigures* out) override;
  bool QuerySession(IoSession* session, IoETrafficFigures* out) override;

 protected:
  ~IoEMonitorImpl() override = default;

 private:
  IoESharedData* shared_;
};

class IoEFileImpl : public IoEFile {
 public:
  explicit IoEFileImpl(IoESharedData* shared) : shared_(shared) {}
  bool StartSendRecord(IoSession* session, const char* pathPrefix) override;
  bool StartRecvRecord(IoSession* session, const char* pathPrefix) override;
  bool StopSendRecord(IoSession* session) override;
  bool StopRecvRecord(IoSession* session) override;

 protected:
  ~IoEFileImpl() override = default;

 private:
  IoESharedData* shared_;
};

class IoEBroadcastImpl : public IoEBroadcast {
 public:
  explicit IoEBroadcastImpl(IoESharedData* shared) : shared_(shared) {}
  int Broadcast(IoSession* const* sessions, int count, OutBuffer* buffer) override;
  int Broadcast(IoSession* const* sessions, int count, const void* data, int length) override;

 protected:
  ~IoEBroadcastImpl() override = default;

 private:
  IoESharedData* shared_;
};

}  // namespace duv
