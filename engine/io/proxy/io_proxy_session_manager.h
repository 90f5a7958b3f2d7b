#pragma once

// Sessions through a SOCKS5 proxy. With a proxy configured, the event-model facets
// create their TCP and UDP sessions here: the manager asks the real creator for the
// kernel sessions it needs, runs the handshake on them and then forwards both ways,
// so that the user sees an ordinary session, connected or datagram-capable.

#include <memory>

#include "engine/io/io_session_manager.h"
#include "engine/io/io_virtual_session.h"
#include "engine/io/proxy/io_proxy_socks5.h"

namespace duv {

// A session through the proxy. Its manager's lock guards the handshake and the two
// real sessions. The peer address is the destination given to the connect.
class IoEProxySession : public IoEVirtualSockSession {
 public:
  static constexpr int kKind = 7;

  // `data` carries the user's bytes; `control` is the TCP session to the proxy server
  // of a UDP session (null for TCP, whose data session is also the control one). The
  // session takes over the creator's reference of each.
  IoEProxySession(IoESessionManager* manager, uint32_t id, IoSessionSink* sink, uint8_t framing,
                  IoESharedServices* shared, std::unique_ptr<IoESocks5Proxy> proxy,
                  IoSession* data, IoSession* control);
  ~IoEProxySession() override;

  void* QueryKind(int kind) override;
  // Closes the control session, then the data session, engine-wide, and forgets them.
  int CloseSocket(int flag) override;
  bool DoSetSendBufferSize(int bytes) override;
  bool DoSetRecvBufferSize(int bytes) override;

  IoESocks5Proxy* proxy() { return proxy_.get(); }
  IoSession* data() const { return data_; }
  IoSession* control() const { return control_; }
  // The session that speaks with the proxy server.
  IoSession* handshakeSession() const { return control_ ? control_ : data_; }
  bool handshakeStarted = false;

 private:
  IoESharedServices* shared_;
  std::unique_ptr<IoESocks5Proxy> proxy_;
  IoSession* data_;
  IoSession* control_;
};

// Manager type 3. Used from users' threads and from the threads of the real sessions'
// manager, which report through this manager's own callback set; lock_ guards the
// table, the sessions' states and their handshakes. Callbacks to users run outside it
// with a reference held.
class IoEProxySessionManager : public IoESessionManager {
 public:
  static constexpr int kManagerType = 3;
  static constexpr int kTableSize = 1024;
  static constexpr unsigned kRelayConnectMs = 20000;

  explicit IoEProxySessionManager(IoESharedServices* shared);
  ~IoEProxySessionManager() override;

  void Stop() override;
  IoSession* CreateIoSession(IoESessionManager* creating, unsigned sessionType,
                             const char* localIp, const unsigned short* ports, int portCount,
                             int handler, IoSessionSink* sink, uint64_t settings) override;
  int CloseSocket(IoSession*, int, int) override { return 0; }
  bool SafeListen(uint32_t, int) override { return false; }
  bool SafeConnect(uint32_t idSession, const SocketAddress* address, unsigned timeoutMs) override;
  bool SafeSend(uint32_t idSession, OutBuffer* buffer) override;
  bool SafeSendStream(uint32_t, OutBuffer*) override { return false; }
  // At most 2038 bytes to an IPv4 destination (the session's peer without one).
  bool SafeSendTo(uint32_t idSession, const sockaddr_storage* destination,
                  OutBuffer* buffer) override;
  bool SafePostReceive(uint32_t idSession, int count) override;
  bool SafeGetUnSendNum(uint32_t idSession, int* out) override;

 private:
  // The callbacks of the real sessions, routed back by their tag.
  class RealSink : public IoSessionSink {
   public:
    explicit RealSink(IoEProxySessionManager* owner) : owner_(owner) {}
    void Accept(int, IoSession*, const sockaddr_storage*, const sockaddr_storage*) override {}
    void P2PAccept(int, IoSession*, const char*, unsigned short) override {}
    void Connect(int error, IoSession* session) override { owner_->OnRealConnect(session, error); }
    void Receive(int error, IoSession* session, unsigned char first, unsigned char second,
                 unsigned short command, unsigned char* data, int& length,
                 IOSESSIONCHANNEL channel) override {
      owner_->OnRealReceive(session, error, first, second, command, data, length, channel);
    }
    void ReceiveFrom(int, IoSession* session, unsigned char* data, int length,
                     const sockaddr_storage*) override {
      owner_->OnRealDatagram(session, data, length);
    }
    void Send(int error, IoSession* session, int count) override {
      owner_->OnRealSend(session, error, count);
    }
    void Error(int error, IoSession* session) override { owner_->OnRealError(session, error); }
    void UnrecvTimer(int, IoSession*) override {}
    void UnsendTimer(int, IoSession*) override {}
    void Timer(IoSession*, unsigned, uint64_t) override {}

   private:
    IoEProxySessionManager* owner_;
  };

  // Under lock_: the proxy session a real session is tagged with, or null.
  IoEProxySession* OwnerLocked(IoSession* real);
  IoEProxySession* LookupProxyLocked(uint32_t idSession);
  IoEProxySessionView ViewLocked(IoEProxySession* s);
  // Under lock_: builds the request of the current state and sends it on `real`, then
  // asks for the reply. False when any step fails.
  bool SendRequestLocked(IoEProxySession* s, IoSession* real);
  // Under lock_: closes the real sessions and marks the session closed; the caller
  // reports `code` outside the lock through the returned session (one reference).
  IoEProxySession* FailLocked(IoEProxySession* s);
  // A real session whose proxy session is gone.
  void CloseOrphan(IoSession* real);
  void DestroyReal(IoSession* real);

  void OnRealConnect(IoSession* real, int code);
  void OnRealReceive(IoSession* real, int error, unsigned char first, unsigned char second,
                     unsigned short command, unsigned char* data, int& length,
                     IOSESSIONCHANNEL channel);
  void OnRealDatagram(IoSession* real, unsigned char* data, int length);
  void OnRealSend(IoSession* real, int error, int count);
  void OnRealError(IoSession* real, int code);

  RealSink realSink_{this};
};

}  // namespace duv
