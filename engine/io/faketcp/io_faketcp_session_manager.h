#pragma once

#include "engine/base/duv_thread.h"
#include "engine/io/faketcp/io_faketcp_session.h"
#include "engine/io/faketcp/io_faketcp_socket.h"
#include "engine/io/io_session_manager.h"

namespace duv {

// Manager type 2: engine sessions over RUDP, SG-RUDP and pseudo-TCP sockets. Starts
// on the first session; one completion worker "RudpManager_TT_IO_WORK" turns the
// emulated port's completions into session callbacks. lock_ guards the table and the
// sessions; callbacks run outside it with a reference held.
class IoEFakeTcpSessionManager : public IoESessionManager, public RunnableEx {
 public:
  static constexpr int kWorkerTag = 100;
  static constexpr int kTableSize = 1024;
  static constexpr int kRequestSize = 512;
  static constexpr int kReceiveSize = 4096;
  static constexpr int kAddressBlock = 128;
  // Receive modes of SafePostReceiveMode.
  enum : int { kReceiveStream = 0, kReceiveStream1 = 1, kReceiveDatagram = 2 };
  // Operation codes of the manager's requests.
  enum : int {
    kOpConnect = 0,
    kOpAccept = 1,
    kOpReceive = 2,
    kOpSend = 3,
    kOpReceiveFrom = 4,
    kOpDeliverBuffered = 5,
  };

  explicit IoEFakeTcpSessionManager(IoESharedServices* shared);
  ~IoEFakeTcpSessionManager() override;

  void Stop() override;
  IoSession* CreateIoSession(IoESessionManager* creating, unsigned sessionType,
                             const char* localIp, const unsigned short* ports, int portCount,
                             int handler, IoSessionSink* sink, uint64_t settings) override;
  int CloseSocket(IoSession*, int, int) override { return 0; }
  void CheckSessions(int networkStatus) override;
  bool SafeListen(uint32_t idSession, int accepts) override;
  bool SafeConnect(uint32_t idSession, const SocketAddress* address, unsigned timeoutMs) override;
  bool SafeSend(uint32_t idSession, OutBuffer* buffer) override;
  bool SafeSendStream(uint32_t idSession, OutBuffer* buffer) override;
  bool SafeSendTo(uint32_t, const sockaddr_storage*, OutBuffer*) override { return false; }
  // A stream receive of `count` bytes.
  bool SafePostReceive(uint32_t idSession, int count) override;
  bool SafePostReceiveMode(uint32_t idSession, int count, int mode);
  bool SafeGetUnSendNum(uint32_t idSession, int* out) override;

  // The completion worker.
  void Run(ThreadRecord* record) override;

  bool started() const { return IsRunning(); }

 protected:
  // Managers built on this one (the peer-to-peer sessions) set their own type and
  // session subtypes, and shape sessions at connect and accept completions.
  virtual bool OwnSubtype(uint32_t type) const;
  // Whether a send waits its turn behind the session's others.
  virtual bool QueuedSend(IoEFakeTcpSession* session, OutBuffer* buffer);
  bool EnsureStarted();
  IoEFakeTcpSession* LookupFakeLocked(uint32_t idSession);
  bool PostAccept(int listenSocket, OutBuffer* request);
  bool IssueReceive(IoEFakeTcpSession* session, OutBuffer* request);
  // The send of SafeSend and SafeSendStream: queued buffers through the overlapped
  // send, others through `immediate`.
  bool SendOn(uint32_t idSession, OutBuffer* buffer, int (*immediate)(int, OutBuffer*));
  void ReportError(int code, uint32_t idSession);
  // Completion handlers; true when the request buffer was handed on.
  bool OnFailed(int operation, uint32_t bytes, uint32_t key, _PER_IO_CONTEXT* ctx);
  virtual void OnConnected(uint32_t bytes, _PER_IO_CONTEXT* ctx);
  virtual bool OnAccepted(uint32_t key, _PER_IO_CONTEXT* ctx);
  void OnDatagram(uint32_t bytes, _PER_IO_CONTEXT* ctx);
  bool OnReceived(int operation, uint32_t bytes, _PER_IO_CONTEXT* ctx);
  void OnSent(_PER_IO_CONTEXT* ctx);
  IoECompletionPort* port() const { return port_; }

 private:
  bool ExecConnectEx(int socket, const SocketAddress& peer, OutBuffer* request);

  ThreadGroup workers_;
  IoECompletionPort* port_ = nullptr;  // set at start, cleared after the worker joined
};

// A request of the manager's completions: `size` zeroed bytes for the session.
OutBuffer* NewFakeTcpRequest(int size, uint32_t idSession, int operation);

}  // namespace duv
