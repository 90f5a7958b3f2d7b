#pragma once

#include <atomic>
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
// posting order, outside its lock. crit_ guards the item list and the running flag;
// items still queued at Stop are dropped with their buffers.
class CallBackThread : public Runnable {
 public:
  enum Mode { kRelease = 0, kCreate = 1, kIfPresent = 2 };
  // The instance accessor: kCreate makes it at the first reference, kIfPresent
  // answers null when there is none, kRelease drops a reference (deleting it at 0,
  // which stops the thread) and answers null.
  static CallBackThread* Instance(Mode mode);
  // Queues a send on the process-wide thread; false (and the buffer untouched) when
  // there is none or it stopped.
  static bool PostBuffer(IoESender* target, uint32_t idSession, OutBuffer* buffer, int channel);
  // True when the process-wide thread has nothing queued and no send in hand.
  static bool IdleNow();

  CallBackThread();
  ~CallBackThread() override;
  CallBackThread(const CallBackThread&) = delete;
  CallBackThread& operator=(const CallBackThread&) = delete;

  bool Start();
  // Takes a reference to the buffer for the item; false when not running.
  bool Post(IoESender* target, uint32_t idSession, OutBuffer* buffer, int channel);
  void Stop();
  void Run(Thread* thread) override;
  bool Idle();

 private:
  struct Item {
    IoESender* target;
    uint32_t idSession;
    int channel;
    OutBufferRef buffer;
  };

  Thread thread_;
  Event event_{false, false};
  CriticalSection crit_;
  std::list<Item> items_;  // guarded by crit_
  bool running_ = false;   // guarded by crit_
  bool sending_ = false;   // guarded by crit_: items are in the thread's hands
  std::atomic<bool> stopping_{false};  // read between the items of a taken batch
};

}  // namespace duv
