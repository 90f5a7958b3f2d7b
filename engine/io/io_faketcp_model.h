#pragma once

// The engine's facets over the fake-TCP session manager: stream sessions carried by
// one of the emulated-socket transports. Each transport has its own facet, reached
// with GetInterface(engine), which takes an engine reference that Release gives back.

#include <cstdint>

#include "engine/io/faketcp/io_faketcp_session.h"
#include "engine/io/io_session.h"

namespace duv {

class IoEngine;
class IoESharedData;

class IoEFakeTcpModel {
 public:
  virtual int Release() = 0;
  // No local address, port 0.
  virtual IoSession* CreateIoSession(int idHandler) = 0;
  // Header room 1.
  virtual IoSession* CreateIoSession(const char* localIp, unsigned short port, int idHandler) = 0;
  virtual IoSession* CreateIoSession(const char* localIp, unsigned short port, int idHandler,
                                     unsigned char headerRoom) = 0;
  // The full form: the socket binds to every (address, port) of the list. Null while
  // the engine is not started, the network is not reachable or there is no manager.
  virtual IoSession* CreateIoSession(const char* localIp, const unsigned short* ports,
                                     int portCount, int idHandler,
                                     unsigned char headerRoom) = 0;
  // A session of the user handlers (owner 63), header room 1.
  virtual IoSession* CreateIoSession(const char* localIp, unsigned short port) = 0;
  virtual IoSession* CreateIoSession(const char* localIp, const unsigned short* ports) = 0;

 protected:
  virtual ~IoEFakeTcpModel() = default;
};

// Makes a session of the fake-TCP manager (type 2) with the engine core's callbacks.
IoSession* CreateFakeTcpManagerSession(IoESharedData* shared, uint32_t subtype,
                                       const char* localIp, const unsigned short* ports,
                                       int portCount, int idHandler, unsigned char headerRoom);

// The overloads in terms of the full form, for one session subtype of the fake-TCP
// manager. Any thread; the manager locks for itself.
template <class Interface, uint32_t kSubtype>
class IoEFakeTcpModelImpl : public Interface {
 public:
  explicit IoEFakeTcpModelImpl(IoESharedData* shared) : shared_(shared) {}

  IoSession* CreateIoSession(int idHandler) override {
    return CreateIoSession(nullptr, static_cast<unsigned short>(0), idHandler);
  }
  IoSession* CreateIoSession(const char* localIp, unsigned short port, int idHandler) override {
    return CreateIoSession(localIp, port, idHandler, static_cast<unsigned char>(1));
  }
  IoSession* CreateIoSession(const char* localIp, unsigned short port, int idHandler,
                             unsigned char headerRoom) override {
    return CreateIoSession(localIp, &port, 1, idHandler, headerRoom);
  }
  IoSession* CreateIoSession(const char* localIp, const unsigned short* ports, int portCount,
                             int idHandler, unsigned char headerRoom) override {
    return CreateFakeTcpManagerSession(shared_, kSubtype, localIp, ports, portCount, idHandler,
                                       headerRoom);
  }
  IoSession* CreateIoSession(const char* localIp, unsigned short port) override {
    return CreateIoSession(localIp, &port);
  }
  IoSession* CreateIoSession(const char* localIp, const unsigned short* ports) override {
    return CreateIoSession(localIp, ports, 1, static_cast<int>(kIoNoOwnerHandler),
                           static_cast<unsigned char>(1));
  }

 protected:
  ~IoEFakeTcpModelImpl() override = default;

 private:
  IoESharedData* shared_;
};

// Sessions over RUDP sockets (subtype 2).
class IoERudpModel : public IoEFakeTcpModel {
 public:
  static IoERudpModel* GetInterface(IoEngine* engine);

 protected:
  ~IoERudpModel() override = default;
};

class IoERudpModelImpl : public IoEFakeTcpModelImpl<IoERudpModel, kIoST_FakeTcpRudp> {
 public:
  using IoEFakeTcpModelImpl::IoEFakeTcpModelImpl;
};

// Sessions over pseudo-TCP sockets (subtype 4).
class IoEPseudoTcpModel : public IoEFakeTcpModel {
 public:
  static IoEPseudoTcpModel* GetInterface(IoEngine* engine);

 protected:
  ~IoEPseudoTcpModel() override = default;
};

class IoEPseudoTcpModelImpl : public IoEFakeTcpModelImpl<IoEPseudoTcpModel, kIoST_FakeTcpPseudoTcp> {
 public:
  using IoEFakeTcpModelImpl::IoEFakeTcpModelImpl;
};

// Sessions over SG-RUDP sockets (subtype 3): each socket carries one channel.
class IoESGRudpModel {
 public:
  static IoESGRudpModel* GetInterface(IoEngine* engine);
  virtual int Release() = 0;
  // A session bound to (localIp, port) whose socket speaks on `channel`, header room 0.
  // Null while the engine is not started, the network is not reachable or there is no
  // manager.
  virtual IoSession* CreateIoSession(const char* localIp, unsigned short port, int idHandler,
                                     unsigned short channel) = 0;

 protected:
  virtual ~IoESGRudpModel() = default;
};

class IoESGRudpModelImpl : public IoESGRudpModel {
 public:
  explicit IoESGRudpModelImpl(IoESharedData* shared) : shared_(shared) {}
  IoSession* CreateIoSession(const char* localIp, unsigned short port, int idHandler,
                             unsigned short channel) override {
    // The manager takes the last entry of the list as the socket's channel.
    const unsigned short ports[2] = {port, channel};
    return CreateFakeTcpManagerSession(shared_, kIoST_FakeTcpSGRudp, localIp, ports, 2,
                                       idHandler, 0);
  }

 protected:
  ~IoESGRudpModelImpl() override = default;

 private:
  IoESharedData* shared_;
};

}  // namespace duv
