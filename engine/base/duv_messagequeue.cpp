/*
 * Carries messages from posting threads to handlers. Post appends to an ordinary list and
 * PushDelayed to a heap with the earliest trigger in front, both waking the getter; Get moves due
 * delayed messages into the list, hands out the front one and otherwise sleeps until something may
 * be due. Get records what it took and Dispatch keeps a frame while the handler runs, so a Clear
 * from another thread can cancel the first and wait out the second. A process-wide list of queues
 * lets a dying handler be cleared from them all.
 */
#include "engine/base/duv_messagequeue.h"

#include <algorithm>
#include <memory>

#include "engine/base/duv_logging.h"
#include "engine/base/duv_time.h"

namespace duv {

// The process's live queues. Never destroyed: handlers and queues may still go
// away while static objects are torn down. Lock order: this lock, then a
// queue's lock; a queue never takes this lock while holding its own.
class MessageQueueManager {
 public:
  static MessageQueueManager& Instance() {
    static MessageQueueManager* manager = new MessageQueueManager();
    return *manager;
  }

  void Add(MessageQueue* q, std::atomic<bool>* listed) {
    CritScope lock(&crit_);
    // Two first posts can both pass the unlocked test in EnsureListed; the exchange under the lock
    // lets one of them insert the queue.
    if (listed->exchange(true)) return;
    queues_.push_back(q);
  }
  void Remove(MessageQueue* q) {
    CritScope lock(&crit_);
    queues_.erase(std::remove(queues_.begin(), queues_.end(), q), queues_.end());
  }
  // The waits come after this lock is left: a handler being dispatched may itself
  // need the list (its first post to a new queue, the end of another handler).
  void Clear(MessageHandler* handler) {
    std::vector<MessageQueue*> busy;
    {
      CritScope lock(&crit_);
      for (MessageQueue* q : queues_) {
        q->ClearQueued(handler, kMessageIdAny, nullptr);
        // The pin is taken while the list lock is held, so a queue being destroyed cannot get past
        // Unlist before Unpin, and the pointer in busy stays valid for the wait below.
        if (q->PinIfDispatchedElsewhere(handler)) busy.push_back(q);
      }
    }
    for (MessageQueue* q : busy) {
      q->AwaitDispatchesOf(handler, kMessageIdAny);
      q->Unpin();
    }
  }

 private:
  CriticalSection crit_;
  std::vector<MessageQueue*> queues_;
};

namespace {

bool SameMessage(const Message& a, const Message& b) {
  return a.handler == b.handler && a.id == b.id && a.data == b.data;
}

}  // namespace

void ClearFromAllQueues(MessageHandler* handler) { MessageQueueManager::Instance().Clear(handler); }

MessageHandler::~MessageHandler() {
  // A handler whose flag was never set skips the walk over the queues.
  if (queued_.load(std::memory_order_relaxed)) ClearFromAllQueues(this);
}

MessageQueue::MessageQueue() : clock_([] { return TimeMillis(); }) {}

void MessageQueue::EnsureListed() {
  if (!listed_.load()) MessageQueueManager::Instance().Add(this, &listed_);
}

void MessageQueue::Unlist() {
  // A queue that was never listed, or is already unlisted, has nothing to remove, so a second call
  // returns here.
  if (!listed_.exchange(false)) return;
  MessageQueueManager::Instance().Remove(this);
  // Pins are taken only while listed: none comes after the removal.
  CritScope lock(&crit_);
  while (pins_ > 0) {
    ++waiters_;
    changed_.Wait();
    --waiters_;
  }
}

MessageQueue::~MessageQueue() {
  SignalQueueDestroyed();
  Unlist();
  MessageQueue::ClearQueued(nullptr, kMessageIdAny, nullptr);
}

void MessageQueue::SetClockForTesting(Clock clock) { clock_ = std::move(clock); }

uint64_t MessageQueue::Now() const { return clock_(); }

void MessageQueue::Quit() {
  {
    CritScope lock(&crit_);
    quitting_ = true;
  }
  // A getter asleep in WaitWakeUp has to wake to see the flag. Get tests it after draining the
  // ordinary list, so messages that are already due are still handed out.
  WakeUp();
}

bool MessageQueue::IsQuitting() {
  CritScope lock(&crit_);
  return quitting_;
}

void MessageQueue::Restart() {
  CritScope lock(&crit_);
  quitting_ = false;
}

bool MessageQueue::WaitWakeUp(int cms) {
  return wakeup_.Wait(cms < 0 ? Event::kForever : static_cast<uint32_t>(cms)) == Event::kSignaled;
}

bool MessageQueue::Peek(Message* msg, int cmsWait) {
  {
    CritScope lock(&crit_);
    // Until Get takes the kept message, repeated peeks return the same one without waiting.
    if (peek_kept_) {
      *msg = peeked_;
      return true;
    }
  }
  for (;;) {
    if (!Get(msg, cmsWait)) return false;
    {
      CritScope lock(&crit_);
      // Kept in the peeked slot, where Clear finds it, unless Clear took it already.
      const bool cleared = taken_ == Taken::kCleared;
      // The message goes back to being queued rather than taken, so a later Clear finds it in the
      // peeked slot and a Dispatch does not mistake it for one in hand.
      taken_ = Taken::kNone;
      if (!cleared) {
        peeked_ = *msg;
        peek_kept_ = true;
        return true;
      }
    }
    delete msg->data;
    *msg = Message();
  }
}

bool MessageQueue::Get(Message* msg, int cmsWait, bool /*processIo*/) {
  {
    CritScope lock(&crit_);
    // What was taken before and never dispatched is the caller's affair now.
    taken_ = Taken::kNone;
    if (peek_kept_) {
      *msg = peeked_;
      peek_kept_ = false;
      taken_msg_ = *msg;
      taken_ = Taken::kLive;
      return true;
    }
  }
  const uint64_t start = Now();
  for (;;) {
    ReceiveSends();
    int64_t delayNext = kForever;
    // Due messages are moved once per wake-up; the inner loop then drains the list without looking
    // at the heap again, and delayNext keeps the time to the first message not yet due.
    bool firstPass = true;
    for (;;) {
      {
        CritScope lock(&crit_);
        if (firstPass) {
          firstPass = false;
          // Due delayed messages join the ordinary queue behind what is there.
          const uint64_t now = Now();
          while (!delayed_.empty()) {
            const DelayedMessage& top = delayed_.front();
            if (top.trigger > now) {
              delayNext = static_cast<int64_t>(top.trigger - now);
              break;
            }
            // The copy comes before pop_heap, because top refers to the front element that
            // pop_heap moves away.
            queue_.push_back(top.msg);
            std::pop_heap(delayed_.begin(), delayed_.end(), Later());
            delayed_.pop_back();
          }
        }
        if (queue_.empty()) break;
        *msg = queue_.front();
        queue_.pop_front();
        // Taken in the same hold of the lock: no Clear can come between.
        if (msg->id != kMessageIdDispose) {
          taken_msg_ = *msg;
          taken_ = Taken::kLive;
        }
      }
      if (msg->stamp != 0) {
        // The stamp is the posting time plus kTimeSensitiveMs, so a message taken 20 ms after its
        // stamp is logged with a delay of 20 + kTimeSensitiveMs.
        const int32_t late = TimeDiff(static_cast<uint32_t>(Now()), msg->stamp);
        if (late > 0) {
          DUV_LOG(LS_WARNING) << "Get" << ": " << "id: " << msg->id << "  delay: "
                              << (static_cast<int64_t>(late) + kTimeSensitiveMs) << "ms";
        }
      }
      // A dispose message exists to have its payload deleted here, outside the lock and on the
      // getter's thread; it is never returned to the caller.
      if (msg->id == kMessageIdDispose) {
        delete msg->data;
        *msg = Message();
        continue;
      }
      return true;
    }

    if (IsQuitting()) return false;

    int64_t cmsNext = delayNext;
    if (cmsWait != kForever) {
      // With cmsWait 100, 30 ms gone and the next delayed message due in 50 ms, left is 70 and the
      // sleep is 50.
      const int64_t left = std::max<int64_t>(0, cmsWait - static_cast<int64_t>(Now() - start));
      cmsNext = delayNext == kForever ? left : std::min(left, delayNext);
    }
    WaitWakeUp(cmsNext > INT32_MAX ? INT32_MAX : static_cast<int>(cmsNext));
    // With cmsWait 0 Get makes one pass over the queue and returns false here if nothing was
    // ready.
    if (cmsWait != kForever && static_cast<int64_t>(Now() - start) >= cmsWait) return false;
  }
}

void MessageQueue::Post(MessageHandler* handler, uint32_t id, MessageData* data, bool timeSensitive) {
  // Comes before this queue's lock is taken, since listing takes the list lock and that one must
  // be first.
  EnsureListed();
  bool refused = false;
  {
    CritScope lock(&crit_);
    refused = quitting_;
    if (!refused) {
      Message msg;
      msg.handler = handler;
      msg.id = id;
      msg.data = data;
      MarkQueued(handler);
      if (timeSensitive) {
        msg.stamp = static_cast<uint32_t>(Now() + kTimeSensitiveMs);
        if (msg.stamp == 0) msg.stamp = 1;  // 0 means "not time-sensitive"
      }
      queue_.push_back(msg);
    }
  }
  // A refused payload goes outside the lock: its destructor may end a handler.
  if (refused) {
    delete data;
    return;
  }
  // Called after the lock is released, so a woken getter need not block on it at once.
  WakeUp();
}

void MessageQueue::PushDelayed(int64_t delay, uint64_t trigger, const Message& msg) {
  EnsureListed();
  bool refused = false;
  {
    CritScope lock(&crit_);
    refused = quitting_;
    if (!refused) {
      MarkQueued(msg.handler);
      delayed_.push_back({delay, trigger, next_seq_++, msg});
      std::push_heap(delayed_.begin(), delayed_.end(), Later());
    }
  }
  if (refused) {
    delete msg.data;
    return;
  }
  WakeUp();
}

void MessageQueue::PostDelayed(int cmsDelay, MessageHandler* handler, uint32_t id, MessageData* data) {
  DUV_CHECK_GE(cmsDelay, 0);
  Message msg;
  msg.handler = handler;
  msg.id = id;
  msg.data = data;
  PushDelayed(cmsDelay, Now() + static_cast<uint64_t>(cmsDelay), msg);
}

void MessageQueue::PostAt(uint32_t stamp, MessageHandler* handler, uint32_t id, MessageData* data) {
  const uint64_t now = Now();
  const int64_t delay = TimeDiff(stamp, static_cast<uint32_t>(now));
  Message msg;
  msg.handler = handler;
  msg.id = id;
  msg.data = data;
  // A delay of -60 at now = 100 gives trigger 40, already due; a delay of -156 would wrap below
  // zero, so the trigger becomes 0 instead.
  const uint64_t trigger = delay < 0 && static_cast<uint64_t>(-delay) > now ? 0 : now + delay;
  PushDelayed(delay, trigger, msg);
}

void MessageQueue::Clear(MessageHandler* handler, uint32_t id, MessageList* removed) {
  ClearQueued(handler, id, removed);
  // A message already being handled can't be withdrawn, so this waits until other threads have
  // left it. The caller must hold no lock that the running handler needs.
  if (handler) AwaitDispatchesOf(handler, id);
}

// Withdraws matching messages from the taken record, the peeked slot, the list and the heap,
// without waiting for running handlers. With removed given, queued messages go there with their
// payloads undeleted; otherwise the payloads are deleted here.
void MessageQueue::ClearQueued(MessageHandler* handler, uint32_t id, MessageList* removed) {
  std::vector<MessageData*> dead;
  {
    CritScope lock(&crit_);
    auto take = [&](const Message& m) {
      if (removed) removed->push_back(m);
      else if (m.data) dead.push_back(m.data);
    };
    // Its Dispatch drops it and deletes the data, which the getter holds meanwhile.
    if (taken_ == Taken::kLive && taken_msg_.Match(handler, id)) taken_ = Taken::kCleared;
    if (peek_kept_ && peeked_.Match(handler, id)) {
      take(peeked_);
      peek_kept_ = false;
    }
    for (auto it = queue_.begin(); it != queue_.end();) {
      if (it->Match(handler, id)) {
        take(*it);
        it = queue_.erase(it);
      } else {
        ++it;
      }
    }
    auto keep = delayed_.begin();
    for (auto& d : delayed_) {
      if (d.msg.Match(handler, id)) take(d.msg);
      else *keep++ = d;
    }
    delayed_.erase(keep, delayed_.end());
    // Closing the gaps in place can break the heap order, which Get and GetDelay rely on to find
    // the earliest trigger in front.
    std::make_heap(delayed_.begin(), delayed_.end(), Later());
  }
  // Payload destructors run outside the lock: they may post.
  for (MessageData* d : dead) delete d;
}

bool MessageQueue::DispatchedElsewhereLocked(const MessageHandler* handler, uint32_t id) const {
  const pthread_t self = pthread_self();
  for (const DispatchFrame* f = frames_; f; f = f->outer) {
    // Frames of the calling thread don't count: a handler that clears itself from its own
    // OnMessage would otherwise wait for itself forever.
    if (f->handler == handler && (id == kMessageIdAny || f->id == id) && !pthread_equal(f->thread, self)) {
      return true;
    }
  }
  return false;
}

void MessageQueue::AwaitDispatchesOf(const MessageHandler* handler, uint32_t id) {
  CritScope lock(&crit_);
  // A wake-up says that some frame or pin is gone, not which one, so the condition is tested again
  // each time.
  while (DispatchedElsewhereLocked(handler, id)) {
    ++waiters_;
    changed_.Wait();
    --waiters_;
  }
}

bool MessageQueue::PinIfDispatchedElsewhere(const MessageHandler* handler) {
  CritScope lock(&crit_);
  if (!DispatchedElsewhereLocked(handler, kMessageIdAny)) return false;
  ++pins_;
  return true;
}

void MessageQueue::Unpin() {
  CritScope lock(&crit_);
  --pins_;
  if (waiters_ > 0) changed_.Broadcast();
}

void MessageQueue::EnterFrameLocked(DispatchFrame* frame, const Message& msg) {
  frame->handler = msg.handler;
  frame->id = msg.id;
  frame->thread = pthread_self();
  // Frames live on the stack of Dispatch and form a list through outer, innermost first, covering
  // nested dispatches and other threads alike.
  frame->outer = frames_;
  frames_ = frame;
}

void MessageQueue::LeaveFrameLocked(DispatchFrame* frame) {
  // The innermost, unless a handler left a loop of its own by an unusual way.
  DispatchFrame** link = &frames_;
  while (*link && *link != frame) link = &(*link)->outer;
  if (*link) *link = frame->outer;
  if (waiters_ > 0) changed_.Broadcast();
}

void MessageQueue::CallHandler(DispatchFrame* frame, Message* msg) {
  // The handler may end itself here; the frame keeps only its address.
  msg->handler->OnMessage(msg);
  CritScope lock(&crit_);
  LeaveFrameLocked(frame);
}

void MessageQueue::Dispatch(Message* msg) {
  DispatchFrame frame;
  bool dropped = false;
  {
    CritScope lock(&crit_);
    // A message that doesn't match the taken record, such as one the caller built itself, is
    // dispatched without a check for clearing.
    if (taken_ != Taken::kNone && SameMessage(taken_msg_, *msg)) {
      dropped = taken_ == Taken::kCleared;
      taken_ = Taken::kNone;
    }
    // Entering the frame in the same hold of the lock leaves no gap: a Clear either came earlier
    // and marked the message, or comes later and finds the frame to wait for.
    if (!dropped && msg->handler) EnterFrameLocked(&frame, *msg);
  }
  if (dropped) {
    delete msg->data;
    msg->data = nullptr;
    return;
  }
  if (msg->handler) CallHandler(&frame, msg);
}

void MessageQueue::ReceiveSends() {}

// Milliseconds until the next message is due: 0 when one is waiting in the list or overdue,
// kForever when both list and heap are empty.
int MessageQueue::GetDelay() {
  CritScope lock(&crit_);
  if (!queue_.empty()) return 0;
  if (delayed_.empty()) return kForever;
  const uint64_t now = Now();
  const uint64_t trigger = delayed_.front().trigger;
  if (trigger <= now) return 0;
  return static_cast<int>(std::min<uint64_t>(trigger - now, INT32_MAX));
}

bool MessageQueue::empty() { return size() == 0; }

size_t MessageQueue::size() {
  CritScope lock(&crit_);
  // A message taken by Get is no longer counted, while one kept by Peek still is.
  return queue_.size() + delayed_.size() + (peek_kept_ ? 1 : 0);
}

}  // namespace duv
