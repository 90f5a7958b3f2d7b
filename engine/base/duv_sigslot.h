#pragma once

// Typed signals connecting an event source to member functions of receivers.
// A signal keeps its connections; a receiver (derived from has_slots) keeps the
// set of signals connected to it, so whichever goes first cuts the connections
// between them.
//
// Threads: a signal may be emitted from several threads at once (an engine
// handler's signals are: its sessions' managers and the timer worker each emit
// on their own thread). Its connection list and emission bookkeeping are under
// the signal's own mutex, which is never held while a slot runs; the slots of
// one signal may then run at the same time on those threads, and a receiver
// whose slots can be reached so guards its own state. Connecting, disconnecting
// and destroying stay with one thread at a time per receiver (a receiver's set
// of signals follows the single-threaded policy), and a signal is destroyed only
// when no other thread emits it.
//
// Emission is safe against re-entry: a slot may disconnect itself or any other
// receiver, connect new receivers (called from the next emit on), destroy its
// own receiver, or destroy the signal itself.

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <set>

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

// The connection list and its bookkeeping, shared by signal0..signal8. mu_ guards
// the list, the entries' live flags, the emitting count and the frames of the
// emissions running; it is left before anything outside the signal is called,
// except a receiver's own set (signal_connect, signal_disconnect).
template <class Policy, class... Args>
class _signal_base : public _signal_base_interface, public Policy {
 public:
  _signal_base() = default;
  _signal_base(const _signal_base&) = delete;
  _signal_base& operator=(const _signal_base&) = delete;
  ~_signal_base() override {
    disconnect_all();
    // Tell every running emit (nested ones on this thread) that the signal is gone.
    std::lock_guard<std::mutex> lock(mu_);
    for (EmitFrame* f = frames_; f; f = f->outer) f->dying = true;
  }

  bool is_empty() const { return connection_count() == 0; }

  size_t connection_count() const {
    std::lock_guard<std::mutex> lock(mu_);
    size_t n = 0;
    for (const auto& e : connections_) n += e.live ? 1 : 0;
    return n;
  }

  void disconnect_all() {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& e : connections_) {
      if (!e.live) continue;
      e.live = false;
      e.conn->getdest()->signal_disconnect(this);
    }
    CompactLocked();
  }

  // Removes every connection to the receiver and tells the receiver.
  void disconnect(has_slots_interface* receiver) {
    bool found = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (auto& e : connections_) {
        if (e.live && e.conn->getdest() == receiver) {
          e.live = false;
          found = true;
        }
      }
      CompactLocked();
    }
    if (found) receiver->signal_disconnect(this);
  }

  // Same as disconnect: the receiver's set stays true even when this is called from
  // outside, so it never reaches back to this signal after the signal is gone. (A
  // receiver that is disconnecting itself has emptied its set already.)
  void slot_disconnect(has_slots_interface* receiver) override { disconnect(receiver); }

  void slot_duplicate(const has_slots_interface* from, has_slots_interface* to) override {
    std::lock_guard<std::mutex> lock(mu_);
    // Duplicates join the end; bound the walk so they are not duplicated again.
    const size_t n = connections_.size();
    auto it = connections_.begin();
    for (size_t i = 0; i < n; ++i, ++it) {
      if (it->live && it->conn->getdest() == from) connections_.push_back({it->conn->duplicate(to), true});
    }
  }

 protected:
  struct Entry {
    std::unique_ptr<_connection_base<Args...>> conn;
    bool live;
  };

  void Add(std::unique_ptr<_connection_base<Args...>> conn) {
    has_slots_interface* dest = conn->getdest();
    {
      std::lock_guard<std::mutex> lock(mu_);
      connections_.push_back({std::move(conn), true});
    }
    dest->signal_connect(this);
  }

  void Emit(Args... args) {
    EmitFrame frame;
    Cursor cursor;
    _connection_base<Args...>* conn = nullptr;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (connections_.empty()) return;
      frame.outer = frames_;
      frames_ = &frame;
      ++emitting_;
      // Connections added by the slots join after `last` and wait for the next emit.
      // No entry is erased while emitting_ is above 0, so the cursor stays valid.
      cursor.it = connections_.begin();
      cursor.last = std::prev(connections_.end());
      conn = cursor.StepLocked();
    }
    for (;;) {
      if (conn) {
        conn->emit(args...);
        // The signal was destroyed by the slot: touch no member.
        if (frame.dying) return;
      }
      std::lock_guard<std::mutex> lock(mu_);
      if (cursor.done) {
        EmitFrame** link = &frames_;
        while (*link != &frame) link = &(*link)->outer;
        *link = frame.outer;
        --emitting_;
        CompactLocked();
        return;
      }
      conn = cursor.StepLocked();
    }
  }

 private:
  // One running emit, on its thread's stack.
  struct EmitFrame {
    bool dying = false;  // set by the destructor, on the emitting thread (a slot of it)
    EmitFrame* outer = nullptr;
  };

  // An emit's walk over the entries it started with.
  struct Cursor {
    typename std::list<Entry>::iterator it, last;
    bool done = false;
    // Under mu_: the connection to call next (null for a dead entry), moving past it.
    _connection_base<Args...>* StepLocked() {
      _connection_base<Args...>* conn = it->live ? it->conn.get() : nullptr;
      done = it == last;
      if (!done) ++it;
      return conn;
    }
  };

  // Dead entries stay in the list while an emit walks it.
  void CompactLocked() {
    if (emitting_ > 0) return;
    connections_.remove_if([](const Entry& e) { return !e.live; });
  }

  mutable std::mutex mu_;
  std::list<Entry> connections_;
  int emitting_ = 0;
  EmitFrame* frames_ = nullptr;  // every running emit, on any thread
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
