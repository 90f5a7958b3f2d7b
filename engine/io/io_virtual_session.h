#pragma once

#include "engine/base/duv_socketaddress.h"
#include "engine/io/io_session_impl.h"

namespace duv {

// Base of the sessions that own no kernel socket of their own (pipe, proxy and
// peer-to-peer sessions): the name queries answer from two stored addresses.
// The owning manager's lock guards both addresses, as it guards the session's state.
class IoEVirtualSockSession : public IoESessionImpl {
 public:
  static constexpr int kKind = 3;

  using IoESessionImpl::IoESessionImpl;

  void* QueryKind(int kind) override;
  // The address text (empty when unset) and port, copied with CopyIoText: always
  // terminated; false reports a text cut to fit.
  bool DoGetLocalName(char* ipText, int textLength, unsigned short* port) override;
  bool DoGetPeerName(char* ipText, int textLength, unsigned short* port) override;

  void SetLocalAddress(const SocketAddress& address) { local_ = address; }
  const SocketAddress& GetLocalAddress() const { return local_; }
  void SetPeerAddress(const SocketAddress& address) { peer_ = address; }
  const SocketAddress& GetPeerAddress() const { return peer_; }

 private:
  static bool CopyName(const SocketAddress& address, char* ipText, int textLength,
                       unsigned short* port);

  SocketAddress local_;
  SocketAddress peer_;
};

}  // namespace duv
