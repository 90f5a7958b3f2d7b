#pragma once

// The alternative transports' managers, one folder each; the shared data's manager array
// names them by type before their headers are included.

#include "engine/io/io_session_manager.h"

namespace duv {

// Manager type 2 lives with the emulated sockets (engine/io/faketcp).
class IoEFakeTcpSessionManager;

// Manager type 3 lives with the proxy sessions (engine/io/proxy).
class IoEProxySessionManager;

// Manager type 4 lives with the pipe sessions (engine/io/pipe).
class IoEPipeSessionManager;

// Manager type 5 lives with the peer-to-peer paths (engine/io/p2p).
class IoEP2PSessionManager;

}  // namespace duv
