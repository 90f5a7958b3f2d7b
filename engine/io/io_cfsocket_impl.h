#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "engine/base/duv_event.h"
#include "engine/base/duv_thread.h"
#include "engine/io/io_event_driven_impl.h"

namespace duv {

// Manager type 0: the socket work of its TCP and UDP sessions, watched with
// epoll on one thread of its own, "IoECFSocketSessionManager select". An eventfd
// wakes the thread for queued deliveries and for the stop item.
// The watching operations run under lock_ from any thread (epoll_ctl is safe
// from any thread); the delivery queue has queueLock_, taken after lock_ and
// never held while lock_ is taken.
class IoECFSocketSessionManager : public IoEEventDrivenSessionManager, public Runnable {
 public:
  static constexpr int kManagerType = 0;

  explicit IoECFSocketSessionManager(IoESharedServices* shared);
  ~IoECFSocketSessionManager() override;

  void Stop() override;
  int CloseSocket(IoSession* session, int socket, int flag) override;

  // What a session's socket of `family` is watched for (EPOLLIN / EPOLLOUT
  // bits), 0 for nothing; diagnostics and tests.
  uint32_t WatchedEvents(uint32_t idSession, int family);

 protected:
  bool InternalStart() override;
  void RegisterSession(IoEAsyncSocketSession* session) override;
  void EnableConnectEvents(IoEAsyncSocketSession* session, int family) override;
  void EnableRead(IoEAsyncSocketSession* session, int family) override;
  void EnableWrite(IoEAsyncSocketSession* session, int family) override;
  void DisableConnectEvents(IoEAsyncSocketSession* session, int family) override;
  void DisableRead(IoEAsyncSocketSession* session, int family) override;
  void DisableWrite(IoEAsyncSocketSession* session, int family) override;
  void ScheduleDelivery(IoEAsyncSocketSession* session) override;

 private:
  void Run(Thread* thread) override;
  // Handles one ready socket; false for the wake-up that carried the stop item.
  bool Dispatch(uint64_t key, uint32_t events);
  // Empties the delivery queue; false when it held the stop item.
  bool PerformDeliveries();
  void Change(IoEAsyncSocketSession* session, int family, uint32_t set, uint32_t clear);
  void PushItem(uint32_t item);
  void CloseDescriptors();

  std::atomic<int> epoll_{-1};
  std::atomic<int> wake_{-1};
  std::unique_ptr<Event> startEvent_;
  CriticalSection queueLock_;
  std::deque<uint32_t> queue_;  // session ids; IO_INVALID_VALUE is the stop item
  Thread thread_;
};

}  // namespace duv
