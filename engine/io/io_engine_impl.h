#pragma once

#include "engine/base/duv_atomic.h"
#include "engine/io/io_base_impl.h"
#include "engine/io/io_engine.h"
#include "engine/io/io_faketcp_model.h"
#include "engine/io/io_shared_data.h"
#include "engine/io/io_speed_facet.h"
#include "engine/io/io_traffic_facets.h"
#include "engine/io/io_transport_managers.h"
#include "engine/io/p2p/io_p2p_model.h"
#include "engine/io/pipe/io_pipe_model.h"

namespace duv {

// Session creation through one session manager, by manager type.
// Any thread; the manager locks for itself.
template <class Interface>
class IoEEventModelImpl : public Interface {
 public:
  IoEEventModelImpl(IoESharedData* shared, int managerType)
      : shared_(shared), managerType_(managerType) {}

  IoSession* CreateIoSession(int idHandler, int type, int options) override {
    return CreateIoSession("", 0, idHandler, type, options);
  }
  IoSession* CreateIoSession(const char* localAddress, unsigned short localPort, int idHandler,
                             int type, int options) override {
    return CreateIoSession(localAddress, localPort, idHandler, static_cast<unsigned char>(1),
                           type, options);
  }
  IoSession* CreateIoSession(const char* localAddress, unsigned short localPort, bool,
                             int type, int options) override {
    return CreateIoSession(localAddress, localPort, static_cast<int>(kIoNoOwnerHandler),
                           static_cast<unsigned char>(1), type, options);
  }
  IoSession* CreateIoSession(const char* localAddress, unsigned short localPort, int idHandler,
                             unsigned char flag, int type, int options) override;

 protected:
  ~IoEEventModelImpl() override = default;

 private:
  IoESharedData* shared_;
  int managerType_;
};

class IoEiekModelImpl : public IoEEventModelImpl<IoEiekModel> {
 public:
  explicit IoEiekModelImpl(IoESharedData* shared) : IoEEventModelImpl(shared, 0) {}
};

class IoESelectModelImpl : public IoEEventModelImpl<IoESelectModel> {
 public:
  explicit IoESelectModelImpl(IoESharedData* shared)
      : IoEEventModelImpl(shared, IoESelectSessionManager::kManagerType) {}
};

// The engine object: the shared data, the core and the facets in one
// reference-counted composite. AddRef and Release from any thread; the last
// Release terminates the core and deletes the engine on the releasing thread.
class IoEngineImpl : public IoESharedData,
                     public IoEBaseImpl,
                     public IoEiekModelImpl,
                     public IoESelectModelImpl,
                     public IoEPipeModelImpl,
                     public IoEP2PModelImpl,
                     public IoERudpModelImpl,
                     public IoESGRudpModelImpl,
                     public IoEPseudoTcpModelImpl,
                     public IoEMonitorImpl,
                     public IoEFileImpl,
                     public IoEBroadcastImpl,
                     public IoESpeedImpl,
                     public IoEngine {
 public:
  IoEngineImpl();
  ~IoEngineImpl() override;

  int AddRef();
  int Release() override;
  int RefCount() const { return ref_count_.Value(); }

  // The composite behind an engine pointer (never null for a non-null engine).
  static IoEngineImpl* From(IoEngine* engine);

  // The facet `Impl` of the engine object, with an engine reference that the facet's
  // Release gives back; null for no engine.
  template <class Impl>
  static Impl* AcquireFacet(IoEngine* engine) {
    if (!engine) return nullptr;
    IoEngineImpl* impl = From(engine);
    impl->AddRef();
    return static_cast<Impl*>(impl);
  }

 private:
  Atomic32 ref_count_{0};
};

}  // namespace duv
