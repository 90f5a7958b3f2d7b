/*
 * Forwards peer-to-peer calls to the session manager registered under the peer-to-peer type. Each
 * method looks the manager up again through the shared data and returns false, or null for a
 * session, when there is none. Apart from creating a session, the calls do not ask here whether
 * the engine is started, so whether they work before Start is up to the manager.
 */
#include "engine/io/p2p/io_p2p_model.h"

#include "engine/io/io_engine_impl.h"

namespace duv {

IoEP2PModel* IoEP2PModel::GetInterface(IoEngine* engine) {
  return IoEngineImpl::AcquireFacet<IoEP2PModelImpl>(engine);
}

IoEP2PSessionManager* IoEP2PModelImpl::Manager() {
  // The cast is unchecked and relies on the slot for kManagerType holding this very class, as the
  // shared data's constructor arranges. A null from GetManager stays null through the cast.
  return static_cast<IoEP2PSessionManager*>(shared_->GetManager(IoEP2PSessionManager::kManagerType));
}

bool IoEP2PModelImpl::Init(Observer* observer, const char* localUser, const char* udpSrvAddr,
                           unsigned short udpSrvPort, const P2PRelayServer* relays, int count) {
  IoEP2PSessionManager* m = Manager();
  // The arguments go on unchecked, so the manager decides what a null observer or an empty relay
  // list means.
  return m && m->Init(observer, localUser, udpSrvAddr, udpSrvPort, relays, count);
}

bool IoEP2PModelImpl::GetLocalNetInfo(P2PNetInfo* info) {
  IoEP2PSessionManager* m = Manager();
  return m && m->GetLocalNetInfo(info);
}

bool IoEP2PModelImpl::NewRemoteUser(const char* remoteName, int connectTimeoutMs) {
  IoEP2PSessionManager* m = Manager();
  return m && m->NewRemoteUser(remoteName, connectTimeoutMs);
}

bool IoEP2PModelImpl::RemoveRemoteUser(const char* remoteName) {
  IoEP2PSessionManager* m = Manager();
  return m && m->RemoveRemoteUser(remoteName);
}

bool IoEP2PModelImpl::IsRemoteUserConnected(const char* remoteName) {
  IoEP2PSessionManager* m = Manager();
  return m && m->IsRemoteUserConnected(remoteName);
}

bool IoEP2PModelImpl::OnLocalNetInfoReceived(const char* remoteName) {
  IoEP2PSessionManager* m = Manager();
  return m && m->OnLocalNetInfoReceived(remoteName);
}

bool IoEP2PModelImpl::SetRemoteNetInfo(const char* remoteName, const P2PNetInfo* info) {
  IoEP2PSessionManager* m = Manager();
  return m && m->SetRemoteNetInfo(remoteName, info);
}

bool IoEP2PModelImpl::SetRemoteRelayServers(const char* remoteName,
                                            const P2PRelayServer* servers, int count) {
  IoEP2PSessionManager* m = Manager();
  return m && m->SetRemoteRelayServers(remoteName, servers, count);
}

bool IoEP2PModelImpl::SetRemoteUserData(const char* remoteName, uintptr_t value) {
  IoEP2PSessionManager* m = Manager();
  return m && m->SetRemoteUserData(remoteName, value);
}

bool IoEP2PModelImpl::GetRemoteUserData(const char* remoteName, uintptr_t* value) {
  IoEP2PSessionManager* m = Manager();
  return m && m->GetRemoteUserData(remoteName, value);
}

IoSession* IoEP2PModelImpl::CreateIoSession(unsigned short port, int idHandler,
                                            unsigned char headerRoom) {
  IoEP2PSessionManager* m = Manager();
  // Session creation needs a started engine, because the sink passed below is only stored by
  // Start.
  if (!m || !shared_->IsStarted()) return nullptr;
  // The port goes in as an array of one element, the address of the parameter with a count of 1,
  // so the pointer is valid only during this call.
  return m->CreateIoSession(m, kIoST_P2P, "", &port, 1, idHandler, shared_->GetSessionSink(),
                            headerRoom);
}

IoSession* IoEP2PModelImpl::CreateIoSession(unsigned short port) {
  // The casts matter: they match the parameter types of the longer overload, which this one calls
  // with no owner handler and a header room of 1.
  return CreateIoSession(port, static_cast<int>(kIoNoOwnerHandler),
                         static_cast<unsigned char>(1));
}

}  // namespace duv
