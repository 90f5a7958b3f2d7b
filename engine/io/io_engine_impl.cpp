/*
 * Builds the composite engine object, keeps its reference count and creates TCP and UDP sessions
 * through the session managers in its shared data. IoEngine::Create hands out the first reference
 * and each successful GetInterface adds one on the same counter, so a held facet keeps the whole
 * engine alive. The release that brings the count to zero terminates the core and deletes the
 * object.
 */
#include "engine/io/io_engine_impl.h"

#include <sys/socket.h>

#include "engine/io/io_check.h"

namespace duv {

template <class Interface>
IoSession* IoEEventModelImpl<Interface>::CreateIoSession(const char* localAddress,
                                                         unsigned short localPort,
                                                         int idHandler, unsigned char flag,
                                                         int type, int options) {
  if (!shared_->IsStarted() || shared_->GetNetworkStatus() == kIoNetNotReachable) return nullptr;
  IO_CHECK(type == SOCK_STREAM || type == SOCK_DGRAM, "type == SOCK_STREAM || type == SOCK_DGRAM");
  IoESessionManager* manager = shared_->GetManager(managerType_);
  IoESessionManager* creator = manager;
  // With a proxy configured the proxy transport builds the session on top.
  if (shared_->HasProxy()) {
    if (IoESessionManager* proxy = shared_->GetManager(3)) creator = proxy;
  }
  if (!manager || !creator) return nullptr;
  const unsigned sessionType = type == SOCK_STREAM ? kIoST_TCP : kIoST_UDP;
  // Options fill the high 32 bits and flag sits in the low byte: options 2 with flag 1 gives
  // 0x0000000200000001.
  const uint64_t settings = (static_cast<uint64_t>(static_cast<uint32_t>(options)) << 32) | flag;
  const unsigned short port = localPort;
  return creator->CreateIoSession(manager, sessionType, localAddress ? localAddress : "", &port, 1,
                                  idHandler, shared_->GetSessionSink(), settings);
}

// The out-of-line CreateIoSession body is in this source file, so both models must be instantiated
// here to link.
template class IoEEventModelImpl<IoEiekModel>;
template class IoEEventModelImpl<IoESelectModel>;

// IoESharedData is the first base and so is constructed first; the facets after it receive a
// pointer to shared data that already exists.
IoEngineImpl::IoEngineImpl()
    : IoESharedData(this),
      IoEBaseImpl(this, this),
      IoEiekModelImpl(this),
      IoESelectModelImpl(this),
      IoEPipeModelImpl(this),
      IoEP2PModelImpl(this),
      IoERudpModelImpl(this),
      IoESGRudpModelImpl(this),
      IoEPseudoTcpModelImpl(this),
      IoEMonitorImpl(this),
      IoEFileImpl(this),
      IoEBroadcastImpl(this),
      IoESpeedImpl(this) {}

IoEngineImpl::~IoEngineImpl() {
  IO_CHECK(ref_count_.Value() == 0, "_ref_count.Value() == 0");
}

// Out of line: inlined into its callers, the base-to-composite adjustment
// misleads the compiler's buffer-overflow analysis under the sanitizers.
[[gnu::noinline]] IoEngineImpl* IoEngineImpl::From(IoEngine* engine) {
  return static_cast<IoEngineImpl*>(engine);
}

int IoEngineImpl::AddRef() { return ++ref_count_; }

int IoEngineImpl::Release() {
  // Kept in a local because the member is gone once the object is deleted.
  const int n = --ref_count_;
  IO_CHECK(n >= 0, "new_ref >= 0");
  if (n == 0) {
    // Comes before the delete, while all facets still exist.
    Terminate();
    delete this;
  }
  return n;
}

IoEngine* IoEngine::Create() {
  auto* engine = new IoEngineImpl();
  engine->AddRef();
  return engine;
}

bool IoEngine::Delete(IoEngine*& engine) {
  if (!engine) return false;
  IoEngineImpl* impl = IoEngineImpl::From(engine);
  // Cleared before the release, so the caller is not left with a dangling pointer.
  engine = nullptr;
  const int left = impl->Release();
  // The caller must hold the last reference.
  IO_CHECK(left == 0, "0");
  return true;
}

IoEBase* IoEBase::GetInterface(IoEngine* engine) {
  return IoEngineImpl::AcquireFacet<IoEBaseImpl>(engine);
}

IoESelectModel* IoESelectModel::GetInterface(IoEngine* engine) {
  return IoEngineImpl::AcquireFacet<IoESelectModelImpl>(engine);
}

IoEiekModel* IoEiekModel::GetInterface(IoEngine* engine) {
  return IoEngineImpl::AcquireFacet<IoEiekModelImpl>(engine);
}

}  // namespace duv
