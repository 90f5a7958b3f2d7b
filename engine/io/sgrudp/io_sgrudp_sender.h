#pragma once

// The send side of one SG-RUDP connection as a protocol core: no thread, socket or
// timer of its own. The socket appends messages, pumps it on its 50 ms tick and after
// each acknowledgement with the time and a function that puts a datagram on the wire,
// and hands it every acknowledgement that arrives.
// Not locked: the transport's lock guards it with its socket.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <vector>

#include "engine/io/sgrudp/io_sgrudp_packet.h"

namespace duv {

class IoESGRudpSender {
 public:
  static constexpr int kWindow = 20;                 // packets per pass
  static constexpr int kMaxInFlight = 4 * kWindow;   // before new packets wait
  static constexpr size_t kMaxInFlightBytes = 65535;  // before sends wait
  static constexpr int64_t kGiveUpMs = 18000;
  static constexpr int64_t kRewindMs = 500;
  static constexpr uint32_t kInitialEstimate = 400;

  using Put = std::function<void(const std::vector<uint8_t>&)>;

  explicit IoESGRudpSender(int64_t now) : lastRewind_(now) {}

  // Whether a send request may be taken now (it waits beyond 65535 bytes in flight).
  bool CanTakeSend() const { return inFlightBytes_ <= kMaxInFlightBytes; }
  // Cuts a message into packets on the send list; false for an empty one, one above
  // 1 MiB or one on a control type.
  bool AppendMessage(uint16_t channel, const uint8_t* data, size_t length);
  // A one-packet control message (connect in the connection-id form, accept answer).
  void AppendControl(uint16_t type, const std::vector<uint8_t>& body, bool connIdForm);

  // One transmission pass: new packets and those due again, at most 20. False when a
  // packet has gone unacknowledged for more than 18 s: the connection must fail.
  bool Pump(int64_t now, const RudpIds& ids, const Put& put);

  // Retires what the acknowledgement reports; the number of packets retired.
  size_t OnAck(const RudpHead& head, const RudpAckBody& body, int64_t now);

  // The retransmission interval: the estimate clamped to 100 ms below and to 2000 ms
  // or 2250 ms above.
  uint32_t RetransmitInterval() const;
  uint32_t estimate() const { return estimate_; }
  void SetEstimateForTesting(uint32_t ms) { estimate_ = ms; }
  uint32_t nextSequence() const { return nextSequence_; }
  void set_nextSequence(uint32_t s) { nextSequence_ = s; }
  int inFlight() const { return inFlight_; }
  size_t inFlightBytes() const { return inFlightBytes_; }
  size_t queued() const { return list_.size(); }

 private:
  struct Packet {
    uint16_t type = 0;
    uint32_t sequence = 0;
    uint32_t flags = 0;
    uint16_t pkgCnt = 1;
    bool connIdForm = false;
    std::vector<uint8_t> payload;
    int timesSent = 0;
    int64_t firstSend = 0;
    int64_t lastSend = 0;
  };
  using Iter = std::list<Packet>::iterator;

  Iter Retire(Iter it, int64_t now);

  uint32_t nextSequence_ = kSGRudpFirstSequence;
  std::list<Packet> list_;
  Iter cursor_ = list_.end();
  int inFlight_ = 0;
  size_t inFlightBytes_ = 0;
  uint32_t estimate_ = kInitialEstimate;
  int64_t lastRewind_;
};

}  // namespace duv
