/*
 * Lets callers count, record and broadcast session traffic. Starting or stopping a count or a
 * recording first finds the manager that owns the session and then passes it the session's id,
 * while queries and broadcasts go straight to the auxiliary manager. A stopped engine refuses them
 * all, with false or -1.
 */
#include "engine/io/io_traffic_facets.h"

#include "engine/io/io_engine_impl.h"

namespace duv {

namespace {

// The manager that owns the session, when the engine runs.
IoESessionManager* OwnerOf(IoESharedData* shared, IoSession* session) {
  if (!shared->IsStarted() || !session) return nullptr;
  const uint32_t id = session->GetId();
  if (id == IO_INVALID_VALUE) return nullptr;
  IoESessionManager* m = shared->GetManager(static_cast<int>(GETIOSESSIONMGRTYPE(id)));
  // GetManager has already turned an out-of-range type into null; this also requires the manager
  // found to report the type held in the id.
  return m && static_cast<uint32_t>(m->GetMgrType()) == GETIOSESSIONMGRTYPE(id) ? m : nullptr;
}

}  // namespace

IoEMonitor* IoEMonitor::GetInterface(IoEngine* engine) {
  return IoEngineImpl::AcquireFacet<IoEMonitorImpl>(engine);
}

IoEFile* IoEFile::GetInterface(IoEngine* engine) { return IoEngineImpl::AcquireFacet<IoEFileImpl>(engine); }

IoEBroadcast* IoEBroadcast::GetInterface(IoEngine* engine) {
  return IoEngineImpl::AcquireFacet<IoEBroadcastImpl>(engine);
}

bool IoEMonitorImpl::StartMonitor(IoSession* session) {
  IoESessionManager* m = OwnerOf(shared_, session);
  return m && m->StartMonitorSession(session->GetId());
}

bool IoEMonitorImpl::StopMonitor(IoSession* session) {
  IoESessionManager* m = OwnerOf(shared_, session);
  return m && m->StopMonitorSession(session->GetId());
}

bool IoEMonitorImpl::QueryTotals(IoETrafficFigures* out) {
  return shared_->IsStarted() && shared_->MonitorManager()->QueryTotals(out);
}

bool IoEMonitorImpl::QuerySession(IoSession* session, IoETrafficFigures* out) {
  // Looks the session up by id in the monitor manager, without asking for its owner as
  // StartMonitor does.
  return shared_->IsStarted() && session &&
         shared_->MonitorManager()->QuerySession(session->GetId(), out);
}

bool IoEFileImpl::StartSendRecord(IoSession* session, const char* pathPrefix) {
  IoESessionManager* m = OwnerOf(shared_, session);
  // The flag picks the direction: true records sent data, false received data. Start and stop must
  // pass the same one.
  return m && m->StartRecordSession(session->GetId(), true, pathPrefix);
}

bool IoEFileImpl::StartRecvRecord(IoSession* session, const char* pathPrefix) {
  IoESessionManager* m = OwnerOf(shared_, session);
  return m && m->StartRecordSession(session->GetId(), false, pathPrefix);
}

bool IoEFileImpl::StopSendRecord(IoSession* session) {
  IoESessionManager* m = OwnerOf(shared_, session);
  return m && m->StopRecordSession(session->GetId(), true);
}

bool IoEFileImpl::StopRecvRecord(IoSession* session) {
  IoESessionManager* m = OwnerOf(shared_, session);
  return m && m->StopRecordSession(session->GetId(), false);
}

int IoEBroadcastImpl::Broadcast(IoSession* const* sessions, int count, OutBuffer* buffer) {
  if (!shared_->IsStarted()) return -1;
  return shared_->BroadcastManager()->Broadcast(sessions, count, buffer);
}

int IoEBroadcastImpl::Broadcast(IoSession* const* sessions, int count, const void* data,
                                int length) {
  // Refuses null data or a negative length before a buffer is made; a length of 0 with non-null
  // data goes on. The other overload then checks that the engine is started.
  if (!data || length < 0) return -1;
  OutBufferRef buffer(OutBuffer::CreateFromData(data, length));
  return Broadcast(sessions, count, buffer.get());
}

}  // namespace duv
