#pragma once

// The engine's facet for pipe sessions, reached with GetInterface(engine), which takes
// an engine reference that Release gives back. The trailing values of each entry are
// accepted for the shape of the other facets and not used.

#include "engine/io/io_session.h"

namespace duv {

class IoEngine;
class IoESharedData;

class IoEPipeModel {
 public:
  static IoEPipeModel* GetInterface(IoEngine* engine);

  virtual int Release() = 0;
  // No local IP, port 0, header room 1.
  virtual IoSession* CreateIoSession(int idHandler, int type, int options) = 0;
  // Header room 1.
  virtual IoSession* CreateIoSession(const char* localIp, unsigned short port, int idHandler,
                                     int type, int options) = 0;
  // The full form; null while the engine is not running.
  virtual IoSession* CreateIoSession(const char* localIp, unsigned short port, int idHandler,
                                     unsigned char headerRoom, int type, int options) = 0;
  // A session of the user handlers (owner 63), header room 1.
  virtual IoSession* CreateIoSession(const char* localIp, unsigned short port, bool ignored,
                                     int type, int options) = 0;

 protected:
  virtual ~IoEPipeModel() = default;
};

// Any thread; the manager locks for itself.
class IoEPipeModelImpl : public IoEPipeModel {
 public:
  explicit IoEPipeModelImpl(IoESharedData* shared) : shared_(shared) {}

  IoSession* CreateIoSession(int idHandler, int type, int options) override {
    return CreateIoSession(nullptr, 0, idHandler, type, options);
  }
  IoSession* CreateIoSession(const char* localIp, unsigned short port, int idHandler, int type,
                             int options) override {
    return CreateIoSession(localIp, port, idHandler, static_cast<unsigned char>(1), type,
                           options);
  }
  IoSession* CreateIoSession(const char* localIp, unsigned short port, int idHandler,
                             unsigned char headerRoom, int type, int options) override;
  IoSession* CreateIoSession(const char* localIp, unsigned short port, bool, int type,
                             int options) override {
    return CreateIoSession(localIp, port, static_cast<int>(kIoNoOwnerHandler),
                           static_cast<unsigned char>(1), type, options);
  }

 protected:
  ~IoEPipeModelImpl() override = default;

 private:
  IoESharedData* shared_;
};

}  // namespace duv
