#pragma once

// Typed signals connecting an event source to member functions of receivers.
// A signal keeps its connections; a receiver (derived from has_slots) keeps the
// set of signals connected to it, so whichever goes first cuts the connections
// between them.
//
// Threads: a signal may be emitted from several threads at once (an engine
// handler's signals are: its sessions' managers and the timer worker each emit
// on their own thread); the slots of one signal may then run at the same time on
// those threads, and a receiver whose slots can be reached so guards its own
// state. No lock of the signal is held while a slot runs. Connecting,
// disconnecting and destroying stay with one thread at a time per receiver (a
// receiver's set of signals follows the single-threaded policy), and a signal is
// destroyed only when no other thread emits it.
//
// What that costs: emits take the list without a lock while slots run, so the list is
// never changed in place; each connect, disconnect and duplicate copies it whole, and
// filling a signal with n receivers copies n²/2 entries (1,000 take milliseconds). No
// engine signal has more than three receivers; one meant for many would need another
// list.
//
// What a receiver may rely on: a disconnect (disconnect, disconnect_all, or the
// receiver's own disconnect_all) made outside any slot returns only once the
// calls of the removed connections that other threads had begun have returned;
// after it no slot of the receiver runs from this signal. Two rules keep that
// wait from deadlocking:
// - Within a slot (of any signal, on the calling thread) a disconnect does not
//   wait: two slots on two threads that drop each other's receivers would
//   otherwise wait for each other for ever, and a slot never waits for itself.
//   A receiver dropped from within a slot must therefore be out of reach of
//   other threads' emits by then (the engine waits for its handlers' emissions
//   itself before it detaches them).
// - The thread that disconnects must not hold what the slots it waits for take
//   (a lock of the receiver's, a thread they send to).
// has_slots' destructor runs after the derived receiver's members are gone, so a
// receiver whose slots other threads reach calls disconnect_all() first in its
// own destructor.
//
// Emission is safe against re-entry: a slot may disconnect itself or any other
// receiver, connect new receivers (called from the next emit on), destroy its
// own receiver, or destroy the signal itself.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace sigslot {

class single_threaded {
 public:
  virtual ~single_threaded() = default;
  void lock() {}
  void unlock() {}
};

// Brackets a scope with the policy's lock and unlock.
template <class Policy>
class lock_block {
 public:
  explicit lock_block(Policy* p) : p_(p) { p_->lock(); }
  ~lock_block() { p_->unlock(); }
  lock_block(const lock_block&) = delete;
  lock_block& operator=(const lock_block&) = delete;

 private:
  Policy* p_;
};

class has_slots_interface;

class _signal_base_interface {
 public:
  // Removes every connection to the receiver.
  virtual void slot_disconnect(has_slots_interface* receiver) = 0;
  // Adds a copy of every connection to `from`, bound to `to`.
  virtual void slot_duplicate(const has_slots_interface* from, has_slots_interface* to) = 0;

 protected:
  virtual ~_signal_base_interface() = default;
};

class has_slots_interface {
 public:
  virtual void signal_connect(_signal_base_interface* sender) = 0;
  virtual void signal_disconnect(_signal_base_interface* sender) = 0;
  virtual void disconnect_all() = 0;

 protected:
  virtual ~has_slots_interface() = default;
};

template <class Policy = single_threaded>
class has_slots : public has_slots_interface, public Policy {
 public:
  has_slots() = default;
  // A copied receiver is connected to the same signals as the original.
  has_slots(const has_slots& other) : has_slots_interface(), Policy() {
    lock_block<Policy> lock(this);
    for (auto* sender : other.senders_) {
      sender->slot_duplicate(&other, this);
      senders_.insert(sender);
    }
  }
  has_slots& operator=(const has_slots&) = delete;
  ~has_slots() override { has_slots::disconnect_all(); }

  void signal_connect(_signal_base_interface* sender) override {
    lock_block<Policy> lock(this);
    senders_.insert(sender);
  }
  void signal_disconnect(_signal_base_interface* sender) override {
    lock_block<Policy> lock(this);
    senders_.erase(sender);
  }
  void disconnect_all() override {
    lock_block<Policy> lock(this);
    // Take the set first: slot_disconnect never calls back, but be safe anyway.
    std::set<_signal_base_interface*> senders;
    senders.swap(senders_);
    for (auto* sender : senders) sender->slot_disconnect(this);
  }

  size_t connected_signal_count() const { return senders_.size(); }

 private:
  std::set<_signal_base_interface*> senders_;
};

template <class... Args>
class _connection_base {
 public:
  virtual ~_connection_base() = default;
  virtual has_slots_interface* getdest() const = 0;
  virtual void emit(Args... args) = 0;
  virtual std::unique_ptr<_connection_base> clone() const = 0;
  virtual std::unique_ptr<_connection_base> duplicate(has_slots_interface* newdest) const = 0;
};

template <class Dest, class... Args>
class _connection : public _connection_base<Args...> {
 public:
  using Method = void (Dest::*)(Args...);
  _connection(Dest* object, Method method) : dest_(object), method_(method) {}

  has_slots_interface* getdest() const override { return dest_; }
  // Cast at call time: a receiver being copied is not yet a Dest when its
  // connections are duplicated.
  void emit(Args... args) override { (static_cast<Dest*>(dest_)->*method_)(args...); }
  std::unique_ptr<_connection_base<Args...>> clone() const override {
    return std::make_unique<_connection>(*this);
  }
  std::unique_ptr<_connection_base<Args...>> duplicate(has_slots_interface* newdest) const override {
    return std::unique_ptr<_connection_base<Args...>>(new _connection(newdest, method_));
  }

 private:
  _connection(has_slots_interface* dest, Method method) : dest_(dest), method_(method) {}

  has_slots_interface* dest_;
  Method method_;
};

// How many slot calls the calling thread is inside, of any signal: a disconnect made
// within a slot does not wait for other threads (see the top of this file).
inline int& _slot_depth() {
  thread_local int depth = 0;
  return depth;
}

// The connection list and its bookkeeping, shared by signal0..signal8.
//
// The list is immutable once published: connect and disconnect build a new one under
// mu_ and replace it, and each emit walks the list it took when it began, held by a
// shared pointer. Removed entries thus go as soon as the last emit that took them ends,
// however the emits of several threads overlap. Each entry carries its own live flag,
// checked before each call, so a connection removed during an emit is not called by it,
// and the count of its calls running, which a disconnect waits on.
//
// count_ mirrors the list's size for readers that take no lock: emitting, checking and
// destroying a signal that has no connection cost an atomic load.
template <class Policy, class... Args>
class _signal_base : public _signal_base_interface, public Policy {
 public:
  _signal_base() = default;
  _signal_base(const _signal_base&) = delete;
  _signal_base& operator=(const _signal_base&) = delete;
  ~_signal_base() override { disconnect_all(); }

  bool is_empty() const { return connection_count() == 0; }
  size_t connection_count() const { return count_.load(std::memory_order_acquire); }

  // Connection entries still in memory: those connected, and removed ones that an emit
  // under way still holds.
  size_t entry_count() const {
    std::lock_guard<std::mutex> lock(mu_);
    return entries_ ? entries_->load() : 0;
  }

  void disconnect_all() {
    if (is_empty()) return;
    std::shared_ptr<const List> gone;
    {
      std::lock_guard<std::mutex> lock(mu_);
      gone.swap(list_);
      PublishLocked(nullptr);
    }
    if (!gone) return;
    for (const auto& e : *gone) e->live.store(false);
    for (const auto& e : *gone) e->conn->getdest()->signal_disconnect(this);
    WaitForCalls(*gone);
  }

  // Removes every connection to the receiver and tells the receiver.
  void disconnect(has_slots_interface* receiver) {
    if (is_empty()) return;
    List gone;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!list_) return;
      auto kept = std::make_shared<List>();
      kept->reserve(list_->size());
      for (const auto& e : *list_) (e->conn->getdest() == receiver ? gone : *kept).push_back(e);
      if (gone.empty()) return;
      PublishLocked(std::move(kept));
    }
    for (const auto& e : gone) e->live.store(false);
    receiver->signal_disconnect(this);
    WaitForCalls(gone);
  }

  // Same as disconnect: the receiver's set stays true even when this is called from
  // outside, so it never reaches back to this signal after the signal is gone. (A
  // receiver that is disconnecting itself has emptied its set already.)
  void slot_disconnect(has_slots_interface* receiver) override { disconnect(receiver); }

  void slot_duplicate(const has_slots_interface* from, has_slots_interface* to) override {
    if (is_empty()) return;
    std::lock_guard<std::mutex> lock(mu_);
    if (!list_) return;
    auto next = std::make_shared<List>(*list_);
    for (const auto& e : *list_) {
      if (e->conn->getdest() == from) next->push_back(NewEntryLocked(e->conn->duplicate(to)));
    }
    PublishLocked(std::move(next));
  }

 protected:
  void Add(std::unique_ptr<_connection_base<Args...>> conn) {
    has_slots_interface* dest = conn->getdest();
    {
      std::lock_guard<std::mutex> lock(mu_);
      auto next = std::make_shared<List>();
      next->reserve((list_ ? list_->size() : 0) + 1);
      if (list_) *next = *list_;
      next->push_back(NewEntryLocked(std::move(conn)));
      PublishLocked(std::move(next));
    }
    dest->signal_connect(this);
  }

  void Emit(Args... args) {
    if (is_empty()) return;
    std::shared_ptr<const List> list;
    {
      std::lock_guard<std::mutex> lock(mu_);
      list = list_;
    }
    if (!list) return;
    // From here on only `list` is touched: a slot may destroy the signal.
    for (const auto& e : *list) {
      // Checked once counted: a disconnect that cleared the flag before the count
      // rose does not wait for this call, so the call must not happen.
      Call call(*e);
      if (e->live.load()) e->conn->emit(args...);
    }
  }

 private:
  using Counter = std::atomic<size_t>;

  struct Entry {
    Entry(std::unique_ptr<_connection_base<Args...>> c, std::shared_ptr<Counter> entries)
        : conn(std::move(c)), entries_(std::move(entries)) {
      entries_->fetch_add(1, std::memory_order_relaxed);
    }
    ~Entry() { entries_->fetch_sub(1, std::memory_order_relaxed); }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    const std::unique_ptr<_connection_base<Args...>> conn;
    std::atomic<bool> live{true};
    std::atomic<int> running{0};  // calls of this entry under way, on any thread
    std::atomic<int> waiters{0};  // disconnects waiting for them to end

   private:
    const std::shared_ptr<Counter> entries_;  // may outlive the signal, as the entry may
  };
  using List = std::vector<std::shared_ptr<Entry>>;

  std::shared_ptr<Entry> NewEntryLocked(std::unique_ptr<_connection_base<Args...>> conn) {
    if (!entries_) entries_ = std::make_shared<Counter>(0);
    return std::make_shared<Entry>(std::move(conn), entries_);
  }

  // One call of an entry, counted while it runs. The flag and the count are
  // sequentially consistent on both sides: either the emit sees the entry dead, or
  // the disconnect sees the call and waits for it.
  class Call {
   public:
    explicit Call(Entry& e) : e_(e) {
      e_.running.fetch_add(1);
      ++_slot_depth();
    }
    ~Call() {
      --_slot_depth();
      if (e_.running.fetch_sub(1) == 1 && e_.waiters.load() > 0) e_.running.notify_all();
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

   private:
    Entry& e_;
  };

  // Waits until the calls of the removed entries running on other threads have
  // returned, unless this thread is itself inside a slot.
  static void WaitForCalls(const List& removed) {
    if (_slot_depth() > 0) return;
    for (const auto& e : removed) {
      e->waiters.fetch_add(1);
      for (int n = e->running.load(); n != 0; n = e->running.load()) e->running.wait(n);
      e->waiters.fetch_sub(1);
    }
  }

  void PublishLocked(std::shared_ptr<const List> next) {
    if (next && next->empty()) next.reset();
    const size_t n = next ? next->size() : 0;
    list_ = std::move(next);
    count_.store(n, std::memory_order_release);
  }

  mutable std::mutex mu_;             // guards list_, entries_ and the writing of count_
  std::shared_ptr<const List> list_;  // null when nothing is connected
  std::atomic<size_t> count_{0};
  std::shared_ptr<Counter> entries_;  // made with the first entry
};

template <class Policy, class... Args>
class signal_n : public _signal_base<Policy, Args...> {
 public:
  // `method` may belong to a base class of the receiver.
  template <class Receiver, class Dest>
  void connect(Receiver* receiver, void (Dest::*method)(Args...)) {
    Dest* dest = receiver;
    this->Add(std::make_unique<_connection<Dest, Args...>>(dest, method));
  }

  void emit(Args... args) { this->Emit(args...); }
  void operator()(Args... args) { this->Emit(args...); }
};

template <class P = single_threaded>
using signal0 = signal_n<P>;
template <class A1, class P = single_threaded>
using signal1 = signal_n<P, A1>;
template <class A1, class A2, class P = single_threaded>
using signal2 = signal_n<P, A1, A2>;
template <class A1, class A2, class A3, class P = single_threaded>
using signal3 = signal_n<P, A1, A2, A3>;
template <class A1, class A2, class A3, class A4, class P = single_threaded>
using signal4 = signal_n<P, A1, A2, A3, A4>;
template <class A1, class A2, class A3, class A4, class A5, class P = single_threaded>
using signal5 = signal_n<P, A1, A2, A3, A4, A5>;
template <class A1, class A2, class A3, class A4, class A5, class A6, class P = single_threaded>
using signal6 = signal_n<P, A1, A2, A3, A4, A5, A6>;
template <class A1, class A2, class A3, class A4, class A5, class A6, class A7, class P = single_threaded>
using signal7 = signal_n<P, A1, A2, A3, A4, A5, A6, A7>;
template <class A1, class A2, class A3, class A4, class A5, class A6, class A7, class A8,
          class P = single_threaded>
using signal8 = signal_n<P, A1, A2, A3, A4, A5, A6, A7, A8>;

}  // namespace sigslot
