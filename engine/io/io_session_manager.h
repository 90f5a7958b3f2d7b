#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/io/io_array_list.h"
#include "engine/io/io_contracts.h"
#include "engine/io/io_session_impl.h"

namespace duv {

// Base of every session manager: the session table and identifiers, the session
// timers, connects by host name, deferred sends, stream reassembly, the network
// change check and the destruction of sessions.
// Used from users' threads, the timer worker, the three engine workers and the
// manager's socket thread; lock_ guards the table, the timer records and every
// session's state. No sink callback runs under lock_.
class IoESessionManager {
 public:
  explicit IoESessionManager(IoESharedServices* shared);
  virtual ~IoESessionManager();
  IoESessionManager(const IoESessionManager&) = delete;
  IoESessionManager& operator=(const IoESessionManager&) = delete;

  virtual void Stop() = 0;
  virtual IoSession* CreateIoSession(IoESessionManager* creating, unsigned sessionType,
                                     const char* localIp, const unsigned short* ports,
                                     int portCount, int handler, IoSessionSink* sink,
                                     uint64_t settings) = 0;
  virtual int CloseSocket(IoSession* session, int socket, int flag) = 0;
  virtual bool OnTimer(uint64_t timerId, uint64_t userData);
  virtual void CheckSessions(int networkStatus);
  virtual bool ConnectByName(uint32_t idSession, const char* host, unsigned short port,
                             unsigned timeoutMs);
  virtual bool SafeListen(uint32_t idSession, int backlog) = 0;
  virtual bool SafeConnect(uint32_t idSession, const SocketAddress* address,
                           unsigned timeoutMs) = 0;
  virtual bool SafeSend(uint32_t idSession, OutBuffer* buffer) = 0;
  virtual bool SafeSendStream(uint32_t idSession, OutBuffer* buffer) = 0;
  virtual bool SafeSendTo(uint32_t idSession, const sockaddr_storage* destination,
                          OutBuffer* buffer) = 0;
  virtual bool SafePostReceive(uint32_t idSession, int count) = 0;
  virtual bool SafeGetUnSendNum(uint32_t idSession, int* out) = 0;

  int GetMgrType() const { return iosmtype_; }
  bool IsRunning() const { return running_.load(); }
  IoESharedServices* shared() const { return shared_; }

  IoSession* GetSessionById(uint32_t idSession);
  void ReleaseSessionRef(IoSession* session);
  bool DestroySession(IoSession* session);
  uint32_t AllocSessionId(int handler, uint32_t sessionType);

  bool DispatchSend(IoSession* session, OutBuffer* buffer);
  bool DispatchSendStream(uint32_t idSession, OutBuffer* buffer);
  bool DispatchSendTo(uint32_t idSession, const sockaddr_storage* destination,
                      OutBuffer* buffer);
  bool ConnectDeferred(uint32_t idSession, const char* host, unsigned short port,
                       unsigned timeoutMs, unsigned delayMs);
  // Stream reassembly; true when a receive is still posted.
  bool DeliverReceive(uint32_t idSession, bool stampTime, const unsigned char* bytes, int count,
                      IOSESSIONCHANNEL channel);
  void TraceReceive(IoESessionImpl* session, const unsigned char* bytes, int count);
  void TraceSend(IoESessionImpl* session, const unsigned char* bytes, int count);
  void ReportErrorAsync(uint32_t idSession, int error);
  void ReportConnectAsync(uint32_t idSession);

  // Locked session operations behind IoSession.
  bool LockedGetLocalName(uint32_t idSession, char* ipText, int textLength,
                          unsigned short* port);
  bool LockedGetPeerName(uint32_t idSession, char* ipText, int textLength, unsigned short* port);
  bool LockedSetBufferSize(uint32_t idSession, bool send, int bytes);
  bool LockedGetBufferSize(uint32_t idSession, bool send, int* bytes);
  bool SetSessionTimer(uint32_t idSession, unsigned event, unsigned periodMs, uint64_t userData,
                       bool oneShot);
  bool KillSessionTimer(uint32_t idSession, unsigned event);

  bool StartRecordSession(uint32_t idSession, bool sent, const char* path);
  bool StopRecordSession(uint32_t idSession, bool sent);
  bool StartMonitorSession(uint32_t idSession);
  bool StopMonitorSession(uint32_t idSession);

  // Occupied table slots, for tests and diagnostics.
  int SessionCount();

 protected:
  // What a deferred operation carries while its timer waits.
  struct DeferredWork {
    std::string host;
    unsigned short port = 0;
    unsigned timeoutMs = 0;
    OutBufferRef buffer;
    bool hasDestination = false;
    sockaddr_storage destination{};
  };

  // Under lock_: the session with this exact identifier, or null.
  IoESessionImpl* LookupLocked(uint32_t idSession);
  // Under lock_: stores a new session in its slot; the table takes one reference.
  void AddSessionLocked(IoESessionImpl* session);
  void KillSessionTimers(uint32_t idSession);
  void CloseAllSessions();
  void InitTable(int capacity) { table_.Init(capacity); }
  ArrayList<IoESessionImpl*>& table() { return table_; }
  void set_running(bool r) { running_.store(r); }
  // Under lock_: sets a wheel timer and remembers which session it belongs to.
  bool SetTimerLocked(IoESessionImpl* session, unsigned event, unsigned periodMs,
                      uint64_t userData, bool oneShot, std::unique_ptr<DeferredWork> work);
  bool KillTimerLocked(uint32_t idSession, unsigned event);
  int64_t Now() { return shared_->NowMs(); }
  // Runs `fn` with a reference held and lock_ released; then drops the reference.
  // A template, so the per-datagram call wraps nothing on the heap.
  template <class Fn>
  static void CallOutside(IoESessionImpl* session, Fn&& fn) {
    fn();
    session->Release();
  }

  int iosmtype_ = -1;
  CriticalSection lock_;

 private:
  struct TimerRecord {
    uint64_t generation = 0;
    bool oneShot = true;
    std::unique_ptr<DeferredWork> work;
  };

  void ResolveAndConnect(uint32_t idSession, uint64_t generation, const std::string& host,
                         unsigned short port, unsigned timeoutMs);
  void OnConnectDone(uint32_t idSession, uint64_t generation);
  void OnSessionFailed(uint32_t idSession, uint64_t generation, int error);
  bool RunSessionTimer(uint32_t idSession, uint32_t event, uint64_t userData);

  std::atomic<bool> running_{false};
  IoESharedServices* shared_;
  ArrayList<IoESessionImpl*> table_;
  std::map<uint64_t, TimerRecord> timers_;
};

}  // namespace duv
