#include "engine/io/faketcp/io_callback_thread.h"

#include <unordered_set>
#include <utility>

namespace duv {

namespace {

CriticalSection& InstanceLock() {
  static CriticalSection lock;
  return lock;
}
CallBackThread* g_instance = nullptr;  // guarded by InstanceLock()
int g_count = 0;                       // guarded by InstanceLock()

// The targets that take sends. Taken before an instance's crit_, never after it: a post
// checks and queues under both, so a closing target's purge sees every item let in.
CriticalSection& SendersLock() {
  static CriticalSection lock;
  return lock;
}
std::unordered_set<const IoESender*>& OpenSenders() {
  static std::unordered_set<const IoESender*> senders;  // guarded by SendersLock()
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
  CritScope cs(&SendersLock());
  OpenSenders().insert(target);
}

void CallBackThread::CloseSends(const IoESender* target) {
  InstanceRef ref;
  {
    CritScope cs(&SendersLock());
    OpenSenders().erase(target);
    if (ref.get()) ref.get()->Forget(target);
  }
  if (ref.get()) ref.get()->WaitNotSending(target);
}

CallBackThread::CallBackThread() = default;

CallBackThread::~CallBackThread() { Stop(); }

bool CallBackThread::Start() {
  CritScope cs(&crit_);
  if (running_) return false;
  running_ = true;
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
  CritScope senders(&SendersLock());
  if (!OpenSenders().contains(target)) return false;
  CritScope cs(&crit_);
  if (!running_) return false;
  const bool wasEmpty = items_.empty();
  items_.push_back(Item{target, idSession, channel, OutBufferRef(OutBuffer::Share(buffer))});
  if (wasEmpty) event_.Set();
  return true;
}

void CallBackThread::Run(Thread*) {
  for (;;) {
    Item item;
    {
      CritScope cs(&crit_);
      if (inHand_) {
        inHand_ = nullptr;
        sent_.Broadcast();
      }
      if (!running_) return;
      if (!items_.empty()) {
        item = std::move(items_.front());
        items_.pop_front();
        inHand_ = item.target;
      }
    }
    if (!item.target) {
      event_.Wait(Event::kForever);
      continue;
    }
    item.target->Send(item.idSession, item.buffer.get(), item.channel);
    // The buffer reference goes here, before the target counts as done.
  }
}

void CallBackThread::Forget(const IoESender* target) {
  std::list<Item> dropped;
  {
    CritScope cs(&crit_);
    for (auto it = items_.begin(); it != items_.end();) {
      auto next = std::next(it);
      if (it->target == target) dropped.splice(dropped.end(), items_, it);
      it = next;
    }
  }
}

void CallBackThread::WaitNotSending(const IoESender* target) {
  // A send that closes its own target would wait for itself.
  if (Thread::Current() == &thread_) return;
  CritScope cs(&crit_);
  while (inHand_ == target) sent_.Wait();
}

void CallBackThread::Stop() {
  std::list<Item> dropped;
  {
    CritScope cs(&crit_);
    if (running_) {
      running_ = false;
      dropped.swap(items_);
      event_.Set();
    }
  }
  dropped.clear();
  thread_.Stop();
}

bool CallBackThread::Idle() {
  CritScope cs(&crit_);
  return items_.empty() && !inHand_;
}

}  // namespace duv
