#pragma once

#include <poll.h>

#include <atomic>
#include <deque>
#include <list>
#include <memory>
#include <vector>

#include "engine/base/duv_event.h"
#include "engine/base/duv_thread.h"
#include "engine/io/io_event_driven_impl.h"

namespace duv {

// One watched interest of one socket. Owned by its session's registration block.
struct SelectEntry {
  int socket = -1;
  uint32_t idSession = IO_INVALID_VALUE;
  std::list<SelectEntry*>::iterator link;
  uint8_t listState = 0;  // 0 none, 1 pending, 2 active
  uint8_t front = 0;      // back to the front of the pending list (listeners)
};

// The entries of one interest: pending ones join the next pass, active ones are in
// the pass under way. Used by the select thread and by holders of the manager's
// lock; lock_ guards both lists and every entry's link and state.
class SelectFdList {
 public:
  static constexpr int kMaxPerPass = 1024;
  struct Item {
    int socket;
    uint32_t idSession;
  };

  void Add(SelectEntry* entry);
  void Remove(SelectEntry* entry);
  // Moves up to kMaxPerPass pending entries to the active list; `leftOver` gets the
  // number still pending.
  int Fill(std::vector<Item>* out, int* leftOver);
  std::vector<Item> Snapshot();
  void Purge();
  void Clear();
  bool Contains(const SelectEntry* entry);

 private:
  CriticalSection lock_;
  std::list<SelectEntry*> pending_;
  std::list<SelectEntry*> active_;
};

// Watches the sockets of its TCP and UDP sessions on one thread of its own,
// "IoSocketSessionManager:Select", with poll(), so any descriptor number works.
// Manager type 1. The thread makes a pass at least every 20 ms while running.
class IoESelectSessionManager : public IoEEventDrivenSessionManager, public Runnable {
 public:
  static constexpr int kManagerType = 1;

  explicit IoESelectSessionManager(IoESharedServices* shared);
  ~IoESelectSessionManager() override;

  void Stop() override;
  int CloseSocket(IoSession* session, int socket, int flag) override;

  // Passes made so far (diagnostics and tests).
  uint64_t PassCount() const { return passes_.load(); }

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
  bool Pass();
  void DrainWakeUp();
  void OnErrorEvent(int socket, uint32_t idSession);
  SelectEntry* EntryOf(IoEAsyncSocketSession* session, int family, int which);

  int wakeSend_ = -1;
  int wakeRecv_ = -1;
  std::unique_ptr<SelectEntry> wakeEntries_[3];
  SelectFdList readList_, writeList_, errorList_;
  Event wake_{false, false};
  Thread thread_;
  std::atomic<uint64_t> passes_{0};
  CriticalSection deliveryLock_;
  std::deque<uint32_t> deliveryQueue_;
};

}  // namespace duv
