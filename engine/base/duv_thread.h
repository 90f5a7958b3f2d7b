#pragma once

#include <pthread.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "engine/base/duv_criticalsection.h"
#include "engine/base/duv_event.h"
#include "engine/base/duv_messagequeue.h"

namespace duv {

class Thread;

// What Start runs instead of the thread's own message loop.
class Runnable {
 public:
  virtual ~Runnable() = default;
  virtual void Run(Thread* thread) = 0;
};

enum ThreadPriority {
  PRIORITY_IDLE = -1,
  PRIORITY_NORMAL = 0,
  PRIORITY_ABOVE_NORMAL = 1,
  PRIORITY_HIGH = 2,
};

// The current-thread registry: each platform thread's Thread object, or null.
class ThreadManager {
 public:
  // Created once per process; the first caller's thread gets a wrapping
  // Thread object (not owned, never freed) as its current thread.
  static ThreadManager* Instance();

  Thread* CurrentThread();
  void SetCurrentThread(Thread* thread);

 private:
  ThreadManager() = default;

  Thread* first_wrapper_ = nullptr;  // never freed, see Instance()
};

// A thread with its own message queue. Any thread may post, send, stop or join;
// the thread itself gets and dispatches. Pending sends are guarded by crit_.
class Thread : public MessageQueue {
 public:
  // Longest name the OS keeps for a thread (without the terminator).
  static constexpr size_t kOsNameMax = 15;

  Thread();
  ~Thread() override;

  static Thread* Current();

  // Refused while running. With `object`, " 0x<address>" is appended, cut to
  // 15 characters.
  bool SetName(const std::string& name, const void* object = nullptr);
  const std::string& name() const { return name_; }
  // Refused while running.
  bool SetPriority(int priority);
  int priority() const { return priority_; }

  bool Start(Runnable* runnable = nullptr);
  virtual void Stop();
  // Processes messages for ever.
  virtual void Run();
  // cms ms (kForever: until quitting). False when the loop ended because the queue quits.
  bool ProcessMessages(int cms);
  void Join();
  bool IsRunning();
  bool IsOwned() const { return owned_; }

  // Synchronous delivery: returns once the handler has run on this thread.
  // The data belongs to the handler; a refused send deletes it.
  virtual void Send(MessageHandler* handler, uint32_t id = 0, MessageData* data = nullptr);

  void ReceiveSends() override;

  // False (with a warning) when the sleep was interrupted.
  static bool SleepMs(int ms);

  // Runs on this thread between taking each message and dispatching it. Set before Start.
  void SetTakenHookForTesting(std::function<void(const Message&)> hook) { taken_hook_ = std::move(hook); }

 protected:
  // Also the pending sends that match, waking their senders.
  void ClearQueued(MessageHandler* handler, uint32_t id, MessageList* removed) override;

  // Wraps an existing platform thread: not owned, cannot be started.
  struct WrapTag {};
  explicit Thread(WrapTag);

 private:
  struct PendingSend {
    Thread* sender;
    Message msg;
    bool* ready;
  };
  static void* PreRun(void* arg);
  void RunEntry(Runnable* runnable);
  void ReceiveSendsFrom(const Thread* sender);
  // Wakes every sender still waiting on this thread (data deleted).
  void CancelPendingSends();

  friend class ThreadManager;
  friend class AutoThread;

  std::list<PendingSend> sendlist_;  // guarded by crit_
  bool accepting_sends_ = false;      // guarded by crit_
  std::string name_;
  int priority_ = PRIORITY_NORMAL;
  Event running_{true, false};
  pthread_t thread_{};
  bool owned_ = true;
  std::function<void(const Message&)> taken_hook_;
};

// Gives the calling thread a Thread object for the wrapper's lifetime when it
// has none (a thread not started through Thread::Start).
class AutoThread : public Thread {
 public:
  AutoThread();
  ~AutoThread() override;
};

// A FIFO of messages with a lock and a condition; any thread may push or pop.
class BlockingQueue {
 public:
  BlockingQueue();
  ~BlockingQueue();
  void Push(uint32_t id, MessageData* data);
  void PushMany(uint32_t id, MessageData* const* data, size_t count);
  // Waits for a message; false exactly when it is the quit item.
  bool Pop(Message* msg);
  // Waits for at least one message and moves every queued one to the end of `out`,
  // oldest first (the quit item among them), so one consumer takes a burst under one lock.
  void PopAll(std::list<Message>* out);
  size_t size();

 private:
  CriticalSection crit_;
  ConditionVariable cond_{&crit_};
  std::list<Message> queue_;  // guarded by crit_
};

struct ThreadRecord;

// What a thread group's worker runs; it receives the worker's record.
class RunnableEx {
 public:
  virtual ~RunnableEx() = default;
  virtual void Run(ThreadRecord* record) = 0;
};

struct ThreadRecord {
  int tag = 0;
  std::unique_ptr<Thread> thread;
  RunnableEx* runnable = nullptr;  // not owned
  uint64_t user_data = 0;
  Event stop_event{true, false};
  Event started_event{false, false};
};

// A pool of named worker threads. Used from any thread; crit_ guards the records.
class ThreadGroup {
 public:
  ThreadGroup();
  ~ThreadGroup();
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  // Starts a worker running `runnable`; returns its thread once it runs, or null.
  Thread* AddThread(RunnableEx* runnable, int tag, uint64_t userData, const std::string& name,
                    int priority = PRIORITY_NORMAL);
  // Signals every stop event, then stops and joins every worker.
  void StopAll();
  int Count(int tag);

 private:
  class RunnableImpl : public Runnable {
   public:
    explicit RunnableImpl(ThreadGroup* group) : group_(group) {}
    void Run(Thread* thread) override;

   private:
    ThreadGroup* group_;
  };

  RunnableImpl impl_{this};
  CriticalSection crit_;
  std::list<std::unique_ptr<ThreadRecord>> records_;
};

}  // namespace duv
