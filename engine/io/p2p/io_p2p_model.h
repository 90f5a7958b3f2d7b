#pragma once

// The engine's peer-to-peer facet: the engine user registers remote users by name,
// carries the network information between the two sides itself, and opens P2P sessions
// over the path the engine finds. Reached with GetInterface(engine), which takes an
// engine reference that Release gives back. Any thread; the manager locks for itself.
// Peers are known by name alone: the protocol carries no authentication, so a name is
// only as good as the channel the engine user exchanges the network information on.

#include <cstdint>

#include "engine/io/io_session.h"
#include "engine/io/p2p/io_p2p_session_manager.h"

namespace duv {

class IoEngine;
class IoESharedData;

class IoEP2PModel {
 public:
  using Observer = IoEP2PModelObserver;
  static constexpr unsigned short kAnyPort = 0xFFFF;

  static IoEP2PModel* GetInterface(IoEngine* engine);

  virtual int Release() = 0;
  // Every operation answers false (or null) while the engine has no P2P manager or is
  // not running.
  virtual bool Init(Observer* observer, const char* localUser, const char* udpSrvAddr,
                    unsigned short udpSrvPort, const P2PRelayServer* relays, int count) = 0;
  virtual bool GetLocalNetInfo(P2PNetInfo* info) = 0;
  virtual bool NewRemoteUser(const char* remoteName, int connectTimeoutMs) = 0;
  virtual bool RemoveRemoteUser(const char* remoteName) = 0;
  virtual bool IsRemoteUserConnected(const char* remoteName) = 0;
  virtual bool OnLocalNetInfoReceived(const char* remoteName) = 0;
  virtual bool SetRemoteNetInfo(const char* remoteName, const P2PNetInfo* info) = 0;
  virtual bool SetRemoteRelayServers(const char* remoteName, const P2PRelayServer* servers,
                                     int count) = 0;
  virtual bool SetRemoteUserData(const char* remoteName, uintptr_t value) = 0;
  virtual bool GetRemoteUserData(const char* remoteName, uintptr_t* value) = 0;
  // Sessions of subtype 6; port 0xFFFF asks for no particular P2P port.
  virtual IoSession* CreateIoSession(int idHandler) = 0;
  virtual IoSession* CreateIoSession(int idHandler, unsigned char headerRoom) = 0;
  virtual IoSession* CreateIoSession(unsigned short port, int idHandler) = 0;
  virtual IoSession* CreateIoSession(unsigned short port, int idHandler,
                                     unsigned char headerRoom) = 0;
  // A session of the user handlers (owner 63).
  virtual IoSession* CreateIoSession(bool ignored) = 0;
  virtual IoSession* CreateIoSession(unsigned short port) = 0;

 protected:
  virtual ~IoEP2PModel() = default;
};

class IoEP2PModelImpl : public IoEP2PModel {
 public:
  explicit IoEP2PModelImpl(IoESharedData* shared) : shared_(shared) {}

  bool Init(Observer* observer, const char* localUser, const char* udpSrvAddr,
            unsigned short udpSrvPort, const P2PRelayServer* relays, int count) override;
  bool GetLocalNetInfo(P2PNetInfo* info) override;
  bool NewRemoteUser(const char* remoteName, int connectTimeoutMs) override;
  bool RemoveRemoteUser(const char* remoteName) override;
  bool IsRemoteUserConnected(const char* remoteName) override;
  bool OnLocalNetInfoReceived(const char* remoteName) override;
  bool SetRemoteNetInfo(const char* remoteName, const P2PNetInfo* info) override;
  bool SetRemoteRelayServers(const char* remoteName, const P2PRelayServer* servers,
                             int count) override;
  bool SetRemoteUserData(const char* remoteName, uintptr_t value) override;
  bool GetRemoteUserData(const char* remoteName, uintptr_t* value) override;
  IoSession* CreateIoSession(int idHandler) override {
    return CreateIoSession(kAnyPort, idHandler, static_cast<unsigned char>(1));
  }
  IoSession* CreateIoSession(int idHandler, unsigned char headerRoom) override {
    return CreateIoSession(kAnyPort, idHandler, headerRoom);
  }
  IoSession* CreateIoSession(unsigned short port, int idHandler) override {
    return CreateIoSession(port, idHandler, static_cast<unsigned char>(1));
  }
  IoSession* CreateIoSession(unsigned short port, int idHandler,
                             unsigned char headerRoom) override;
  IoSession* CreateIoSession(bool) override { return CreateIoSession(kAnyPort); }
  IoSession* CreateIoSession(unsigned short port) override;

 protected:
  ~IoEP2PModelImpl() override = default;

 private:
  IoEP2PSessionManager* Manager();

  IoESharedData* shared_;
};

}  // namespace duv
