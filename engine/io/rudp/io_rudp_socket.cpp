/*
 * Drives one RUDP connection from probing or listening through the handshake to its end, whether
 * by reset, time-out, close or loss of its path. An active open runs Connect, OnConnectResponse
 * and SendConnect in that order, or SendConnect alone when no probe is needed; a passive one runs
 * PrepareAccept, OnConnectRequest and then the peer's SYN. Incoming packets go through OnPacket,
 * and OnTick handles whatever depends on time. state_ decides what each event may do, and the
 * pending connect or accept request is completed according to the state being left.
 */
#include "engine/io/rudp/io_rudp_socket.h"

#include <sys/random.h>

#include <algorithm>

#include "engine/base/duv_bytestream.h"
#include "engine/base/duv_time.h"
#include "engine/io/io_session.h"

namespace duv {

namespace {

// Being a function-local static, the source is constructed on first use, so it is ready even when
// set during static initialization.
std::function<uint32_t()>& SequenceSource() {
  static std::function<uint32_t()> source;
  return source;
}

}  // namespace

void RudpSetSequenceSource(std::function<uint32_t()> source) { SequenceSource() = std::move(source); }

uint32_t RudpInitialSequence() {
  if (SequenceSource()) return SequenceSource()();
  uint32_t value = 0;
  // A guessable initial sequence would let an off-path sender forge packets.
  if (getrandom(&value, sizeof(value), 0) != static_cast<ssize_t>(sizeof(value))) {
    value = static_cast<uint32_t>(SystemTimeNanos() * 2654435761u);
  }
  return value;
}

IoERudpSocket::IoERudpSocket(int handle, IoEFakeTcpSocketOwner* owner)
    : IoEFakeTcpEndpoint(handle, owner) {}

IoERudpSocket::~IoERudpSocket() = default;

// ---- paths ----

RudpHeader IoERudpSocket::Header(uint16_t flags) const {
  RudpHeader h;
  h.flags = flags;
  h.sender = static_cast<uint32_t>(handle_);
  // A peerId_ of -1, meaning no peer yet, becomes 0xFFFFFFFF, which is kRudpUnknownSocket.
  h.receiver = static_cast<uint32_t>(peerId_);
  // Control packets carry sndMax_ but use up no sequence numbers; SendSyn overwrites this field
  // with its own number.
  h.sequence = sndMax_;
  return h;
}

bool IoERudpSocket::RawSend(const uint8_t* data, size_t length) {
  // Stamped before the send and whatever its result, so the keep-alive interval in OnTick counts
  // from the last attempt.
  lastSend_ = Now();
  return SendOnPath(data, length);
}

bool IoERudpSocket::SendProbe() {
  if (sessions_.empty()) return false;
  const RudpBytes probe =
      BuildRudpProbeRequest(static_cast<uint32_t>(handle_), static_cast<uint32_t>(peerId_));
  bool any = false;
  lastSend_ = Now();
  // The probe goes out on every live session because it is not yet known which one reaches the
  // peer. With three sessions and four copies, that is twelve datagrams.
  for (const auto& e : sessions_) {
    if (!e->session()) continue;
    for (int i = 0; i < kProbeCopies; ++i) {
      // SendTo stands on the left of the || so that it runs for every copy; the other way round,
      // the first success would skip all later sends.
      any = e->session()->SendTo(&peerStorage_, probe.data(), static_cast<int>(probe.size())) ||
            any;
    }
  }
  return any;
}

void IoERudpSocket::SendSyn(bool ack) {
  const uint32_t isn = RudpInitialSequence();
  sndUna_ = sndMax_ = sndNext_ = isn;
  Segment s;
  s.header = Header(static_cast<uint16_t>(kRudpSyn | (ack ? kRudpAck : 0)));
  s.header.sequence = isn;
  // The payload is 12 bytes long, the same as the span the SYN takes in the numbering. With an
  // initial sequence of 1000, sndNext_ becomes 1012 and the first data byte is numbered 1012.
  s.payload.assign(kRudpSynSequenceSpan, 0);
  SetU16(s.payload.data(), 0, kRudpVersion);
  SetU16(s.payload.data(), 2, binding_ ? binding_->port : kRudpNoPort);
  SetU32(s.payload.data(), 4, static_cast<uint32_t>(mss_));
  sndNext_ += kRudpSynSequenceSpan;
  sendList_.push_back(std::move(s));
  // The SYN is sent directly below, so cursor_ is placed past it.
  cursor_ = sendList_.end();
  SendSegment(sendList_.back());
}

void IoERudpSocket::SendControl(uint16_t flags) {
  RudpHeader h = Header(flags);
  // Without the ACK flag, both ack and window stay 0 on the wire.
  if (flags & kRudpAck) {
    h.ack = rcvNext_;
    h.window = AdvertiseWindow();
  }
  RawSend(BuildRudpHeader(h));
}

void IoERudpSocket::SendSack() {
  RudpHeader h = Header(kRudpAck | kRudpSack);
  h.ack = rcvNext_;
  h.window = AdvertiseWindow();
  std::vector<RudpSackBlock> lowest;
  // The map is ordered by position, so this takes the ranges nearest to rcvNext_ when there are
  // more than eight. SequenceAt turns positions back into wire numbers: with rcvPosition_ 500 and
  // rcvNext_ 1000, the range 600 to 700 is reported as 1100 to 1200.
  for (auto at = sackRanges_.begin(); at != sackRanges_.end() && lowest.size() < static_cast<size_t>(kRudpMaxSackBlocks); ++at) {
    lowest.push_back({SequenceAt(at->first), SequenceAt(at->second)});
  }
  RawSend(BuildRudpSack(h, lowest));
}

void IoERudpSocket::SendAckOrSack() {
  if (outOfOrder_.empty()) {
    SendControl(kRudpAck);
  } else {
    SendSack();
  }
}

// ---- completions ----

void IoERudpSocket::CompleteAccept(uint32_t error) {
  // The completion has to be posted first, since the request and the queue are dropped right after
  // it.
  PostAccept(error);
  acceptRequest_.reset();
  // The accepted socket is attached again by its new owner.
  queue_ = nullptr;
}

void IoERudpSocket::Fail(int32_t newState, uint32_t error) {
  state_ = newState;
  FailPending(error);
}

// ---- connections ----

bool IoERudpSocket::Listen(int packetSize) {
  if (state_ != kRudpClosed) return false;
  state_ = kRudpListening;
  mss_ = RudpMssOf(packetSize);
  GrowListenBuffers();
  return true;
}

int IoERudpSocket::PrepareAccept(int listenHandle, int acceptHandle, uint32_t* /*bytes*/,
                                 _PER_IO_CONTEXT* overlapped) {
  // The byte count travels in the completion: the caller's counter need not outlive the call.
  state_ = kRudpAcceptPrepared;
  acceptRequest_ = AcceptRequest{listenHandle, acceptHandle, overlapped};
  return 0;
}

namespace {
// A request's own connect time-out; 0 is the engine's "none".
int64_t ConnectTimeoutOf(const _PER_IO_CONTEXT* ctx) {
  // A null request or a tag of 0 gets the default of 75000 ms.
  return ctx && ctx->tag > 0 ? ctx->tag : IoERudpSocket::kConnectTimeoutMs;
}
}  // namespace

bool IoERudpSocket::Connect(const SocketAddress& peer, _PER_IO_CONTEXT* overlapped,
                            int packetSize) {
  if (state_ != kRudpClosed || !overlapped || peer.port() == 0) return false;
  if (sessions_.empty()) return false;
  SetPeer(peer);
  mss_ = RudpMssOf(packetSize);
  connectTimeout_ = ConnectTimeoutOf(overlapped);
  connectRequest_ = overlapped;
  if (!SendProbe()) {
    // Clearing the request keeps a false return from being followed by a completion. state_ is
    // still kRudpClosed, so Connect can be called again.
    connectRequest_.reset();
    return false;
  }
  SetTick(true);
  probing_ = true;
  probeStart_ = lastProbe_ = lastSend_ = Now();
  state_ = kRudpProbing;
  return true;
}

bool IoERudpSocket::OnConnectResponse(const IoSession* session, uint16_t port) {
  // state_ stays kRudpProbing, which is what lets SendConnect go on from here. Clearing probing_
  // and the tick stops further probes and the give-up clock in the meantime.
  if (state_ != kRudpProbing || !ChooseSession(session, port)) return false;
  SetTick(false);
  probing_ = false;
  return true;
}

bool IoERudpSocket::SendConnect(const SocketAddress* peer, _PER_IO_CONTEXT* overlapped,
                                int packetSize) {
  // From kRudpClosed the arguments supply the peer and the request. From kRudpProbing they are
  // ignored, because Connect has already stored both.
  if (state_ == kRudpClosed) {
    if (!peer || !overlapped || peer->port() == 0) return false;
    SetPeer(*peer);
    mss_ = RudpMssOf(packetSize);
    connectTimeout_ = ConnectTimeoutOf(overlapped);
    connectRequest_ = overlapped;
  } else if (state_ != kRudpProbing) {
    return false;
  }
  // lastRecv_ must be fresh before the tick starts, since OnTick measures the time-out from it and
  // an old value could end the attempt at the first tick.
  lastSend_ = lastRecv_ = Now();
  SetTick(true);
  state_ = kRudpSynSent;
  SendSyn(false);
  return true;
}

bool IoERudpSocket::OnConnectRequest(int32_t peerId, const SocketAddress* from,
                                     IoEUdpSessionMuxerRef session, uint32_t peerMss) {
  // Only records the peer, its path and the smaller MSS. The state does not move until the SYN
  // itself arrives in OnPacketHandshake.
  if (state_ != kRudpAcceptPrepared) return false;
  peerId_ = peerId;
  if (from) {
    SetPeer(*from);
  }
  if (session) chosen_ = std::move(session);
  mss_ = std::min(mss_, static_cast<int>(peerMss));
  lastSend_ = lastRecv_ = Now();
  SetTick(true);
  return true;
}

bool IoERudpSocket::RstAcceptable(uint32_t sequence) const {
  if (!irs_) return true;  // nothing of the peer's numbering is known yet
  // Unsigned subtraction puts numbers before rcvNext_ far out of range. With rcvNext_ 1000 and
  // 65536 advertised, 1000 to 66536 pass, while 999 gives 4294967295 and fails. The minimum of 1
  // still lets a reset at rcvNext_ through when the advertised window is zero.
  const uint32_t offset = sequence - rcvNext_;
  return offset <= std::max<uint32_t>(advertised_, 1);
}

void IoERudpSocket::OnPacket(const RudpPacket& packet, size_t length) {
  const RudpHeader& h = packet.header;
  if (h.flags & kRudpDatagram) {
    if (state_ != kRudpEstablished) return;
    lastRecv_ = Now();
    // The payload view points into the caller's buffer, so a queued datagram needs its own copy.
    std::vector<uint8_t> d(packet.payload, packet.payload + packet.payloadLength);
    // Datagrams are not retransmitted; when either limit is reached, the oldest ones make room for
    // the new one. The empty check ends the loop even if the byte limit is still exceeded.
    while (!datagrams_.empty() && (datagrams_.size() >= static_cast<size_t>(kMaxDatagramsQueued) ||
                                   datagramBytes_ + d.size() > kMaxDatagramBytesQueued)) {
      datagramBytes_ -= datagrams_.front().size();
      datagrams_.pop_front();
    }
    datagramBytes_ += d.size();
    datagrams_.push_back(std::move(d));
    ServeRecvFroms();
    return;
  }
  if (h.flags & kRudpRst) {
    if (!RstAcceptable(h.sequence)) return;
    if (state_ == kRudpSynReceived) {
      state_ = kRudpFailed;
      CompleteAccept(kRudpErrReset);
    } else if (state_ == kRudpSynSent) {
      state_ = kRudpFailed;
      CompleteConnect(kRudpErrReset);
    } else if (state_ == kRudpEstablished) {
      Fail(kRudpFailed, kRudpErrPeerClosed);
    }
    return;
  }
  if (state_ == kRudpEstablished) {
    if (h.flags & kRudpAck) {
      OnWindowUpdate(packet);
      OnAck(packet, length);
    }
    // The bytes after a SACK header are its blocks, not stream data. The state is tested again
    // because the acknowledgement handling comes in between.
    if (length > kRudpHeaderSize && !(h.flags & kRudpSack) && state_ == kRudpEstablished)
      OnData(packet);
  }
  // Established packets come here too, after their data was handled, so that a FIN is compared
  // with the updated rcvNext_.
  OnPacketHandshake(packet);
  (void)length;
}

void IoERudpSocket::AcknowledgeSyn() {
  if (!sendList_.empty() && (sendList_.front().header.flags & kRudpSyn)) {
    auto first = sendList_.begin();
    // The counters are unsigned, so each subtraction is capped to stop at zero instead of
    // wrapping.
    inFlight_ -= std::min(inFlight_, first->inFlight);
    // Erasing the segment would invalidate an iterator to it, so cursor_ has to step off first.
    if (cursor_ == first) ++cursor_;
    sendList_.erase(first);
  }
  outstanding_ -= std::min(outstanding_, kRudpSynSequenceSpan);
  sndUna_ += kRudpSynSequenceSpan;
  consecutiveTimeouts_ = 0;
  if (outstanding_ == 0) StopTimer();
}

void IoERudpSocket::Establish() {
  // The same field that bounded the connect attempt now bounds silence from the peer: OnTick fails
  // the connection after 40000 ms without a packet that refreshes lastRecv_.
  connectTimeout_ = kEstablishedTimeoutMs;
  state_ = kRudpEstablished;
}

void IoERudpSocket::OnPacketHandshake(const RudpPacket& packet) {
  const RudpHeader& h = packet.header;
  const bool syn = (h.flags & kRudpSyn) != 0;
  const bool ack = (h.flags & kRudpAck) != 0;
  auto takePeerNumbers = [&] {
    irs_ = h.sequence;
    // The SYN takes 12 numbers, so a peer that starts at 5000 sends its first data byte as 5012.
    rcvNext_ = consumed_ = h.sequence + kRudpSynSequenceSpan;
    // The header gives the window in KiB: 64 means 65536 bytes.
    peerWindow_ = peerMaxWindow_ = static_cast<uint32_t>(h.window) * 1024u;
    windowAnchor_ = h.sequence;
  };
  // A peer MSS this small would make segmentation crawl or never end.
  auto usableSyn = [&] {
    return packet.syn && packet.syn->version == kRudpVersion && packet.syn->mss >= kRudpMinPeerMss;
  };
  switch (state_) {
    case kRudpAcceptPrepared:
      // Only a plain SYN opens an accept. One with ACK set would answer a SYN this socket has not
      // sent.
      if (!syn || ack || !usableSyn()) return;
      mss_ = std::min(mss_, static_cast<int>(packet.syn->mss));
      takePeerNumbers();
      state_ = kRudpSynReceived;
      SendSyn(true);
      return;
    case kRudpSynReceived:
    case kRudpSimultaneous: {
      if (!ack) {
        // A repeated SYN: our SYN-ACK was lost.
        if (syn && usableSyn() && irs_ && h.sequence == *irs_ && !sendList_.empty() &&
            (sendList_.front().header.flags & kRudpSyn)) {
          SendSegment(sendList_.front());
        }
        return;
      }
      // The acknowledgement must cover exactly what was sent, which shows that the peer saw our
      // initial sequence.
      if (h.ack != sndMax_) return;
      // A packet with SYN must repeat the peer's initial sequence; one without must carry the next
      // expected number. If irs_ is unset, the fallback of h.sequence + 1 can never match, so the
      // packet is dropped.
      if (h.sequence != (syn ? irs_.value_or(h.sequence + 1) : rcvNext_)) return;
      AcknowledgeSyn();
      // Saved now because Establish overwrites state_, and the two states complete different
      // requests.
      const bool accepted = state_ == kRudpSynReceived;
      Establish();
      if (accepted) {
        CompleteAccept(0);
      } else {
        CompleteConnect(0);
      }
      return;
    }
    case kRudpSynSent:
      if (!syn || !usableSyn()) return;
      if (ack && h.ack != sndMax_) return;
      mss_ = std::min(mss_, static_cast<int>(packet.syn->mss));
      takePeerNumbers();
      // A SYN without ACK means both ends opened at once. Our SYN is sent again with ACK added and
      // its sequence unchanged, and the socket then waits for the peer's acknowledgement.
      if (!ack) {
        state_ = kRudpSimultaneous;
        if (!sendList_.empty()) {
          Segment& s = sendList_.front();
          s.header.flags |= kRudpAck;
          SendSegment(s);
        }
        return;
      }
      AcknowledgeSyn();
      Establish();
      // This ACK is what lets the accepting side leave kRudpSynReceived.
      SendControl(kRudpAck);
      CompleteConnect(0);
      return;
    default:
      // A FIN counts only when nothing before it is missing and it acknowledges everything sent;
      // otherwise it is ignored.
      if ((h.flags & kRudpFin) && state_ == kRudpEstablished && h.sequence == rcvNext_ &&
          h.ack == sndMax_) {
        Fail(kRudpPeerClosed, kRudpErrPeerClosed);
      }
      return;
  }
}

void IoERudpSocket::OnTick() {
  const int64_t now = Now();
  if (probing_ && state_ == kRudpProbing) {
    if (now - probeStart_ > kProbeGiveUpMs) {
      state_ = kRudpClosed;
      probing_ = false;
      SetTick(false);
      CompleteConnect(kRudpErrTimedOut);
      return;
    }
    if (now - lastProbe_ >= kProbeIntervalMs) {
      lastProbe_ = now;
      // When no session could send, waiting out the give-up time is pointless, so the connect ends
      // at once with the time-out error.
      if (!SendProbe()) {
        state_ = kRudpClosed;
        probing_ = false;
        SetTick(false);
        CompleteConnect(kRudpErrTimedOut);
        return;
      }
    }
  }
  OnRetransmitTimer();
  // While the peer's window stays shut, the probe asks it to report its window again. With rto_ at
  // 3000, that begins after more than 6000 ms.
  if (zeroWindow_ && now - zeroWindowSince_ > 2 * static_cast<int64_t>(rto_)) {
    SendControl(kRudpWindowProbe | kRudpAck);
  }
  // After a long idle spell the congestion window is set back to four segments, since the old
  // value says little about the path now. With rto_ at 3000, that takes over 48 seconds.
  if (idle_ && now - idleSince_ > 16 * static_cast<int64_t>(rto_)) {
    cwnd_ = 4u * static_cast<uint32_t>(mss_);
    idle_ = false;
  }
  if (now - lastRecv_ > connectTimeout_) {
    switch (state_) {
      // Connect does not set lastRecv_, so this time-out can appear to have passed while probing;
      // probeStart_ decides there instead.
      case kRudpProbing:
      case kRudpFailed:
        break;
      // A prepared accept waits for its SYN without a limit here.
      case kRudpAcceptPrepared:
        return;
      case kRudpSynReceived:
        state_ = kRudpClosed;
        CompleteAccept(kRudpErrTimedOut);
        break;
      case kRudpSimultaneous:
      case kRudpSynSent:
        state_ = kRudpClosed;
        CompleteConnect(kRudpErrTimedOut);
        break;
      case kRudpEstablished:
        Fail(kRudpFailed, kRudpErrTimedOut);
        break;
      default:
        state_ = kRudpClosed;
        break;
    }
    StopTimer();
  }
  // An empty send list means no retransmission is pending that would keep the path in use. Every
  // RawSend restarts the 5001 ms.
  if (state_ == kRudpEstablished && sendList_.empty() && now - lastSend_ >= kKeepAliveMs) {
    SendControl(kRudpKeepAlive | kRudpAck);
  }
}

void IoERudpSocket::Reset() {
  FailPending(kRudpErrLocal);
  // Without a peer id there is no socket to address the reset to.
  if (state_ != kRudpClosed && peerId_ != -1) {
    RudpHeader h = Header(kRudpRst);
    const RudpBytes rst = BuildRudpHeader(h);
    // The RST is not put on sendList_ and so is never retransmitted; the ten copies make up for
    // loss.
    for (int i = 0; i < kRstCopies; ++i) RawSend(rst);
  }
  state_ = kRudpClosed;
  probing_ = false;
}

void IoERudpSocket::Close() {
  if (state_ == kRudpAcceptPrepared) {
    state_ = kRudpFailed;
    PostAccept(kRudpErrLocal);
  } else if (state_ == kRudpEstablished) {
    Fail(kRudpFailed, kRudpErrLocal);
  } else {
    state_ = kRudpClosed;
  }
}

void IoERudpSocket::OnSessionClosed(const IoSession* session) {
  bool chosenWent = false;
  if (chosen_ && chosen_->session() == session) {
    chosen_ = IoEUdpSessionMuxerRef();
    chosenWent = true;
  }
  std::erase_if(sessions_, [session](const IoEUdpSessionMuxerRef& e) { return e->session() == session; });
  // Losing a spare session does no harm while a chosen path or another session remains. Losing the
  // chosen one ends the connection even if others are left, as does losing the last session with
  // none chosen.
  if (!chosenWent && (!sessions_.empty() || chosen_)) return;
  switch (state_) {
    case kRudpClosed:
      return;
    case kRudpProbing:
    case kRudpSimultaneous:
    case kRudpSynSent:
      state_ = kRudpFailed;
      probing_ = false;
      CompleteConnect(kRudpErrLocal);
      return;
    case kRudpAcceptPrepared:
    case kRudpSynReceived:
      state_ = kRudpFailed;
      PostAccept(kRudpErrLocal);
      return;
    case kRudpEstablished:
      Fail(kRudpFailed, kRudpErrLocal);
      return;
    default:
      state_ = kRudpClosed;
      return;
  }
}

void IoERudpSocket::Unbind(const IoEFakeTcpCarrier& carrier) {
  // A notice about any other carrier is ignored, so it cannot bring down a socket bound elsewhere.
  if (!binding_ || binding_->carrier != carrier) return;
  binding_.reset();
  switch (state_) {
    case kRudpAcceptPrepared:
    case kRudpSynReceived:
      state_ = kRudpFailed;
      PostAccept(kRudpErrLocal);
      return;
    case kRudpSimultaneous:
    case kRudpSynSent:
      state_ = kRudpFailed;
      CompleteConnect(kRudpErrLocal);
      return;
    case kRudpEstablished:
      Fail(kRudpFailed, kRudpErrLocal);
      return;
    default:
      state_ = kRudpClosed;
      return;
  }
}

bool IoERudpSocket::PostPosted(uint32_t bytes, _PER_IO_CONTEXT* overlapped) {
  // CompleteAccept clears queue_, so an accepted socket returns false here until its new owner
  // attaches one.
  if (state_ != kRudpEstablished || !queue_) return false;
  queue_->PostPosted(bytes, static_cast<uint32_t>(handle_), overlapped);
  return true;
}

}  // namespace duv
