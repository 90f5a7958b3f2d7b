#pragma once

// The alternative transports' managers, as little as the engine needs of them:
// they exist in the shared data's manager array, stop cleanly, claim their own
// timers and take part in the network check. Sessions on them are not offered yet.

#include "engine/io/io_session_manager.h"

namespace duv {

class IoEMinimalSessionManager : public IoESessionManager {
 public:
  IoEMinimalSessionManager(IoESharedServices* shared, int type);
  ~IoEMinimalSessionManager() override;

  void Stop() override;
  IoSession* CreateIoSession(IoESessionManager*, unsigned, const char*, const unsigned short*, int,
                             int, IoSessionSink*, uint64_t) override {
    return nullptr;
  }
  int CloseSocket(IoSession* session, int socket, int flag) override;
  bool SafeListen(uint32_t, int) override { return false; }
  bool SafeConnect(uint32_t, const SocketAddress*, unsigned) override { return false; }
  bool SafeSend(uint32_t, OutBuffer*) override { return false; }
  bool SafeSendStream(uint32_t, OutBuffer*) override { return false; }
  bool SafeSendTo(uint32_t, const sockaddr_storage*, OutBuffer*) override { return false; }
  bool SafePostReceive(uint32_t, int) override { return false; }
  bool SafeGetUnSendNum(uint32_t, int* out) override {
    if (out) *out = 0;
    return false;
  }
};

// Manager type 2 lives with the emulated sockets (engine/io/faketcp).
class IoEFakeTcpSessionManager;

// Manager type 3 lives with the proxy sessions (engine/io/proxy).
class IoEProxySessionManager;

// Manager type 4 lives with the pipe sessions (engine/io/pipe).
class IoEPipeSessionManager;

// Manager type 5 lives with the peer-to-peer paths (engine/io/p2p).
class IoEP2PSessionManager;

}  // namespace duv
