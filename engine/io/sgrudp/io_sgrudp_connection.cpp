/*
 * Runs one connection as a state machine with no thread or clock of its own: the owner passes in
 * the time, feeds arrivals to OnDatagram and calls OnTick regularly. Packets leave through put_
 * and outcomes through events_. A connecting side goes from closed, by way of probing if asked, to
 * connect-sent and then established; an accepting side calls PrepareAccept and is established by
 * the peer's connect packet. sender_ queues and repeats reliable packets, while receiver_ orders
 * arrivals and decides on acknowledgements.
 */
#include "engine/io/sgrudp/io_sgrudp_connection.h"

#include <utility>

namespace duv {

// events is kept as a plain pointer and called without a null test, so it has to be valid for as
// long as the connection is used.
IoESGRudpConnection::IoESGRudpConnection(uint32_t socketId, uint32_t channel, std::string connId,
                                         int64_t now, Put put, Events* events)
    : socketId_(socketId),
      channel_(channel),
      connId_(std::move(connId)),
      put_(std::move(put)),
      events_(events),
      sender_(now),
      receiver_(now) {}

RudpIds IoESGRudpConnection::Ids() const {
  RudpIds ids;
  ids.sender = socketId_;
  ids.receiver = peerId_;
  ids.connId = connId_;
  return ids;
}

bool IoESGRudpConnection::Connect(int64_t now, uint32_t timeoutMs) {
  if (state_ != kClosed) return false;
  timeoutMs_ = timeoutMs == 0 ? kDefaultTimeoutMs : timeoutMs;
  return SendConnect(now);
}

// Sends nothing itself: the first OnProbeDue comes kProbeIntervalMs later. The connect time-out is
// stored here but counts from SendConnect, so time spent probing does not shorten it.
bool IoESGRudpConnection::ConnectProbing(int64_t now, uint32_t timeoutMs) {
  if (state_ != kClosed) return false;
  timeoutMs_ = timeoutMs == 0 ? kDefaultTimeoutMs : timeoutMs;
  state_ = kProbing;
  probeStart_ = now;
  lastProbe_ = now;
  return true;
}

// A second answer finds the state already changed and is refused, so one connect goes out however
// many answers arrive.
bool IoESGRudpConnection::OnProbeAnswer(int64_t now) {
  if (state_ != kProbing) return false;
  return SendConnect(now);
}

bool IoESGRudpConnection::SendConnect(int64_t now) {
  if (state_ != kClosed && state_ != kProbing) return false;
  connectTime_ = now;
  // Set before Pump, because Fail reports through OnConnected only from this state.
  state_ = kConnectSent;
  std::vector<uint8_t> body;
  const std::vector<uint8_t> packet =
      WriteRudpConnect(connId_, sender_.nextSequence(), socketId_, channel_, false);
  RudpHead head;
  ReadRudpHead(packet.data(), packet.size(), &head);
  // The writer returns a whole packet, but the sender takes the body alone, so the head is parsed
  // to find where the body starts.
  body.assign(packet.begin() + static_cast<long>(head.bodyOffset), packet.end());
  sender_.AppendControl(kSGRudpConnect, body, true);
  Pump(now);
  return true;
}

bool IoESGRudpConnection::PrepareAccept() {
  if (state_ != kClosed) return false;
  state_ = kAcceptPrepared;
  return true;
}

void IoESGRudpConnection::Pump(int64_t now) {
  if (!sender_.Pump(now, Ids(), put_)) Fail(kTimedOut);
}

// The state changes before the callback, so a handler sees the final one. A failed connect is
// reported by OnConnected with the error, other failures by OnFailed.
void IoESGRudpConnection::Fail(int error) {
  const int was = state_;
  state_ = was == kEstablished ? kFailed : kClosed;
  if (was == kConnectSent) {
    events_->OnConnected(error);
  } else {
    events_->OnFailed(error);
  }
}

void IoESGRudpConnection::OnDatagram(const uint8_t* data, size_t length, int64_t now) {
  RudpHead head;
  if (!ReadRudpHead(data, length, &head)) return;
  const uint8_t* body = data + head.bodyOffset;
  // Relies on a successful ReadRudpHead leaving bodyOffset within length; otherwise this unsigned
  // subtraction would wrap.
  const size_t bodyLength = length - head.bodyOffset;
  switch (head.type) {
    case kSGRudpConnect: OnConnectPacket(head, body, bodyLength, now); break;
    case kSGRudpAccept: OnAcceptPacket(head, body, bodyLength, now); break;
    case kSGRudpAck: OnAckPacket(head, body, bodyLength, now); break;
    case kSGRudpReset: OnResetPacket(); break;
    default: OnDataPacket(head, body, bodyLength, now); break;
  }
}

void IoESGRudpConnection::SendAck(const RudpHead& head, const IoESGRudpReceiver::Ack& ack) {
  if (ack.send) put_(WriteRudpAck(head, Ids(), ack.state));
}

void IoESGRudpConnection::AckHandshake(const RudpHead& head, int64_t now) {
  // Handshake packets are acknowledged at once, whatever the receive state's rhythm.
  IoESGRudpReceiver::Ack ack;
  receiver_.AckOnly(head, now, &ack);
  ack.send = true;
  SendAck(head, ack);
}

void IoESGRudpConnection::OnConnectPacket(const RudpHead& head, const uint8_t* body,
                                          size_t length, int64_t now) {
  RudpConnectBody connect;
  // Only the connection-id form, one packet, with its whole body.
  if (!head.ids.isUsedConnId || head.pkgCnt != 1 || !ReadRudpConnectBody(body, length, &connect))
    return;
  if (state_ == kAcceptPrepared) {
    // The peer's ids are stored first because Ids() puts them into the acknowledgement and the
    // answer below, and the receiver is started before AckHandshake uses it.
    peerId_ = connect.senderSocket;
    peerKnown_ = true;
    connId_ = head.ids.connId;
    state_ = kEstablished;
    lastReassemblyCheck_ = now;
    receiver_.Start(head.sequence);
    AckHandshake(head, now);
    // Kept whole for repeats. nextSequence is read before AppendControl queues the same body, so
    // the stored copy and the queued packet share a sequence.
    acceptAnswer_ = WriteRudpAccept(Ids(), sender_.nextSequence(), peerId_, socketId_, false);
    RudpHead answer;
    ReadRudpHead(acceptAnswer_.data(), acceptAnswer_.size(), &answer);
    sender_.AppendControl(
        kSGRudpAccept,
        std::vector<uint8_t>(acceptAnswer_.begin() + static_cast<long>(answer.bodyOffset),
                             acceptAnswer_.end()),
        false);
    Pump(now);
    events_->OnAccepted();
    return;
  }
  // A repeated connect on this connection: its answer was lost. The same answer goes
  // again (same sequence), so nothing already received is skipped.
  if (state_ == kEstablished && head.ids.connId == connId_ && peerId_ == connect.senderSocket &&
      !acceptAnswer_.empty()) {
    AckHandshake(head, now);
    put_(acceptAnswer_);
  }
}

void IoESGRudpConnection::OnAcceptPacket(const RudpHead& head, const uint8_t* body,
                                         size_t length, int64_t now) {
  RudpAcceptBody accept;
  if (head.ids.isUsedConnId || !ReadRudpAcceptBody(body, length, &accept)) return;
  // The answer names the socket it is meant for; one for another connector is ignored.
  if (accept.connector != socketId_) return;
  if (state_ == kEstablished && peerKnown_ && accept.acceptor == peerId_) {
    // A repeated answer: acknowledge it again.
    AckHandshake(head, now);
    return;
  }
  // Only a connecting socket acts on an answer.
  if (state_ != kConnectSent) return;
  peerId_ = accept.acceptor;
  peerKnown_ = true;
  receiver_.Start(head.sequence);
  AckHandshake(head, now);
  // Set before OnConnected, so the handler can send at once; SendMessage and SendDatagram refuse
  // in other states.
  state_ = kEstablished;
  lastReassemblyCheck_ = now;
  events_->OnConnected(0);
}

void IoESGRudpConnection::OnAckPacket(const RudpHead& head, const uint8_t* body, size_t length,
                                      int64_t now) {
  if (state_ == kClosed || state_ == kFailed) return;
  RudpAckBody ack;
  if (!ReadRudpAckBody(body, length, &ack)) return;
  // When the acknowledgement made progress, waiting data goes out now and not at the next tick.
  if (sender_.OnAck(head, ack, now) > 0) Pump(now);
}

void IoESGRudpConnection::OnResetPacket() {
  if (state_ == kClosed || state_ == kFailed) return;
  if (state_ == kEstablished || state_ == kConnectSent) {
    Fail(kResetByPeer);
    return;
  }
  // Reached while probing or waiting to accept, where the connection closes without an event.
  state_ = kClosed;
}

void IoESGRudpConnection::OnDataPacket(const RudpHead& head, const uint8_t* body, size_t length,
                                       int64_t now) {
  // Data that overtakes the handshake is dropped without an acknowledgement, so a reliable sender
  // still counts it as outstanding.
  if (state_ != kEstablished) return;
  if (head.IsDatagram()) {
    if (receiver_.OnDatagram(head, body, length)) events_->OnReadable();
    return;
  }
  IoESGRudpReceiver::Ack ack;
  const IoESGRudpReceiver::Result r = receiver_.OnReliable(head, body, length, now, &ack);
  if (r == IoESGRudpReceiver::Result::kIgnored) return;
  // Sent before the broken case is handled, so the peer still gets the receive state when the
  // connection fails here.
  SendAck(head, ack);
  if (r == IoESGRudpReceiver::Result::kBroken) {
    Fail(kTimedOut);
    return;
  }
  if (receiver_.HasInOrder()) events_->OnReadable();
}

void IoESGRudpConnection::OnTick(int64_t now) {
  switch (state_) {
    case kProbing:
      if (now - probeStart_ >= kProbeGiveUpMs) {
        state_ = kClosed;
        // Reported directly, since Fail would call OnFailed for a connection that is still
        // probing.
        events_->OnConnected(kTimedOut);
        return;
      }
      if (now - lastProbe_ >= kProbeIntervalMs) {
        lastProbe_ = now;
        if (!events_->OnProbeDue()) {
          state_ = kClosed;
          events_->OnConnected(kTimedOut);
        }
      }
      return;
    case kConnectSent:
      if (now - connectTime_ >= timeoutMs_) {
        Fail(kTimedOut);
        return;
      }
      // The connect packet is repeated like any unacknowledged packet; the connect's
      // own time-out, not the 18 s give-up, decides when it ends.
      sender_.Pump(now, Ids(), put_);
      return;
    case kEstablished:
      Pump(now);
      // Pump may just have failed the connection. Going on could call Fail a second time, which
      // would report twice and turn kFailed into kClosed.
      if (state_ != kEstablished) return;
      if (now - lastReassemblyCheck_ >= kReassemblyCheckMs) {
        lastReassemblyCheck_ = now;
        if (receiver_.ReassemblyExpired(now)) Fail(kTimedOut);
      }
      return;
    default:
      return;
  }
}

void IoESGRudpConnection::Close() {
  // A reset needs the peer's id, so none is sent before the peer is known. Resets bypass sender_
  // and are not repeated later, which is why several copies go at once.
  if ((state_ == kEstablished || state_ == kConnectSent) && peerKnown_) {
    const std::vector<uint8_t> reset = WriteRudpReset(Ids());
    for (int i = 0; i < kResetCopies; ++i) put_(reset);
  }
  state_ = kClosed;
}

// Bypasses sender_, so a lost datagram is not repeated; true means only that it was handed to
// put_.
bool IoESGRudpConnection::SendDatagram(uint16_t channel, const uint8_t* data, size_t length) {
  if (state_ != kEstablished) return false;
  const std::vector<uint8_t> datagram = WriteRudpDatagram(Ids(), channel, data, length);
  if (datagram.empty()) return false;
  put_(datagram);
  return true;
}

// False means nothing was queued, either because the sender has no room or because it refused the
// message, and the caller may try again. True means queued, not delivered; a later failure comes
// through events_.
bool IoESGRudpConnection::SendMessage(uint16_t channel, const uint8_t* data, size_t length,
                                      int64_t now) {
  if (state_ != kEstablished || !sender_.CanTakeSend()) return false;
  if (!sender_.AppendMessage(channel, data, length)) return false;
  Pump(now);
  return true;
}

}  // namespace duv
