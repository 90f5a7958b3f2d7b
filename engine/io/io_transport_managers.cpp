/*
 * Gives session managers a type set at construction, a Stop that closes their sessions once, and a
 * plain close for sockets.
 */
#include "engine/io/io_transport_managers.h"

#include <unistd.h>

namespace duv {

IoEMinimalSessionManager::IoEMinimalSessionManager(IoESharedServices* shared, int type)
    : IoESessionManager(shared) {
  iosmtype_ = type;
}

IoEMinimalSessionManager::~IoEMinimalSessionManager() { IoEMinimalSessionManager::Stop(); }

void IoEMinimalSessionManager::Stop() {
  CritScope cs(&lock_);
  // Tested under lock_, so a repeated Stop, such as the destructor's, returns here.
  if (!IsRunning()) return;
  set_running(false);
  CloseAllSessions();
}

int IoEMinimalSessionManager::CloseSocket(IoSession*, int socket, int) {
  return socket >= 0 ? close(socket) : -1;
}

}  // namespace duv
