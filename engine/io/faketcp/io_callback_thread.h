#pragma once

#include <cstdint>
#include <list>

#include "engine/base/duv_criticalsection.h"
#include "engine/base/duv_event.h"
#include "engine/base/duv_thread.h"
#include "engine/io/faketcp/io_faketcp_socket.h"
#include "engine/io/io_out_buffer.h"

namespace duv {

// The process-wide carrier-send thread "IoSocket_Thread": every transport hands it
// the bytes for its carrier session, and it calls the targets one at a time, in
// posting order, outside its lock. crit_ guards the item list, the running flag and
// the target in hand; items still queued at Stop are dropped with their buffers.
// Targets outlive their items: sends are taken only for open targets (every
// IoESender from its construction until CloseSends), and closing a target drops its
// queued items and waits for a send to it that is under way.
class CallBackThread : public Runnable {
 public:
  enum Mode { kRelease = 0, kCreate = 1, kIfPresent = 2 };
  // The instance accessor: kCreate makes it at the first reference, kIfPresent
  // answers null when there is none, kRelease drops a reference (deleting it at 0,
  // which stops the thread) and answers null.
  static CallBackThread* Instance(Mode mode);
  // Queues a send on the process-wide thread; false (and the buffer untouched) when
  // there is none, it stopped, or the target is closed.
  static bool PostBuffer(IoESender* target, uint32_t idSession, OutBuffer* buffer, int channel);
  // True when the process-wide thread has nothing queued and no send in hand.
  static bool IdleNow();
  // A target takes sends again (after CloseSends).
  static void OpenSends(const IoESender* target);
  // From now on no send reaches `target`: later posts are refused, queued ones are
  // dropped, and a send to it under way is waited for (unless this is that send's own
  // thread). The caller holds no lock that the target's Send takes.
  static void CloseSends(const IoESender* target);

  CallBackThread();
  ~CallBackThread() override;
  CallBackThread(const CallBackThread&) = delete;
  CallBackThread& operator=(const CallBackThread&) = delete;

  bool Start();
  // Takes a reference to the buffer for the item; false when not running or the
  // target is closed.
  bool Post(IoESender* target, uint32_t idSession, OutBuffer* buffer, int channel);
  void Stop();
  void Run(Thread* thread) override;
  bool Idle();

 private:
  struct Item {
    IoESender* target = nullptr;
    uint32_t idSession = 0;
    int channel = 0;
    OutBufferRef buffer;
  };

  // Drops the queued items aimed at `target` and waits while one is in hand.
  void Forget(const IoESender* target);
  void WaitNotSending(const IoESender* target);

  Thread thread_;
  Event event_{false, false};
  CriticalSection crit_;
  ConditionVariable sent_{&crit_};       // signalled whenever the item in hand is done
  std::list<Item> items_;                // guarded by crit_
  bool running_ = false;                 // guarded by crit_
  const IoESender* inHand_ = nullptr;    // guarded by crit_: the target being called
};

}  // namespace duv
