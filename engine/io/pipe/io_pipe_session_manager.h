#pragma once

// Sessions that connect two engine sessions of one process without a socket: a
// listener is found by its local address, and every send becomes a message handed
// to the other side on the manager's own thread.

#include <memory>

#include "engine/base/duv_messagequeue.h"
#include "engine/base/duv_thread.h"
#include "engine/io/io_session_manager.h"
#include "engine/io/io_virtual_session.h"

namespace duv {

constexpr uint32_t kIoST_Pipe = 5;

// One end of a pipe. The manager's lock guards the peer id with the rest of the state.
class IoEPipeSession : public IoEVirtualSockSession {
 public:
  static constexpr int kKind = 5;

  using IoEVirtualSockSession::IoEVirtualSockSession;

  void* QueryKind(int kind) override;
  // Tells the other end that this one is gone, once.
  int CloseSocket(int flag) override;
  // Nothing buffers below a pipe: the sizes are taken and ignored.
  bool DoSetSendBufferSize(int) override { return true; }
  bool DoSetRecvBufferSize(int) override { return true; }

  int32_t peerId() const { return peerId_; }
  void set_peerId(int32_t id) { peerId_ = id; }

 private:
  int32_t peerId_ = -1;
};

// What one pipe message carries to the manager's thread.
struct MyMessageData : public MessageData {
  enum Kind : int32_t { kConnect = 100, kStream = 101, kDatagram = 102, kClose = 103 };

  int32_t kind = 0;
  // The connecting session (connect), the receiving one (stream data, close).
  uint32_t idSession = IO_INVALID_VALUE;
  // The sending end (stream data, close): a slot taken again by a new session with the
  // same id must not receive what was meant for the old one.
  uint32_t idSender = IO_INVALID_VALUE;
  SocketAddress source;       // the sender's local address (datagram)
  SocketAddress destination;  // where to connect or deliver
  OutBufferRef buffer;        // shared with the sender, released after delivery
};

// Manager type 4. Starts on the first session while the engine runs: a table of 256
// and the message thread "IoPipeSessionManager", on which every callback runs in
// posting order. Callers post under lock_, which guards the table and the sessions;
// callbacks run outside it with a reference held.
class IoEPipeSessionManager : public IoESessionManager, public MessageHandler {
 public:
  static constexpr int kManagerType = 4;
  static constexpr int kTableSize = 256;
  static constexpr uint32_t kMessageId = 100;

  explicit IoEPipeSessionManager(IoESharedServices* shared);
  ~IoEPipeSessionManager() override;

  void Stop() override;
  IoSession* CreateIoSession(IoESessionManager* creating, unsigned sessionType,
                             const char* localIp, const unsigned short* ports, int portCount,
                             int handler, IoSessionSink* sink, uint64_t settings) override;
  // Posts a close to the other end `peerId`.
  int CloseSocket(IoSession* session, int peerId, int flag) override;
  // In-process: a change of network does not concern pipes.
  void CheckSessions(int) override {}
  bool ConnectByName(uint32_t idSession, const char* host, unsigned short port,
                     unsigned timeoutMs) override;
  bool SafeListen(uint32_t idSession, int backlog) override;
  bool SafeConnect(uint32_t idSession, const SocketAddress* address, unsigned timeoutMs) override;
  bool SafeSend(uint32_t idSession, OutBuffer* buffer) override;
  bool SafeSendStream(uint32_t, OutBuffer*) override { return false; }
  bool SafeSendTo(uint32_t idSession, const sockaddr_storage* destination,
                  OutBuffer* buffer) override;
  // Delivery needs no receive request.
  bool SafePostReceive(uint32_t idSession, int count) override;
  bool SafeGetUnSendNum(uint32_t idSession, int* out) override;

  void OnMessage(Message* msg) override;

 private:
  bool EnsureStartedLocked();
  // Under lock_: the pipe session with this id, or null.
  IoEPipeSession* LookupPipeLocked(uint32_t idSession);
  bool StartConnect(uint32_t idSession, const SocketAddress& destination);
  void Post(std::unique_ptr<MyMessageData> data);
  void OnConnectMessage(const MyMessageData& m);
  void OnStreamMessage(const MyMessageData& m);
  void OnDatagramMessage(const MyMessageData& m);
  void OnCloseMessage(const MyMessageData& m);

  Thread thread_;
};

}  // namespace duv
