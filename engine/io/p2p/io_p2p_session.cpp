/*
 * Answers a P2P session's local and peer names from the two addresses the manager stores on it,
 * since the real socket belongs to the path's carrier and not to the session.
 */
#include "engine/io/p2p/io_p2p_session.h"

namespace duv {

namespace {
bool NameOf(const SocketAddress& address, char* ipText, int textLength, unsigned short* port) {
  if (port) *port = address.port();
  return CopyIoText(address.ipaddr().ToString().c_str(), ipText, textLength);
}
}  // namespace

bool IoEP2PSession::DoGetLocalName(char* ipText, int textLength, unsigned short* port) {
  return NameOf(local, ipText, textLength, port);
}

bool IoEP2PSession::DoGetPeerName(char* ipText, int textLength, unsigned short* port) {
  return NameOf(peer, ipText, textLength, port);
}

}  // namespace duv
