/*
 * Hands out the engine's facets and creates the sessions they ask for. The overloads of all three
 * transports end in CreateFakeTcpManagerSession, and the subtype passed along tells the manager
 * which transport is meant.
 */
#include "engine/io/io_faketcp_model.h"

#include "engine/io/io_engine_impl.h"

namespace duv {

IoSession* CreateFakeTcpManagerSession(IoESharedData* shared, uint32_t subtype,
                                       const char* localIp, const unsigned short* ports,
                                       int portCount, int idHandler, unsigned char headerRoom) {
  if (!shared->IsStarted() || shared->GetNetworkStatus() == kIoNetNotReachable) return nullptr;
  IoESessionManager* manager = shared->GetManager(2);
  if (!manager) return nullptr;
  // A null localIp, as the overload with only a handler id passes, becomes an empty string, so the
  // manager gets a valid pointer for the address.
  return manager->CreateIoSession(manager, subtype, localIp ? localIp : "", ports, portCount,
                                  idHandler, shared->GetSessionSink(), headerRoom);
}

IoERudpModel* IoERudpModel::GetInterface(IoEngine* engine) {
  return IoEngineImpl::AcquireFacet<IoERudpModelImpl>(engine);
}

IoESGRudpModel* IoESGRudpModel::GetInterface(IoEngine* engine) {
  return IoEngineImpl::AcquireFacet<IoESGRudpModelImpl>(engine);
}

IoEPseudoTcpModel* IoEPseudoTcpModel::GetInterface(IoEngine* engine) {
  return IoEngineImpl::AcquireFacet<IoEPseudoTcpModelImpl>(engine);
}

}  // namespace duv
