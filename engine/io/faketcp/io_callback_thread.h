#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <thread>

#include "engine/base/duv_event.h"
#include "engine/base/duv_thread.h"
#include "engine/io/faketcp/io_faketcp_socket.h"
#include "engine/io/io_out_buffer.h"

namespace duv {

// The process-wide carrier-send thread "IoSocket_Thread": every transport hands it
// the bytes for its carrier session, and it calls the targets one at a time, in
// posting order, outside its lock. One process-wide lock guards the open targets, the
// item list, the running flag and the batch the thread has taken; items still queued
// at Stop are dropped with their buffers. Targets outlive their items: sends are taken
// only for open targets (every IoESender from its construction until CloseSends), and
// closing a target drops its queued and taken items and waits for a send to it that is
// under way.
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
  // Without the thread: an instance started from now on keeps what is posted until
  // RunQueued() serves it on the caller's thread. For fuzzers and tests that drive a
  // transport and its carriers on one thread.
  static void SetManual(bool manual);
  // Serves what the process-wide instance holds, and what that posts in turn, in posting
  // order; the number of items served.
  static std::size_t RunQueued();

  CallBackThread();
  ~CallBackThread() override;
  CallBackThread(const CallBackThread&) = delete;
  CallBackThread& operator=(const CallBackThread&) = delete;

  bool Start();  // a thread, unless SetManual(true) came first
  // Takes a reference to the buffer for the item; false when not running or the
  // target is closed.
  bool Post(IoESender* target, uint32_t idSession, OutBuffer* buffer, int channel);
  void Stop();
  void Run(Thread* thread) override;
  bool Idle();

 private:
  struct Item {
    Item(IoESender* t, uint32_t id, int c, OutBuffer* b)
        : target(t), idSession(id), channel(c), buffer(b) {}
    IoESender* const target;
    const uint32_t idSession;
    const int channel;
    OutBufferRef buffer;  // the thread's once taken
    std::atomic<bool> cancelled{false};
  };

  std::size_t ServeQueued();
  // Serves the taken batch_ outside the lock; the number of items served.
  std::size_t ServeBatch();
  // Under the process-wide lock: drops the queued items aimed at `target` and cancels
  // its taken ones.
  void ForgetLocked(const IoESender* target);
  // Waits while a send to `target` is under way.
  void WaitNotSending(const IoESender* target);

  Thread thread_;
  Event event_{false, false};
  std::list<Item> items_;   // guarded by the lock
  // Taken off items_ under the lock and served without it; its shape changes only
  // under the lock, so a closing target may look through it there.
  std::list<Item> batch_;
  bool running_ = false;                // guarded by the lock
  std::atomic<bool> stopping_{false};   // read between the items of a batch
  // The target being called: set before an item's cancelled flag is read, so a closing
  // target either finds its item cancelled in time or sees the send and waits for it.
  std::atomic<const IoESender*> sending_{nullptr};
  std::atomic<bool> manual_{false};        // started without a thread
  std::atomic<std::thread::id> server_{};  // the thread serving a manual instance
};

}  // namespace duv
