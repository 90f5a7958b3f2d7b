/*
 * Delivers posted buffers to their targets' Send one after another, on the instance's own thread
 * or, in manual mode, on the caller of RunQueued. Post appends to items_ under Lock(); the serving
 * side moves that whole list into batch_ and calls Send with the lock released. InstanceLock()
 * guards just the instance pointer and its count, and static calls that use the instance hold a
 * reference meanwhile. Creating an instance does not start it: posts are refused until Start and
 * again after Stop.
 */
#include "engine/io/faketcp/io_callback_thread.h"

#include <chrono>
#include <thread>
#include <unordered_set>
#include <utility>

#include "engine/base/duv_criticalsection.h"

namespace duv {

namespace {

CriticalSection& InstanceLock() {
  static CriticalSection lock;
  return lock;
}
CallBackThread* g_instance = nullptr;  // guarded by InstanceLock()
int g_count = 0;                       // guarded by InstanceLock()

// The targets that take sends and the thread's lists, under one lock: a post checks its
// target and queues under it, so a closing target's purge sees every item let in.
CriticalSection& Lock() {
  static CriticalSection lock;
  return lock;
}
std::unordered_set<const IoESender*>& OpenSenders() {
  static std::unordered_set<const IoESender*> senders;  // guarded by Lock()
  return senders;
}

// Holds a kIfPresent reference for one call.
class InstanceRef {
 public:
  InstanceRef() : p_(CallBackThread::Instance(CallBackThread::kIfPresent)) {}
  ~InstanceRef() {
    if (p_) CallBackThread::Instance(CallBackThread::kRelease);
  }
  InstanceRef(const InstanceRef&) = delete;
  InstanceRef& operator=(const InstanceRef&) = delete;
  CallBackThread* get() const { return p_; }

 private:
  CallBackThread* p_;
};

}  // namespace

IoESender::IoESender() { CallBackThread::OpenSends(this); }

IoESender::IoESender(const IoESender&) : IoESender() {}

// Anything a derived class owned is already destroyed here, so a target that may still be in a
// send must call CloseSends before its own destruction begins.
IoESender::~IoESender() { CallBackThread::CloseSends(this); }

CallBackThread* CallBackThread::Instance(Mode mode) {
  CallBackThread* doomed = nullptr;
  {
    CritScope cs(&InstanceLock());
    switch (mode) {
      case kCreate:
        if (g_count++ == 0) g_instance = new CallBackThread();
        return g_instance;
      case kIfPresent:
        if (g_count == 0) return nullptr;
        ++g_count;
        return g_instance;
      case kRelease:
        if (g_count == 0) return nullptr;
        if (--g_count == 0) {
          // Cleared under the lock, so a later kCreate builds a fresh instance. The delete waits
          // until the lock is free because a Send that posts again needs it, and a join under it
          // would hang.
          doomed = g_instance;
          g_instance = nullptr;
        }
        break;
    }
  }
  delete doomed;  // joins the thread outside the instance lock
  return nullptr;
}

bool CallBackThread::PostBuffer(IoESender* target, uint32_t idSession, OutBuffer* buffer,
                                int channel) {
  InstanceRef ref;
  return ref.get() && ref.get()->Post(target, idSession, buffer, channel);
}

bool CallBackThread::IdleNow() {
  InstanceRef ref;
  return !ref.get() || ref.get()->Idle();
}

void CallBackThread::OpenSends(const IoESender* target) {
  CritScope cs(&Lock());
  OpenSenders().insert(target);
}

void CallBackThread::CloseSends(const IoESender* target) {
  // Declared outside the lock scope so that it is released after it: dropping the last reference
  // runs Stop, which takes Lock() itself.
  InstanceRef ref;
  {
    CritScope cs(&Lock());
    OpenSenders().erase(target);
    if (ref.get()) ref.get()->ForgetLocked(target);
  }
  if (ref.get()) ref.get()->WaitNotSending(target);
}

namespace {
std::atomic<bool> g_manual{false};
}  // namespace

void CallBackThread::SetManual(bool manual) { g_manual = manual; }

std::size_t CallBackThread::RunQueued() {
  InstanceRef ref;
  return ref.get() ? ref.get()->ServeQueued() : 0;
}

std::size_t CallBackThread::ServeQueued() {
  std::size_t served = 0;
  std::list<Item> done;
  for (;;) {
    {
      CritScope cs(&Lock());
      done.splice(done.end(), batch_);
      if (!running_ || !manual_ || items_.empty()) break;
      batch_.splice(batch_.end(), items_);
      // Recorded before any Send runs, so that WaitNotSending recognises a target being closed
      // from within its own Send.
      server_ = std::this_thread::get_id();
    }
    served += ServeBatch();
  }
  return served;
}

std::size_t CallBackThread::ServeBatch() {
  std::size_t served = 0;
  for (Item& item : batch_) {
    if (stopping_.load(std::memory_order_relaxed)) break;  // dropped with the queued ones
    // This store and the cancelled read pair with the cancelled store and sending_ read of a
    // closing target. Both need the default sequentially consistent order; with a weaker one each
    // side could miss the other.
    sending_.store(item.target);
    if (!item.cancelled.load()) item.target->Send(item.idSession, item.buffer.get(), item.channel);
    sending_.store(nullptr);
    item.buffer.reset();
    ++served;
  }
  return served;
}

CallBackThread::CallBackThread() = default;

CallBackThread::~CallBackThread() { Stop(); }

bool CallBackThread::Start() {
  CritScope cs(&Lock());
  if (running_) return false;
  running_ = true;
  stopping_ = false;
  // Read once per start, so a later SetManual leaves a running instance as it is.
  manual_ = g_manual.load();
  if (manual_) return true;
  thread_.SetName("IoSocket_Thread");
  if (!thread_.Start(this)) {
    running_ = false;
    return false;
  }
  return true;
}

bool CallBackThread::Post(IoESender* target, uint32_t idSession, OutBuffer* buffer,
                          int channel) {
  if (!buffer || !target) return false;
  CritScope cs(&Lock());
  if (!running_ || !OpenSenders().contains(target)) return false;
  const bool wasEmpty = items_.empty();
  items_.emplace_back(target, idSession, channel, OutBuffer::Share(buffer));
  // The serving side takes the whole list at once, so one signal per change from empty to filled
  // is enough.
  if (wasEmpty) event_.Set();
  return true;
}

void CallBackThread::Run(Thread*) {
  std::list<Item> done;
  for (;;) {
    {
      CritScope cs(&Lock());
      // Spent items leave the list under the lock but are destroyed after it, so posters do not
      // wait for that.
      done.splice(done.end(), batch_);
      if (!running_) return;
      // The whole list at once, under one lock; served in posting order below.
      batch_.splice(batch_.end(), items_);
    }
    done.clear();
    if (batch_.empty()) {
      event_.Wait(Event::kForever);
      continue;
    }
    ServeBatch();
  }
}

void CallBackThread::ForgetLocked(const IoESender* target) {
  std::list<Item> dropped;
  for (auto it = items_.begin(); it != items_.end();) {
    // Taken before the splice, after which `it` belongs to dropped and no longer leads through
    // items_.
    auto next = std::next(it);
    if (it->target == target) dropped.splice(dropped.end(), items_, it);
    it = next;
  }
  for (Item& item : batch_) {
    if (item.target == target) item.cancelled.store(true);
  }
}

void CallBackThread::WaitNotSending(const IoESender* target) {
  // A send that closes its own target would wait for itself.
  if (Thread::Current() == &thread_) return;
  if (manual_ && server_.load() == std::this_thread::get_id()) return;
  // Rare and short: only a stopping target waits, for one send.
  while (sending_.load() == target) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

void CallBackThread::Stop() {
  std::list<Item> dropped;
  {
    CritScope cs(&Lock());
    if (running_) {
      running_ = false;
      stopping_ = true;
      dropped.swap(items_);
      event_.Set();
    }
  }
  dropped.clear();
  // Run needs Lock() to see that running_ is false, so the join must come after the scope above.
  thread_.Stop();
}

bool CallBackThread::Idle() {
  CritScope cs(&Lock());
  // Items stay in batch_ until the pass after they are served, so this is still false during the
  // last send.
  return items_.empty() && batch_.empty();
}

}  // namespace duv
