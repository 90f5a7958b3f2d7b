#pragma once

// The receive side of one SG-RUDP connection as a protocol core: no thread, socket or
// timer of its own. The socket hands it each arriving data packet with the time, and
// takes from it the acknowledgement to send, whole messages (with their channel
// prefixes) for receive requests and datagrams for receive-from requests.
// Not locked: the transport's lock guards it with its socket.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "engine/io/sgrudp/io_sgrudp_packet.h"

namespace duv {

class IoESGRudpReceiver {
 public:
  // The receive map takes nothing further than this beyond the highest in-order number.
  static constexpr uint32_t kWindow = 320;
  static constexpr int64_t kReassemblyLimitMs = 20000;
  static constexpr int64_t kStateIntervalMs = 400;
  static constexpr size_t kMaxDatagrams = 64;
  static constexpr size_t kMaxDatagramBytes = 256 * 1024;
  static constexpr uint32_t kMaxReports = 16;

  enum class Result {
    kIgnored,    // outside the window or malformed: not acknowledged, the sender repeats it
    kDuplicate,  // had it already: acknowledged again
    kStored,     // new: acknowledged, and maybe messages became complete
    kBroken,     // the packets of one message disagree: the connection cannot go on
  };

  explicit IoESGRudpReceiver(int64_t now) : lastStateTime_(now) {}

  // The handshake packet (connect or accept answer) fixes where numbering starts.
  void Start(uint32_t sequence);

  // A reliable data packet. `ack` receives what to acknowledge: `send` false when
  // nothing goes out (no receive state due and no 0x8 flag).
  struct Ack {
    bool send = false;
    RudpReceiveState state;  // cumulative 0xFFFFFFFF: no receive state attached
  };
  Result OnReliable(const RudpHead& head, const uint8_t* payload, size_t length, int64_t now,
                    Ack* ack);
  // Notes a handshake packet as received for the acknowledgement (it carries no data).
  void AckOnly(const RudpHead& head, int64_t now, Ack* ack);

  // An unreliable datagram; dropped when the queue holds 64 or 256 KiB.
  bool OnDatagram(const RudpHead& head, const uint8_t* payload, size_t length);

  // True when a message has waited for its missing packets more than 20 s.
  bool ReassemblyExpired(int64_t now) const {
    return waiting_ && now - waitStart_ >= kReassemblyLimitMs;
  }

  // Copies whole packets (a channel's messages with their 7-byte prefix) into `out`
  // while they fit. True when the request is complete: a message end was copied, or
  // packets still wait that did not fit.
  bool CopyOut(uint8_t* out, size_t room, size_t* copied);
  bool HasInOrder() const { return !inOrder_.empty(); }

  // The oldest datagram with its prefix, when it fits `room`; one that does not fit is
  // dropped (false, `*dropped` set). False with nothing queued.
  bool TakeDatagram(uint8_t* out, size_t room, size_t* copied, bool* dropped);
  size_t QueuedDatagrams() const { return datagrams_.size(); }

  uint32_t lastDelivered() const { return lastDelivered_; }
  uint32_t highestInOrder() const { return highestInOrder_; }
  const std::vector<uint32_t> OutOfOrder() const;

 private:
  struct Stored {
    uint16_t channel = kSGRudpNoChannel;
    uint32_t sequence = 0;
    uint32_t flags = 0;
    uint16_t pkgCnt = 0;
    uint32_t messageLength = 0;
    std::vector<uint8_t> payload;
  };
  struct Entry {
    uint32_t sequence;
    uint32_t reports;
  };

  void Note(uint32_t sequence);
  void MakeAck(uint32_t flags, int64_t now, Ack* ack);
  // Moves every message that is complete after the last delivered one to the in-order
  // queue; false when one's packets disagree.
  bool Reassemble(int64_t now);
  static size_t PrefixOf(const Stored& p) {
    return (p.flags & kSGRudpFirst) && p.channel != kSGRudpNoChannel ? kSGRudpPrefix : 0;
  }

  uint32_t lastDelivered_ = kSGRudpFirstSequence - 1;
  uint32_t highestInOrder_ = kSGRudpFirstSequence - 1;
  std::map<uint32_t, Stored> map_;
  std::vector<Entry> outOfOrder_;
  uint32_t ackCounter_ = 0;
  int64_t lastStateTime_;
  bool waiting_ = false;  // a message waits for missing packets since waitStart_
  int64_t waitStart_ = 0;
  std::deque<Stored> inOrder_;
  std::deque<Stored> datagrams_;
  size_t datagramBytes_ = 0;
};

}  // namespace duv
