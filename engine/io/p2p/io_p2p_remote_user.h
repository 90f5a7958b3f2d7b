#pragma once

// The peer-to-peer manager's remote users: one record per peer name, and the registry
// that names them, numbers them and decides when connecting can start. The registry
// owns its records; the P2P session manager's lock guards it.
// Peers are known by name alone: nothing authenticates the peer behind a name.

#include <sys/socket.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/duv_socketaddress.h"
#include "engine/io/io_session.h"
#include "engine/io/p2p/io_p2p_packet.h"

namespace duv {

// A relay server as the engine user gives it.
struct P2PRelayServer {
  enum : uint8_t { kRelaysUdp = 1, kRelaysTcp = 2 };
  uint8_t flags = 0;
  sockaddr_storage address{};
  char first[256] = {};
  char second[256] = {};
};

// The process-wide choice of the emulated-socket transport of P2P sessions on UDP paths:
// 2 pseudo-TCP, anything else RUDP. 1 at start.
int GetP2PDatagramTransport();
void SetP2PDatagramTransport(int transport);

struct IoEP2PRemoteUser {
  static constexpr int32_t kDefaultConnectTicks = 750;  // 75 s in 100 ms ticks

  uint32_t state = kIoSS_CLOSED;
  int32_t id = -1;
  IoSession* lastSession = nullptr;
  SocketAddress address;
  int32_t relayId = -1;
  uintptr_t userValue = ~static_cast<uintptr_t>(0);
  int32_t connectTicks = kDefaultConnectTicks;
  std::string name;
  bool directUdp = false;
  bool localInfoDelivered = false;
  bool remoteInfoSet = false;
  // Countdowns in 100 ms ticks, 0 = off.
  int32_t relayUdpRetry = 0;
  int32_t directUdpRetry = 0;
  int32_t keepAlive = 0;
  int32_t deadPeer = 0;
  int32_t connectTimeout = 0;
  std::vector<SocketAddress> localUdp;
  std::vector<SocketAddress> localTcp;
  std::vector<SocketAddress> publicUdp;
  // Probe sources added to publicUdp while connecting (the upper side learns a few).
  size_t learnedSources = 0;
  std::vector<P2PRelayServer> relays;
};

class IoEP2PUserRegistry {
 public:
  // What an information exchange step asks of the manager.
  enum class Step { kRefused, kDone, kStartConnect };

  // A new user in state 0 with the next id (ids are never reused); its connect time-out
  // is 750 ticks for 0 ms, else the milliseconds rounded up to 100 ms ticks. False for
  // an empty name or one already registered.
  bool NewRemoteUser(const std::string& name, uint32_t connectTimeoutMs);
  // Drops the user; the caller closes its TCP carrier first. Null when unknown.
  std::unique_ptr<IoEP2PRemoteUser> RemoveRemoteUser(const std::string& name);
  IoEP2PRemoteUser* Find(const std::string& name);
  IoEP2PRemoteUser* FindById(int32_t id);
  bool IsRemoteUserConnected(const std::string& name);
  // The peer has our information: connecting starts once both sides' are known.
  Step OnLocalNetInfoReceived(const std::string& name);
  // The peer's information: its three lists are appended to the user's.
  Step SetRemoteNetInfo(const std::string& name, const P2PNetInfo& info);
  bool SetRemoteRelayServers(const std::string& name, const P2PRelayServer* servers, int count);
  bool SetRemoteUserData(const std::string& name, uintptr_t value);
  bool GetRemoteUserData(const std::string& name, uintptr_t* value);

  const std::map<std::string, std::unique_ptr<IoEP2PRemoteUser>>& users() const {
    return byName_;
  }

 private:
  std::map<std::string, std::unique_ptr<IoEP2PRemoteUser>> byName_;
  std::map<int32_t, IoEP2PRemoteUser*> byId_;
  int32_t lastId_ = -1;
};

}  // namespace duv
