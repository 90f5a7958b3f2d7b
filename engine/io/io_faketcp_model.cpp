#include "engine/io/io_faketcp_model.h"

#include "engine/io/io_engine_impl.h"

namespace duv {

IoSession* CreateFakeTcpManagerSession(IoESharedData* shared, uint32_t subtype,
                                       const char* localIp, const unsigned short* ports,
                                       int portCount, int idHandler, unsigned char headerRoom) {
  if (!shared->IsStarted() || shared->GetNetworkStatus() == kIoNetNotReachable) return nullptr;
  IoESessionManager* manager = shared->GetManager(2);
  if (!manager) return nullptr;
  return manager->CreateIoSession(manager, subtype, localIp ? localIp : "", ports, portCount,
                                  idHandler, shared->GetSessionSink(), headerRoom);
}

namespace {
// The facet of the engine object, with an engine reference that Release gives back.
template <class Impl>
Impl* FacetOf(IoEngine* engine) {
  if (!engine) return nullptr;
  IoEngineImpl* impl = IoEngineImpl::From(engine);
  impl->AddRef();
  return static_cast<Impl*>(impl);
}
}  // namespace

IoERudpModel* IoERudpModel::GetInterface(IoEngine* engine) {
  return FacetOf<IoERudpModelImpl>(engine);
}

IoESGRudpModel* IoESGRudpModel::GetInterface(IoEngine* engine) {
  return FacetOf<IoESGRudpModelImpl>(engine);
}

IoEPseudoTcpModel* IoEPseudoTcpModel::GetInterface(IoEngine* engine) {
  return FacetOf<IoEPseudoTcpModelImpl>(engine);
}

}  // namespace duv
