#pragma once

// Typed signals connecting an event source to member functions of receivers.
// A signal keeps its connections; a receiver (derived from has_slots) keeps the
// set of signals connected to it, so whichever goes first cuts the connections
// between them. Single-threaded: a signal and its receivers are used from one
// thread at a time.
//
// Emission is safe against re-entry: a slot may disconnect itself or any other
// receiver, connect new receivers (called from the next emit on), destroy its
// own receiver, or destroy the signal itself.

#include <cstddef>
#include <list>
#include <memory>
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

// The connection list and its bookkeeping, shared by signal0..signal8.
template <class Policy, class... Args>
class _signal_base : public _signal_base_interface, public Policy {
 public:
  _signal_base() = default;
  _signal_base(const _signal_base&) = delete;
  _signal_base& operator=(const _signal_base&) = delete;
  ~_signal_base() override {
    disconnect_all();
    // Tell every running emit (nested ones too) that the signal is gone.
    if (dying_flag_) *dying_flag_ = true;
  }

  bool is_empty() const {
    for (const auto& e : connections_)
      if (e.live) return false;
    return true;
  }

  size_t connection_count() const {
    size_t n = 0;
    for (const auto& e : connections_) n += e.live ? 1 : 0;
    return n;
  }

  void disconnect_all() {
    lock_block<Policy> lock(this);
    for (auto& e : connections_) {
      if (!e.live) continue;
      e.live = false;
      e.conn->getdest()->signal_disconnect(this);
    }
    Compact();
  }

  // Removes every connection to the receiver and tells the receiver.
  void disconnect(has_slots_interface* receiver) {
    lock_block<Policy> lock(this);
    bool found = false;
    for (auto& e : connections_) {
      if (e.live && e.conn->getdest() == receiver) {
        e.live = false;
        found = true;
      }
    }
    Compact();
    if (found) receiver->signal_disconnect(this);
  }

  // Same as disconnect: the receiver's set stays true even when this is called from
  // outside, so it never reaches back to this signal after the signal is gone. (A
  // receiver that is disconnecting itself has emptied its set already.)
  void slot_disconnect(has_slots_interface* receiver) override { disconnect(receiver); }

  void slot_duplicate(const has_slots_interface* from, has_slots_interface* to) override {
    lock_block<Policy> lock(this);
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
    lock_block<Policy> lock(this);
    has_slots_interface* dest = conn->getdest();
    connections_.push_back({std::move(conn), true});
    dest->signal_connect(this);
  }

  void Emit(Args... args) {
    // Locked by hand: when a slot destroys the signal there is nothing left to unlock.
    this->lock();
    if (connections_.empty()) {
      this->unlock();
      return;
    }
    bool dying = false;
    bool* const outer_flag = dying_flag_;
    dying_flag_ = &dying;
    ++emitting_;
    // Connections added by the slots join after `last` and wait for the next emit.
    const auto last = std::prev(connections_.end());
    for (auto it = connections_.begin();; ++it) {
      if (it->live) {
        it->conn->emit(args...);
        if (dying) {
          // The signal was destroyed by the slot: touch no member, pass it on.
          if (outer_flag) *outer_flag = true;
          return;
        }
      }
      if (it == last) break;
    }
    dying_flag_ = outer_flag;
    --emitting_;
    Compact();
    this->unlock();
  }

 private:
  // Dead entries stay in the list while an emit walks it.
  void Compact() {
    if (emitting_ > 0) return;
    connections_.remove_if([](const Entry& e) { return !e.live; });
  }

  std::list<Entry> connections_;
  int emitting_ = 0;
  bool* dying_flag_ = nullptr;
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
