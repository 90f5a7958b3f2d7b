/*
 * Answers name queries from the two stored addresses instead of asking the kernel.
 */
#include "engine/io/io_virtual_session.h"

namespace duv {

void* IoEVirtualSockSession::QueryKind(int kind) {
  // The result is an untyped pointer, so the caller must cast it back to exactly
  // IoEVirtualSockSession.
  if (kind == kKind) return this;
  return IoESessionImpl::QueryKind(kind);
}

bool IoEVirtualSockSession::CopyName(const SocketAddress& address, char* ipText, int textLength,
                                     unsigned short* port) {
  // The port is optional and is written even when the text is cut.
  if (port) *port = address.port();
  return CopyIoText(address.ipaddr().ToString().c_str(), ipText, textLength);
}

bool IoEVirtualSockSession::DoGetLocalName(char* ipText, int textLength, unsigned short* port) {
  return CopyName(local_, ipText, textLength, port);
}

bool IoEVirtualSockSession::DoGetPeerName(char* ipText, int textLength, unsigned short* port) {
  return CopyName(peer_, ipText, textLength, port);
}

}  // namespace duv
