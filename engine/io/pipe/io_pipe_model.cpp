/*
 * Forwards pipe session requests from the engine's facet to the pipe manager, which creates the
 * session with the engine's shared sink.
 */
#include "engine/io/pipe/io_pipe_model.h"

#include "engine/io/io_engine_impl.h"
#include "engine/io/pipe/io_pipe_session_manager.h"

namespace duv {

IoSession* IoEPipeModelImpl::CreateIoSession(const char* localIp, unsigned short port,
                                             int idHandler, unsigned char headerRoom, int,
                                             int) {
  if (!shared_->IsStarted()) return nullptr;
  IoESessionManager* manager = shared_->GetManager(IoEPipeSessionManager::kManagerType);
  if (!manager) return nullptr;
  // The port goes in as an array of one that lives only for this call, and headerRoom widens into
  // the 64-bit settings.
  return manager->CreateIoSession(manager, kIoST_Pipe, localIp, &port, 1, idHandler,
                                  shared_->GetSessionSink(), headerRoom);
}

IoEPipeModel* IoEPipeModel::GetInterface(IoEngine* engine) {
  return IoEngineImpl::AcquireFacet<IoEPipeModelImpl>(engine);
}

}  // namespace duv
