#pragma once

// One SG-RUDP connection as a protocol core: the two-packet handshake, the 50 ms tick's
// time-outs, reset and close, around the send and receive sides. No thread, socket or
// timer of its own: the socket feeds it datagrams and ticks with the time, it puts its
// datagrams on the wire through `put` and reports through `Events`, both called inside.
// Not locked: the transport's lock guards it with its socket.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/io/sgrudp/io_sgrudp_packet.h"
#include "engine/io/sgrudp/io_sgrudp_receiver.h"
#include "engine/io/sgrudp/io_sgrudp_sender.h"

namespace duv {

class IoESGRudpConnection {
 public:
  enum State : int {
    kClosed = 0,
    kProbing = 1,
    kConnectSent = 2,
    kAcceptPrepared = 4,
    kEstablished = 8,
    kFailed = 15,
  };
  static constexpr uint32_t kDefaultTimeoutMs = 75000;
  static constexpr int64_t kReassemblyCheckMs = 100;
  static constexpr int kResetCopies = 4;
  static constexpr int64_t kProbeGiveUpMs = 10000;
  static constexpr int64_t kProbeIntervalMs = 100;
  // Error codes the events carry.
  static constexpr int kTimedOut = 10060;
  static constexpr int kResetByPeer = 64;
  static constexpr int kClosedByUser = -1;

  struct Events {
    virtual ~Events() = default;
    virtual void OnConnected(int /*error*/) {}
    virtual void OnAccepted() {}
    // The connection is dead (state 15) or, before it was up, gone (state 0).
    virtual void OnFailed(int /*error*/) {}
    virtual void OnReadable() {}
    // Probing: the probe requests are due again on every shared session; false when
    // they could not be sent (the connect fails).
    virtual bool OnProbeDue() { return true; }
  };
  using Put = std::function<void(const std::vector<uint8_t>&)>;

  IoESGRudpConnection(uint32_t socketId, uint32_t channel, std::string connId, int64_t now,
                      Put put, Events* events);

  // Where this end's numbering starts, before it connects or accepts: 255 unless a test
  // or fuzzer starts it near the wrap. Numbers outside the cycle are ignored.
  void StartNumberingAt(uint32_t sequence) {
    if (state_ == kClosed && IsRudpSequence(sequence)) sender_.set_nextSequence(sequence);
  }

  int state() const { return state_; }
  uint32_t peerSocketId() const { return peerId_; }
  const std::string& connId() const { return connId_; }

  // Active open: the connect packet goes out and is repeated until answered or the
  // time-out (0 means the default 75000 ms) has passed.
  bool Connect(int64_t now, uint32_t timeoutMs);
  // The connect packet, from state 0 or 1.
  bool SendConnect(int64_t now);
  // Active open over shared sessions: probes first (the owner sends them now and on each
  // OnProbeDue); the answer's arrival is OnProbeAnswer. No answer in 10 s: 10060.
  bool ConnectProbing(int64_t now, uint32_t timeoutMs);
  // The probe answer chose the path: the connect packet goes out.
  bool OnProbeAnswer(int64_t now);
  // Passive open: waits for a connect packet.
  bool PrepareAccept();
  // A datagram from the peer (the transport has matched it to this connection).
  void OnDatagram(const uint8_t* data, size_t length, int64_t now);
  // The 50 ms work.
  void OnTick(int64_t now);
  // The user's close: a live connection tells the peer with 4 resets.
  void Close();

  // A reliable message; false when refused (not established, empty, too big, on a
  // control type) or while more than 65535 bytes are unacknowledged (the caller's request
  // waits).
  bool SendMessage(uint16_t channel, const uint8_t* data, size_t length, int64_t now);
  // An unreliable datagram (948 bytes without channel, 1024 on one); false when refused
  // (too big, on a control type).
  bool SendDatagram(uint16_t channel, const uint8_t* data, size_t length);
  // The oldest datagram with its prefix; one too big for `room` is dropped.
  bool ReceiveDatagram(uint8_t* out, size_t room, size_t* copied, bool* dropped) {
    return receiver_.TakeDatagram(out, room, copied, dropped);
  }
  // Whole messages into `out`, as the receiver's copy does.
  bool Receive(uint8_t* out, size_t room, size_t* copied) {
    return receiver_.CopyOut(out, room, copied);
  }

 private:
  RudpIds Ids() const;
  void OnConnectPacket(const RudpHead& head, const uint8_t* body, size_t length, int64_t now);
  void OnAcceptPacket(const RudpHead& head, const uint8_t* body, size_t length, int64_t now);
  void OnAckPacket(const RudpHead& head, const uint8_t* body, size_t length, int64_t now);
  void OnResetPacket();
  void OnDataPacket(const RudpHead& head, const uint8_t* body, size_t length, int64_t now);
  void SendAck(const RudpHead& head, const IoESGRudpReceiver::Ack& ack);
  void AckHandshake(const RudpHead& head, int64_t now);
  void Pump(int64_t now);
  void Fail(int error);

  const uint32_t socketId_;
  const uint32_t channel_;
  std::string connId_;
  Put put_;
  Events* events_;
  int state_ = kClosed;
  uint32_t peerId_ = 0xFFFFFFFFu;
  bool peerKnown_ = false;
  uint32_t timeoutMs_ = kDefaultTimeoutMs;
  int64_t connectTime_ = 0;
  int64_t probeStart_ = 0;
  int64_t lastProbe_ = 0;
  int64_t lastReassemblyCheck_ = 0;
  IoESGRudpSender sender_;
  IoESGRudpReceiver receiver_;
  // The accept answer as first sent: a repeated connect gets the same one again.
  std::vector<uint8_t> acceptAnswer_;
};

}  // namespace duv
