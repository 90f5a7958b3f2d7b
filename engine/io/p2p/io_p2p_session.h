#pragma once

// A peer-to-peer session: a stream to one remote user over the path the P2P manager
// found, on an emulated socket bound to that path's carrier. It has no socket until
// it connects or listens on a user. Its manager's lock guards every field.

#include <cstdint>

#include "engine/base/duv_socketaddress.h"
#include "engine/io/faketcp/io_faketcp_session.h"

namespace duv {

constexpr int kIoKindP2P = 6;

class IoEP2PSession : public IoEFakeTcpSession {
 public:
  // States beyond the common ones: listening on one remote user's path.
  static constexpr uint32_t kListeningOnUser = 4;
  static constexpr uint16_t kNoPort = 0xFFFF;

  IoEP2PSession(IoESessionManager* manager, uint32_t id, IoSessionSink* sink, uint8_t framing)
      : IoEFakeTcpSession(manager, id, sink, framing, -1) {}

  void* QueryKind(int kind) override {
    if (kind == kIoKindP2P) return this;
    return IoEFakeTcpSession::QueryKind(kind);
  }
  bool DoGetLocalName(char* ipText, int textLength, unsigned short* port) override;
  bool DoGetPeerName(char* ipText, int textLength, unsigned short* port) override;
  // The path decides the sizes; a session has none of its own.
  bool DoSetSendBufferSize(int) override { return false; }
  bool DoSetRecvBufferSize(int) override { return false; }

  uint16_t p2pPort = kNoPort;
  int32_t remoteUser = -1;  // the user's id; -1 for none
  SocketAddress local;
  SocketAddress peer;
};

}  // namespace duv
