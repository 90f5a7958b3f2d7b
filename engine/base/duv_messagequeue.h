#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <vector>

#include "engine/base/duv_criticalsection.h"
#include "engine/base/duv_event.h"
#include "engine/base/duv_refcount.h"
#include "engine/base/duv_sigslot.h"

namespace duv {

class MessageHandler;

// Base of message payloads. A message's data belongs to the message: the
// handler that receives it, or whoever removes the message, deletes it.
class MessageData {
 public:
  MessageData() = default;
  virtual ~MessageData() = default;
  MessageData(const MessageData&) = delete;
  MessageData& operator=(const MessageData&) = delete;
};

template <class T>
class TypedMessageData : public MessageData {
 public:
  explicit TypedMessageData(const T& value) : value_(value) {}
  const T& data() const { return value_; }
  T& data() { return value_; }

 private:
  T value_;
};

// Holds one reference to a reference-counted object for the message's life.
template <class T>
class ScopedRefMessageData : public MessageData {
 public:
  explicit ScopedRefMessageData(T* object) : data_(object) {}
  const RefPtr<T>& data() const { return data_; }
  RefPtr<T>& data() { return data_; }

 private:
  RefPtr<T> data_;
};

// Ids with a fixed meaning in every queue.
constexpr uint32_t kMessageIdAny = 0xFFFFFFFFu;      // matches every id in Clear
constexpr uint32_t kMessageIdDispose = 0xFFFFFFFEu;  // Get deletes the data and skips it
constexpr uint32_t kMessageIdQuit = 0xFFFFFFFDu;     // the quit item of a BlockingQueue

struct Message {
  MessageHandler* handler = nullptr;
  uint32_t id = 0;
  MessageData* data = nullptr;
  // 32-bit ms stamp by which a time-sensitive message should be delivered; 0 otherwise.
  uint32_t stamp = 0;

  bool Match(const MessageHandler* h, uint32_t messageId) const {
    return (h == nullptr || h == handler) && (messageId == kMessageIdAny || messageId == id);
  }
};

using MessageList = std::list<Message>;

// Base of every message receiver. Destroying a handler removes the messages
// still addressed to it from every live queue, and waits for one being dispatched
// to it on another thread. That wait comes after the subclass's members are gone:
// a handler that another thread may destroy while its OnMessage runs clears its
// own messages first thing in its own destructor (MessageQueue::Clear).
class MessageHandler {
 public:
  MessageHandler() = default;
  virtual ~MessageHandler();
  MessageHandler(const MessageHandler&) = delete;
  MessageHandler& operator=(const MessageHandler&) = delete;

  virtual void OnMessage(Message* msg) = 0;

 private:
  friend class MessageQueue;
  // Set when a message for this handler first enters a queue. Most handlers (every
  // stream, for one) never get a message: they go without visiting the queues.
  std::atomic<bool> queued_{false};
};

// Removes every message addressed to `handler` from every live queue, and waits
// for one being dispatched to it on another thread (see MessageQueue::Clear).
void ClearFromAllQueues(MessageHandler* handler);

class MessageQueueManager;

// A queue of immediate and delayed messages. Any thread may post, clear, ask
// the delay or quit (crit_ guards the queues); only the owning thread gets,
// peeks and dispatches.
//
// A message stays in the queue's sight until its handler returns: from Get to
// Dispatch it is the taken message, and while its handler runs it has a frame
// on the dispatching thread's stack. Clear drops a taken message that matches
// (Dispatch then deletes its data instead of running the handler) and, called
// for one handler from another thread, waits for that handler's frames to end,
// so a handler may go as soon as Clear returns. On the dispatching thread Clear
// never waits: the frames there are its own callers.
class MessageQueue {
 public:
  static constexpr int kForever = -1;
  static constexpr uint32_t kTimeSensitiveMs = 150;
  // Monotonic milliseconds, 64-bit so that delayed messages never misorder
  // when a 32-bit counter wraps.
  using Clock = std::function<uint64_t()>;

  MessageQueue();
  virtual ~MessageQueue();

  // Emitted first thing in the destructor.
  sigslot::signal0<> SignalQueueDestroyed;

  virtual void Quit();
  virtual bool IsQuitting();
  virtual void Restart();

  // Waits up to cmsWait ms (kForever: no limit, 0: no wait). False on time-out
  // or when quitting with nothing left.
  virtual bool Get(Message* msg, int cmsWait = kForever, bool processIo = true);
  virtual bool Peek(Message* msg, int cmsWait = 0);
  // A refused post (the queue is quitting) deletes the data: the caller has no
  // way to learn that it still owns it.
  virtual void Post(MessageHandler* handler, uint32_t id = 0, MessageData* data = nullptr,
                    bool timeSensitive = false);
  virtual void PostDelayed(int cmsDelay, MessageHandler* handler, uint32_t id = 0,
                           MessageData* data = nullptr);
  // `stamp` is a 32-bit ms stamp of this queue's clock (it may lie in the past).
  virtual void PostAt(uint32_t stamp, MessageHandler* handler, uint32_t id = 0,
                      MessageData* data = nullptr);
  // Removes every matching message; into `removed` when given, else deleting its data.
  // A matching message taken by Get and not yet dispatched is dropped at its Dispatch
  // (it is not put in `removed`). With a handler, and from a thread other than the
  // one dispatching, also waits until no matching message is being dispatched.
  virtual void Clear(MessageHandler* handler, uint32_t id = kMessageIdAny, MessageList* removed = nullptr);
  // Hands the message to its handler, unless Clear dropped it since Get.
  virtual void Dispatch(Message* msg);
  virtual void ReceiveSends();
  // 0 when an immediate message waits, -1 when nothing waits, else ms to the
  // earliest delayed message.
  virtual int GetDelay();

  bool empty();
  size_t size();

  // Replaces the monotonic ms clock; for tests, before the queue is used.
  void SetClockForTesting(Clock clock);
  uint64_t Now() const;

 protected:
  struct DelayedMessage {
    int64_t delay;
    uint64_t trigger;  // 64-bit monotonic ms
    uint64_t seq;
    Message msg;
  };
  // Heap order: earliest trigger on top, then the earlier post.
  struct Later {
    bool operator()(const DelayedMessage& a, const DelayedMessage& b) const {
      return a.trigger != b.trigger ? a.trigger > b.trigger : a.seq > b.seq;
    }
  };

  // A message being handed to its handler, on the stack of the thread that does it;
  // frames nest when a handler runs a message loop of its own.
  struct DispatchFrame {
    const MessageHandler* handler = nullptr;
    uint32_t id = 0;
    pthread_t thread{};
    DispatchFrame* outer = nullptr;
  };
  // Both under crit_.
  void EnterFrameLocked(DispatchFrame* frame, const Message& msg);
  void LeaveFrameLocked(DispatchFrame* frame);
  // Runs msg's handler in `frame`, entered by the caller, and leaves it; the caller
  // holds no lock.
  void CallHandler(DispatchFrame* frame, Message* msg);

  // Removes what matches from the queues without waiting for a dispatch.
  virtual void ClearQueued(MessageHandler* handler, uint32_t id, MessageList* removed);

  void PushDelayed(int64_t delay, uint64_t trigger, const Message& msg);
  // Every way into a queue marks the message's handler.
  static void MarkQueued(MessageHandler* handler) {
    if (handler) handler->queued_.store(true, std::memory_order_relaxed);
  }
  void WakeUp() { wakeup_.Set(); }
  bool WaitWakeUp(int cms);

  Event wakeup_{false, false};
  bool quitting_ = false;  // guarded by crit_
  bool peek_kept_ = false;  // guarded by crit_ (Clear may drop it from any thread)
  Message peeked_;
  std::list<Message> queue_;
  std::vector<DelayedMessage> delayed_;
  uint64_t next_seq_ = 0;
  CriticalSection crit_;
  // The message Get handed out last, until its Dispatch; kCleared once Clear took it.
  enum class Taken : uint8_t { kNone, kLive, kCleared };
  Taken taken_ = Taken::kNone;  // guarded by crit_
  Message taken_msg_;           // guarded by crit_

  // Enters the queue in the process's list that handlers are cleared from, at its first
  // message: a queue under construction must not be reached there, since a subclass
  // (a thread) is still setting up what Clear uses.
  void EnsureListed();
  // Leaves that list. The most derived destructor calls it, for the same reason, before
  // its own members go but only once no thread runs the queue any more (a thread: after
  // its join), so that clears reach every message that may still be dispatched.
  // Also waits for clears from that list that still wait on this queue.
  void Unlist();

 private:
  friend class MessageQueueManager;

  // Under crit_: a matching message is being dispatched on another thread.
  bool DispatchedElsewhereLocked(const MessageHandler* handler, uint32_t id) const;
  void AwaitDispatchesOf(const MessageHandler* handler, uint32_t id);
  // For the list's clear, which waits outside the list's lock: a pinned queue
  // stays until it is unpinned (Unlist waits).
  bool PinIfDispatchedElsewhere(const MessageHandler* handler);
  void Unpin();

  Clock clock_;
  std::atomic<bool> listed_{false};
  DispatchFrame* frames_ = nullptr;  // guarded by crit_; the innermost first
  int waiters_ = 0;                  // guarded by crit_: threads waiting on changed_
  int pins_ = 0;                     // guarded by crit_
  // Signalled when a frame ends or a pin goes, to those waiting.
  ConditionVariable changed_{&crit_};
};

}  // namespace duv
