/*
 * Runs message loops on platform threads and lets other threads hand them work. Start creates the
 * pthread, whose entry makes the object current there and runs the given Runnable or the message
 * loop; Stop ends the loop and joins. Send queues a call in the target's sendlist_ and sleeps
 * until it is marked ready under the target's crit_, whether it was run, cleared or cancelled.
 * AutoThread lends an object to a thread that has none, BlockingQueue is a separate hand-over with
 * its own lock, and ThreadGroup manages workers built on Thread.
 */
#include "engine/base/duv_thread.h"

#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>

#include "engine/base/duv_logging.h"
#include "engine/base/duv_time.h"

namespace duv {

namespace {

thread_local Thread* t_current = nullptr;

// The kernel's id is the one system tools show, unlike the value of pthread_self.
long KernelThreadId() { return static_cast<long>(syscall(SYS_gettid)); }

struct StartRecord {
  Thread* thread;
  Runnable* runnable;
};

}  // namespace

// ---- ThreadManager ----

ThreadManager* ThreadManager::Instance() {
  // A local static is initialised once even when several threads arrive together. The lambda works
  // through m because calling Instance() again from inside the initialisation would be undefined.
  static ThreadManager* manager = [] {
    auto* m = new ThreadManager();
    // The first caller's thread keeps its wrapper for the life of the process. The manager
    // holds it too: the first caller may be a short-lived thread whose own reference ends.
    if (!t_current) {
      m->first_wrapper_ = new Thread(Thread::WrapTag{});
      m->SetCurrentThread(m->first_wrapper_);
    }
    return m;
  }();
  return manager;
}

Thread* ThreadManager::CurrentThread() { return t_current; }

void ThreadManager::SetCurrentThread(Thread* thread) { t_current = thread; }

// ---- Thread ----

Thread::Thread() { SetName("Thread", this); }

// Setting running_ makes Start, SetName and SetPriority refuse, so the name has to be set first;
// clearing owned_ makes Join return at once, as this object did not create the thread.
Thread::Thread(WrapTag) {
  SetName("Thread", this);
  owned_ = false;
  thread_ = pthread_self();
  accepting_sends_ = true;
  running_.Set();
}

Thread::~Thread() {
  // The join still runs what is queued: the queue stays listed until then, so a handler
  // ended elsewhere meanwhile is cleared from it and waited for, as on a running thread.
  Quit();
  Join();
  Unlist();
  Thread::ClearQueued(nullptr, kMessageIdAny, nullptr);
}

Thread* Thread::Current() { return ThreadManager::Instance()->CurrentThread(); }

bool Thread::SetName(const std::string& name, const void* object) {
  if (IsRunning()) return false;
  name_ = name;
  if (object) {
    char suffix[16];
    sprintfn(suffix, sizeof(suffix), " 0x%p", object);
    name_ += suffix;
  }
  return true;
}

bool Thread::SetPriority(int priority) {
  if (IsRunning()) return false;
  priority_ = priority;
  return true;
}

// A zero wait only polls. Start sets the event and Join resets it, so a thread whose Run has
// returned still counts as running until it is joined.
bool Thread::IsRunning() { return running_.Wait(0) == Event::kSignaled; }

bool Thread::Start(Runnable* runnable) {
  if (!owned_ || IsRunning()) return false;
  Restart();
  // Done on the starting thread, so that if no manager exists yet, the permanent first wrapper
  // goes to the starter and not to the new worker.
  ThreadManager::Instance();

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  bool scheduled = false;
  if (priority_ == PRIORITY_IDLE) {
    DUV_LOG(LS_WARNING) << "PRIORITY_IDLE not supported";
  } else if (priority_ == PRIORITY_ABOVE_NORMAL || priority_ == PRIORITY_HIGH) {
    if (pthread_attr_setschedpolicy(&attr, SCHED_RR) != 0) {
      DUV_LOG(LS_ERROR) << "pthread_attr_setschedpolicy";
    }
    sched_param param{};
    if (pthread_attr_getschedparam(&attr, &param) != 0) {
      DUV_LOG(LS_ERROR) << "pthread_attr_getschedparam";
    }
    param.sched_priority = priority_ == PRIORITY_HIGH ? 6 : 4;
    if (pthread_attr_setschedparam(&attr, &param) != 0) {
      DUV_LOG(LS_ERROR) << "pthread_attr_setschedparam";
    }
    // Without this the policy above would be silently ignored.
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    scheduled = true;
  }

  {
    CritScope lock(&crit_);
    // Set before the thread exists, so a Send that comes right after Start is queued and not
    // refused while the worker is still on its way to its loop.
    accepting_sends_ = true;
  }
  // The new thread takes ownership in PreRun. While creation fails the record is still ours: the
  // retry reuses it, and the error path deletes it.
  auto* record = new StartRecord{this, runnable};
  int error = pthread_create(&thread_, &attr, PreRun, record);
  pthread_attr_destroy(&attr);
  if (error == EPERM && scheduled) {
    // The process may not raise priorities: run at normal priority instead.
    DUV_LOG_ERRNO(LS_WARNING, error) << "Thread " << name_ << ": priority " << priority_
                                     << " not permitted, starting at normal priority";
    error = pthread_create(&thread_, nullptr, PreRun, record);
  }
  if (error != 0) {
    DUV_LOG(LS_ERROR) << "Unable to create pthread, error " << error;
    delete record;
    CritScope lock(&crit_);
    accepting_sends_ = false;
    return false;
  }
  running_.Set();
  return true;
}

void* Thread::PreRun(void* arg) {
  std::unique_ptr<StartRecord> record(static_cast<StartRecord*>(arg));
  record->thread->RunEntry(record->runnable);
  return nullptr;
}

void Thread::RunEntry(Runnable* runnable) {
  ThreadManager::Instance()->SetCurrentThread(this);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  // With SIGPIPE blocked, a write to a closed socket fails with EPIPE on this thread and does not
  // end the process.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // The OS keeps 15 characters; the object keeps the whole name.
  pthread_setname_np(pthread_self(), name_.substr(0, kOsNameMax).c_str());

  const long tid = KernelThreadId();
  DUV_LOG(LS_INFO) << "Thread " << name_ << " Id = " << tid << " begin.";
  if (runnable) {
    runnable->Run(this);
  } else {
    Run();
  }
  // Senders still queued would otherwise wait for ever, as nobody reads sendlist_ once the loop
  // has ended.
  CancelPendingSends();
  DUV_LOG(LS_INFO) << "Thread " << name_ << " Id = " << tid << " end.";
  ThreadManager::Instance()->SetCurrentThread(nullptr);
}

void Thread::Run() { ProcessMessages(kForever); }

bool Thread::ProcessMessages(int cms) {
  const bool timed = cms != kForever;
  const uint64_t end = timed ? Now() + static_cast<uint64_t>(cms) : 0;
  int left = cms;
  for (;;) {
    Message msg;
    // Get fails both when the time is up and when the queue quits; only the second makes the
    // result false.
    if (!Get(&msg, left)) return !IsQuitting();
    if (taken_hook_) taken_hook_(msg);
    Dispatch(&msg);
    if (timed) {
      // The subtraction is signed because a slow handler can overrun the deadline: with end 1100
      // and the clock at 1130 it gives -30 and the loop stops, where an unsigned difference would
      // wrap to a huge wait.
      const int64_t remaining = static_cast<int64_t>(end) - static_cast<int64_t>(Now());
      if (remaining < 0) return true;
      left = static_cast<int>(remaining);
    }
  }
}

// Quit comes first, or Join would wait for a loop that never ends. Called on the thread itself,
// this only quits, since Join refuses there.
void Thread::Stop() {
  Quit();
  Join();
}

void Thread::Join() {
  if (!IsRunning() || !owned_) return;
  if (Current() == this) {
    DUV_LOG(LS_ERROR) << "Thread " << name_ << " cannot join itself";
    return;
  }
  pthread_join(thread_, nullptr);
  // Only after this reset can the object be renamed or started again.
  running_.Reset();
}

void Thread::Send(MessageHandler* handler, uint32_t id, MessageData* data) {
  Message msg;
  msg.handler = handler;
  msg.id = id;
  msg.data = data;

  Thread* current = Current();
  if (current == this) {
    // Run at once, but in a frame like any other, so a clear elsewhere waits for it.
    MarkQueued(handler);
    EnsureListed();
    DispatchFrame frame;
    {
      CritScope lock(&crit_);
      EnterFrameLocked(&frame, msg);
    }
    CallHandler(&frame, &msg);
    return;
  }
  // The target needs a Thread object to wake when it answers, so a thread without one borrows a
  // wrapper for the length of this call.
  std::optional<AutoThread> wrapper;
  if (!current) {
    wrapper.emplace();
    current = Current();
  }

  // Lives on this stack while the target holds a pointer to it. That holds good because Send does
  // not return before the flag is true, so whatever takes an entry out of sendlist_ must set its
  // flag and wake the sender, or this call hangs.
  bool ready = false;
  EnsureListed();
  {
    CritScope lock(&crit_);
    // A quitting or finished thread would never answer: refuse.
    if (quitting_ || !accepting_sends_) {
      delete data;
      return;
    }
    MarkQueued(handler);
    sendlist_.push_back({current, msg, &ready});
  }
  WakeUp();

  bool waited = false;
  crit_.Enter();
  // The flag is read under the target's lock, which is dropped while we run handlers or sleep. A
  // wake-up may be about something else, hence the loop. If A and B send to each other, each runs
  // the other's call here and both return.
  while (!ready) {
    crit_.Leave();
    // Answer what the target sends us meanwhile, so mutual sends complete.
    current->ReceiveSendsFrom(this);
    current->WaitWakeUp(kForever);
    waited = true;
    crit_.Enter();
  }
  crit_.Leave();
  // Our wait may have eaten a wake-up meant for an unrelated post.
  if (waited) current->WakeUp();
}

void Thread::ReceiveSends() { ReceiveSendsFrom(nullptr); }

// A null sender takes every pending send; otherwise only those of that thread are taken and the
// rest stay queued. Each is removed under the lock but run outside it, so the handler may itself
// send or post to this thread.
void Thread::ReceiveSendsFrom(const Thread* sender) {
  for (;;) {
    PendingSend send{};
    DispatchFrame frame;
    {
      CritScope lock(&crit_);
      auto it = sendlist_.begin();
      while (it != sendlist_.end() && sender && it->sender != sender) ++it;
      if (it == sendlist_.end()) return;
      send = *it;
      sendlist_.erase(it);
      // In the same hold of the lock, so a Clear sees the send either queued or running.
      if (send.msg.handler) EnterFrameLocked(&frame, send.msg);
    }
    if (send.msg.handler) CallHandler(&frame, &send.msg);
    // The sender reads its flag under our lock.
    CritScope lock(&crit_);
    *send.ready = true;
    // Woken while the lock is still held: once it is released, the sender can see its flag, return
    // from Send and destroy the wrapper this pointer refers to.
    send.sender->WakeUp();
  }
}

void Thread::CancelPendingSends() {
  std::vector<MessageData*> dead;
  {
    CritScope lock(&crit_);
    // Refusing new sends and emptying the list happen in one hold of the lock, so no send can slip
    // in between and wait unanswered.
    accepting_sends_ = false;
    for (auto& send : sendlist_) {
      dead.push_back(send.msg.data);
      *send.ready = true;
      send.sender->WakeUp();
    }
    sendlist_.clear();
  }
  // Deleted after the lock is released, so no data destructor runs while crit_ is held.
  for (MessageData* d : dead) delete d;
}

// A matching sender is released although its handler never ran. Its message goes to removed, whose
// owner then has the data, or the data is deleted when removed is null. The base class then does
// the same job for posted messages.
void Thread::ClearQueued(MessageHandler* handler, uint32_t id, MessageList* removed) {
  std::vector<MessageData*> dead;
  {
    CritScope lock(&crit_);
    for (auto it = sendlist_.begin(); it != sendlist_.end();) {
      if (!it->msg.Match(handler, id)) {
        ++it;
        continue;
      }
      if (removed) removed->push_back(it->msg);
      else if (it->msg.data) dead.push_back(it->msg.data);
      *it->ready = true;
      it->sender->WakeUp();
      it = sendlist_.erase(it);
    }
  }
  for (MessageData* d : dead) delete d;
  MessageQueue::ClearQueued(handler, id, removed);
}

bool Thread::SleepMs(int ms) {
  timespec ts{};
  // The split keeps the nanoseconds below one second, as nanosleep requires: 1500 ms becomes 1 s
  // and 500000000 ns.
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = (ms % 1000) * 1000000L;
  if (nanosleep(&ts, nullptr) != 0) {
    DUV_LOG_ERRNO(LS_WARNING, errno) << "nanosleep() returning early";
    return false;
  }
  return true;
}

// ---- AutoThread ----

AutoThread::AutoThread() {
  ThreadManager::Instance();
  {
    CritScope lock(&crit_);
    accepting_sends_ = true;
  }
  // Does nothing when the thread already has an object, which is also the case if the Instance
  // call above has just created the first wrapper.
  if (!ThreadManager::Instance()->CurrentThread()) ThreadManager::Instance()->SetCurrentThread(this);
}

AutoThread::~AutoThread() {
  Unlist();
  Quit();
  // Releases threads that queued a send to this wrapper and would otherwise wait on an object that
  // is going away.
  CancelPendingSends();
  if (ThreadManager::Instance()->CurrentThread() == this) ThreadManager::Instance()->SetCurrentThread(nullptr);
}

// ---- BlockingQueue ----

BlockingQueue::BlockingQueue() = default;

BlockingQueue::~BlockingQueue() {
  for (auto& m : queue_) delete m.data;
}

void BlockingQueue::Push(uint32_t id, MessageData* data) {
  CritScope lock(&crit_);
  Message msg;
  msg.id = id;
  msg.data = data;
  queue_.push_back(msg);
  cond_.Signal();
}

void BlockingQueue::PushMany(uint32_t id, MessageData* const* data, size_t count) {
  CritScope lock(&crit_);
  for (size_t i = 0; i < count; ++i) {
    Message msg;
    msg.id = id;
    msg.data = data[i];
    queue_.push_back(msg);
  }
  // Several items may wait for several poppers.
  cond_.Broadcast();
}

// A quit item is used up by the one consumer that pops it, so three consumers waiting here need
// three of them.
bool BlockingQueue::Pop(Message* msg) {
  CritScope lock(&crit_);
  while (queue_.empty()) cond_.Wait();
  *msg = queue_.front();
  queue_.pop_front();
  return msg->id != kMessageIdQuit;
}

void BlockingQueue::PopAll(std::list<Message>* out) {
  CritScope lock(&crit_);
  while (queue_.empty()) cond_.Wait();
  // Moves the list nodes without copying messages and leaves queue_ empty.
  out->splice(out->end(), queue_);
}

size_t BlockingQueue::size() {
  CritScope lock(&crit_);
  return queue_.size();
}

// ---- ThreadGroup ----

ThreadGroup::ThreadGroup() = default;

ThreadGroup::~ThreadGroup() { StopAll(); }

Thread* ThreadGroup::AddThread(RunnableEx* runnable, int tag, uint64_t userData, const std::string& name,
                               int priority) {
  ThreadRecord* record = nullptr;
  {
    CritScope lock(&crit_);
    auto owned = std::make_unique<ThreadRecord>();
    owned->tag = tag;
    owned->runnable = runnable;
    owned->user_data = userData;
    owned->thread = std::make_unique<Thread>();
    // Name and priority have to be set before Start, since both are refused on a running thread.
    owned->thread->SetName(name);
    owned->thread->SetPriority(priority);
    // The worker looks its record up under crit_, so it waits for the append.
    if (!owned->thread->Start(&impl_)) return nullptr;
    record = owned.get();
    records_.push_back(std::move(owned));
  }
  // Waited for outside crit_, because the worker needs that lock to find its record before it can
  // set the event.
  record->started_event.Wait(Event::kForever);
  return record->thread.get();
}

// One impl_ serves all workers, so each finds its own record by its Thread pointer. The start
// event is set before the runnable is called, so AddThread returns even when the runnable works
// for a long time.
void ThreadGroup::RunnableImpl::Run(Thread* thread) {
  ThreadRecord* record = nullptr;
  {
    CritScope lock(&group_->crit_);
    for (auto& r : group_->records_) {
      if (r->thread.get() == thread) record = r.get();
    }
  }
  if (!record) return;
  record->started_event.Set();
  if (record->runnable) record->runnable->Run(record);
}

void ThreadGroup::StopAll() {
  std::list<std::unique_ptr<ThreadRecord>> records;
  {
    CritScope lock(&crit_);
    // All stop events are set before the first join, so the workers wind down side by side and not
    // one after another.
    for (auto& r : records_) r->stop_event.Set();
    records.swap(records_);
  }
  // Joined outside crit_, so a worker that still calls Count on its way out is not blocked. The
  // local list keeps the records alive until all are joined.
  for (auto& r : records) r->thread->Stop();
}

// Workers whose runnable has already returned are counted too, as records leave the list only in
// StopAll.
int ThreadGroup::Count(int tag) {
  CritScope lock(&crit_);
  int n = 0;
  for (auto& r : records_) n += r->tag == tag ? 1 : 0;
  return n;
}

}  // namespace duv
