#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include "engine/io/io_session_manager.h"

namespace duv {

// The socket work of TCP and UDP sessions on non-blocking sockets. How sockets
// are watched is the subclass's: it implements the watching operations (called
// with lock_ held) and calls OnReadEvent / OnWriteEvent from its socket thread.
class IoEEventDrivenSessionManager : public IoESessionManager {
 public:
  using IoESessionManager::IoESessionManager;

  // Packed settings: low byte the framing flag; option bit 2 of the high word asks
  // for SO_REUSEPORT on UDP sockets.
  static constexpr uint64_t kOptionReusePort = 2;
  static constexpr int kReceiveChunk = 4096;

  IoSession* CreateIoSession(IoESessionManager* creating, unsigned sessionType,
                             const char* localIp, const unsigned short* ports, int portCount,
                             int handler, IoSessionSink* sink, uint64_t settings) override;
  bool SafeListen(uint32_t idSession, int backlog) override;
  bool SafeConnect(uint32_t idSession, const SocketAddress* address,
                   unsigned timeoutMs) override;
  bool SafeSend(uint32_t idSession, OutBuffer* buffer) override;
  bool SafeSendStream(uint32_t idSession, OutBuffer* buffer) override;
  bool SafeSendTo(uint32_t idSession, const sockaddr_storage* destination,
                  OutBuffer* buffer) override;
  bool SafePostReceive(uint32_t idSession, int count) override;
  bool SafeGetUnSendNum(uint32_t idSession, int* out) override;

  void OnReadEvent(int socket, uint32_t idSession);
  void OnWriteEvent(int socket, uint32_t idSession);

 protected:
  virtual bool InternalStart() = 0;
  virtual void RegisterSession(IoEAsyncSocketSession* session) = 0;
  virtual void EnableConnectEvents(IoEAsyncSocketSession* session, int family) = 0;
  virtual void EnableRead(IoEAsyncSocketSession* session, int family) = 0;
  virtual void EnableWrite(IoEAsyncSocketSession* session, int family) = 0;
  virtual void DisableConnectEvents(IoEAsyncSocketSession* session, int family) = 0;
  virtual void DisableRead(IoEAsyncSocketSession* session, int family) = 0;
  virtual void DisableWrite(IoEAsyncSocketSession* session, int family) = 0;
  virtual void ScheduleDelivery(IoEAsyncSocketSession* session) = 0;
  // Takes the next datagram of a session's socket for one read event, under lock_ on
  // the socket thread. Returns its full length (longer than `size` when it did not
  // fit) and sets `*bytes` to where it is, valid until the next call; -1 with `*error`
  // on failure. This one reads it with one recvfrom into `buf`.
  virtual ssize_t TakeDatagram(int socket, uint32_t idSession, unsigned char* buf, size_t size,
                               sockaddr_storage* from, unsigned char** bytes, int* error);

 private:
  void OnAccept(IoETcpSession* listener, int socket);
  void OnStreamRead(IoETcpSession* session, int socket, uint32_t idSession);
  void OnDatagramRead(IoEUdpSession* session, int socket);
};

// Would block: EAGAIN, EWOULDBLOCK or EINPROGRESS.
bool IoWouldBlock(int error);
// Opens a non-blocking socket; -1 on failure with errno kept.
int IoOpenNonBlocking(int family, int type, int protocol);

}  // namespace duv
