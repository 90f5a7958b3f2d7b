#pragma once

// What the RUDP, SG-RUDP and pseudo-TCP transports share behind the emulated socket
// layer: the socket table with its handles and serials, the listeners known by the
// muxer session their connects arrive on, where a datagram came from, and the sockets'
// ticks on a timer wheel of the transport's own.

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "engine/base/duv_multipletimer.h"
#include "engine/base/duv_socketaddress.h"
#include "engine/io/faketcp/io_faketcp_socket.h"

namespace duv {

class IoSession;

// Where an arriving datagram came from: a shared UDP session of the muxer, or a carrier.
struct IoEUnitedArrival {
  IoSession* session = nullptr;
  IoEFakeTcpCarrier carrier;
  SocketAddress from;
  bool fromKnown = false;
};

// The sockets of one transport in slots of a fixed table, by the index bits of their
// handles. Ref owns a socket (a counted reference or a unique pointer). Not locked: the
// transport guards it with its own lock.
template <class Ref>
class IoEUnitedSocketTable {
 public:
  // Round robin hands out the slot after the last one taken; lowest free reuses handles
  // at once (pseudo-TCP's handles are its conversation numbers).
  enum class Order { kRoundRobin, kLowestFree };

  IoEUnitedSocketTable(int type, Order order) : type_(type), order_(order) {}

  // Empty slots for a start; Close takes every socket out and leaves no slot.
  void Open(int capacity) {
    slots_.clear();
    slots_.resize(static_cast<size_t>(capacity));
    next_ = 0;
    listeners_.clear();
  }
  std::vector<Ref> Close() {
    std::vector<Ref> out;
    for (Slot& slot : slots_) {
      if (slot.socket) out.push_back(std::move(slot.socket));
    }
    slots_.clear();
    listeners_.clear();
    return out;
  }
  int capacity() const { return static_cast<int>(slots_.size()); }

  // A socket from make(handle) in a free slot; its handle, or -1 when full.
  template <class Make>
  int Add(Make make) {
    const int n = capacity();
    for (int i = 0; i < n; ++i) {
      const int index = order_ == Order::kRoundRobin ? (next_ + i) % n : i;
      Slot& slot = slots_[static_cast<size_t>(index)];
      if (slot.socket) continue;
      next_ = (index + 1) % n;
      const int handle = MakeFakeTcpSocket(type_, index);
      slot.socket = make(handle);
      slot.serial = fakeTcpNewSocketSerial();
      return handle;
    }
    return -1;
  }

  // The socket a handle names (an empty Ref when none); only the index bits count.
  const Ref& Find(int s) const {
    const Slot* slot = SlotOf(s);
    return slot ? slot->socket : empty_;
  }
  // 0 when the handle names no socket.
  uint64_t Serial(int s) const {
    const Slot* slot = SlotOf(s);
    return slot && slot->socket ? slot->serial : 0;
  }
  // The socket leaves its slot, and any listener entry with it.
  Ref Take(int s) {
    Slot* slot = const_cast<Slot*>(SlotOf(s));
    if (!slot || !slot->socket) return Ref();
    const int index = fakeTcpSocketIndex(s);
    std::erase_if(listeners_, [index](const auto& e) { return e.second == index; });
    return std::move(slot->socket);
  }

  // Every socket, in table order.
  template <class F>
  void ForEach(F f) const {
    for (const Slot& slot : slots_) {
      if (slot.socket) f(slot.socket);
    }
  }
  // The first socket, in table order, that match accepts; an empty Ref when none.
  template <class Match>
  const Ref& FindIf(Match match) const {
    for (const Slot& slot : slots_) {
      if (slot.socket && match(slot.socket)) return slot.socket;
    }
    return empty_;
  }
  // The listener that answers for a muxer session (its connects and probes).
  void SetListener(const IoSession* session, int s) { listeners_[session] = fakeTcpSocketIndex(s); }
  const Ref& ListenerOf(const IoSession* session) const {
    auto it = listeners_.find(session);
    return it == listeners_.end() ? empty_ : Find(it->second);
  }
  void ForgetSession(const IoSession* session) { listeners_.erase(session); }

 private:
  struct Slot {
    Ref socket;
    uint64_t serial = 0;
  };
  const Slot* SlotOf(int s) const {
    if (s < 0) return nullptr;
    const auto index = static_cast<size_t>(fakeTcpSocketIndex(s));
    return index < slots_.size() ? &slots_[index] : nullptr;
  }

  const int type_;
  const Order order_;
  std::vector<Slot> slots_;
  int next_ = 0;
  std::map<const IoSession*, int> listeners_;
  static inline const Ref empty_{};
};

// The sockets' periodic ticks on the transport's own 1 ms wheel, one timer per socket
// with the id (event << 32) | handle; with the layer's manual ticks there is no wheel and
// the transport ticks its sockets from OnTick. Set, Kill and Stop may come from any thread.
class IoEUnitedTicks {
 public:
  IoEUnitedTicks(uint32_t event, uint32_t periodMs) : event_(event), periodMs_(periodMs) {}
  ~IoEUnitedTicks() { Stop(); }
  IoEUnitedTicks(const IoEUnitedTicks&) = delete;
  IoEUnitedTicks& operator=(const IoEUnitedTicks&) = delete;

  // False when the wheel would not start.
  bool Start(MultipleTimerSink* sink);
  // Joins the wheel's worker: the caller holds no lock that a tick takes.
  void Stop();
  bool manual() const { return manual_; }
  bool running() const { return running_; }
  void Set(int handle, bool on);
  void Kill(uint32_t event, int handle);
  static uint64_t Id(uint32_t event, int handle) {
    return (static_cast<uint64_t>(event) << 32) | static_cast<uint32_t>(handle);
  }

 private:
  const uint32_t event_;
  const uint32_t periodMs_;
  // Read under socket locks as well; set before any socket exists.
  std::atomic<bool> manual_{false};
  std::atomic<bool> running_{false};
  MultipleTimer timer_;
};

}  // namespace duv
