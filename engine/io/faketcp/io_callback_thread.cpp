#include "engine/io/faketcp/io_callback_thread.h"

#include <utility>

namespace duv {

namespace {

CriticalSection& InstanceLock() {
  static CriticalSection lock;
  return lock;
}
CallBackThread* g_instance = nullptr;  // guarded by InstanceLock()
int g_count = 0;                       // guarded by InstanceLock()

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

CallBackThread::CallBackThread() = default;

CallBackThread::~CallBackThread() { Stop(); }

bool CallBackThread::Start() {
  CritScope cs(&crit_);
  if (running_) return false;
  running_ = true;
  stopping_.store(false);
  thread_.SetName("IoSocket_Thread");
  if (!thread_.Start(this)) {
    running_ = false;
    return false;
  }
  return true;
}

bool CallBackThread::Post(IoESender* target, uint32_t idSession, OutBuffer* buffer,
                          int channel) {
  if (!buffer) return false;
  CritScope cs(&crit_);
  if (!running_) return false;
  const bool wasEmpty = items_.empty();
  items_.push_back(Item{target, idSession, channel, OutBufferRef(OutBuffer::Share(buffer))});
  if (wasEmpty) event_.Set();
  return true;
}

void CallBackThread::Run(Thread*) {
  std::list<Item> batch;
  for (;;) {
    {
      CritScope cs(&crit_);
      sending_ = false;
      if (!running_) return;
      // The whole list at once, under one lock; served in posting order below.
      batch.splice(batch.end(), items_);
      sending_ = !batch.empty();
    }
    if (batch.empty()) {
      event_.Wait(Event::kForever);
      continue;
    }
    while (!batch.empty()) {
      if (stopping_.load(std::memory_order_relaxed)) {
        batch.clear();  // dropped with the queued ones
        break;
      }
      Item& item = batch.front();
      if (item.target) item.target->Send(item.idSession, item.buffer.get(), item.channel);
      batch.pop_front();
    }
  }
}

void CallBackThread::Stop() {
  std::list<Item> dropped;
  {
    CritScope cs(&crit_);
    if (running_) {
      running_ = false;
      stopping_.store(true);
      dropped.swap(items_);
      event_.Set();
    }
  }
  dropped.clear();
  thread_.Stop();
}

bool CallBackThread::Idle() {
  CritScope cs(&crit_);
  return items_.empty() && !sending_;
}

}  // namespace duv
