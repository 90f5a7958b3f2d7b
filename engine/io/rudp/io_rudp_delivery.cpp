// The reliable data path of an established RUDP socket: sending, acknowledgement,
// retransmission and congestion window; receiving, reordering and delivery; datagrams.
// Everything here runs under the socket's lock.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "engine/io/rudp/io_rudp_socket.h"

namespace duv {

namespace {
// Lower bound of the variance term, not of the whole timeout: with srtt_ 20 and rttVar_ 5, rto_
// becomes 20 + 50 = 70 ms.
constexpr int kRtoFloorMs = 50;
constexpr int kRtoCapMs = 5000;
// Marks a threshold that no loss has set yet; the first loss then sets it directly instead of
// averaging with this value.
constexpr uint32_t kThresholdUnset = 2147483647u;
}  // namespace

// The sum wraps at 32 bits, so the signed cast turns an overrun into zero room. Only in-order
// bytes not yet copied out count as used; segments held out of order are not subtracted.
uint32_t IoERudpSocket::FreeSpace() const {
  const auto free = static_cast<int32_t>(recvBufferSize_ + consumed_ - rcvNext_);
  return free > 0 ? static_cast<uint32_t>(free) : 0;
}

uint16_t IoERudpSocket::AdvertiseWindow() {
  // A full buffer advertises nothing: keeping the last value would let the stale window
  // admit data that has no room.
  advertised_ = FreeSpace();
  // The wire unit is 1024 bytes, rounded down: 55536 free bytes go out as 54. advertised_ keeps
  // the exact byte count, which OnData uses to admit segments.
  return static_cast<uint16_t>(std::min<uint32_t>(advertised_ >> 10, 0xFFFF));
}

// cursor_ is the next segment to send or resend, and end() means none is waiting. Two segments per
// call let arriving acknowledgements pace the sending.
void IoERudpSocket::TransmitIfCursor() {
  if (cursor_ != sendList_.end()) Transmit(2u * static_cast<uint32_t>(mss_));
}

void IoERudpSocket::StartTimer(int64_t at) {
  timerRunning_ = true;
  timerStart_ = at;
}

// ---- sending ----

void IoERudpSocket::Segmentize(const uint8_t* data, uint32_t length) {
  // The bytes are copied, so the caller's buffer is free on return. With an mss of 1000, 2500
  // bytes become 1000, 1000 and 500, and the last carries the end-of-message flag; length 0 makes
  // no segment.
  const auto mss = static_cast<uint32_t>(mss_);
  for (uint32_t offset = 0; offset < length;) {
    const uint32_t n = std::min(mss, length - offset);
    const bool last = offset + n == length;
    Segment s;
    s.header = Header(static_cast<uint16_t>(kRudpAck | (last ? kRudpEndOfMessage : 0)));
    s.header.sequence = sndNext_;
    s.payload.assign(data + offset, data + offset + n);
    sndNext_ += n;
    offset += n;
    sendList_.push_back(std::move(s));
    // Only a cursor that had run off the end moves to the new segment; otherwise earlier segments
    // would be skipped.
    if (cursor_ == sendList_.end()) cursor_ = std::prev(sendList_.end());
  }
  TransmitIfCursor();
}

void IoERudpSocket::Transmit(uint32_t budget) {
  if (sendList_.empty() || inFlight_ >= cwnd_ || zeroWindow_) return;
  budget = std::min(budget, cwnd_ - inFlight_);
  const int64_t now = Now();
  while (cursor_ != sendList_.end()) {
    Segment& s = *cursor_;
    if (s.length() > budget) break;
    // A segment must fit whole into the peer's window, counted from the oldest unacknowledged
    // byte.
    if (SeqLt(sndUna_ + peerWindow_, s.end())) break;
    // After GoBack the cursor passes over segments already sent. Those sent less than rto_ ago may
    // still be acknowledged, so they are skipped.
    if (s.timesSent > 0 && now - s.lastSend < rto_) {
      ++cursor_;
      continue;
    }
    // A failed send leaves the cursor here, so the next Transmit starts with the same segment.
    if (!SendSegment(s)) break;
    // Replaces the segment's earlier share of inFlight_ rather than adding to it, so a resend is
    // not counted twice.
    inFlight_ += s.length() - std::min(s.inFlight, inFlight_);
    s.inFlight = s.length();
    budget -= s.length();
    ++cursor_;
  }
}

bool IoERudpSocket::SendSegment(Segment& s) {
  // The peer's id may have come after the segment was made (a SYN answered as SYN-ACK).
  s.header.receiver = static_cast<uint32_t>(peerId_);
  // Acknowledgement and window are filled in at each send, so a resend reports the current receive
  // state and not that of its first sending.
  if (s.header.flags & kRudpAck) s.header.ack = rcvNext_;
  s.header.window = AdvertiseWindow();
  if (!RawSend(BuildRudpData(s.header, s.payload.data(), s.payload.size()))) return false;
  const int64_t now = Now();
  if (s.timesSent == 0) s.firstSend = now;
  s.lastSend = now;
  ++s.timesSent;
  if (!timerRunning_) {
    idle_ = false;
    StartTimer(now);
  }
  // Only the first sending of the segment at the edge moves sndMax_; resends lie below it and
  // leave outstanding_ unchanged.
  if (s.seq() == sndMax_) {
    sndMax_ += s.length();
    outstanding_ += s.length();
  }
  return true;
}

// Datagrams bypass sendList_: they are neither resent nor held back by the congestion window.
int IoERudpSocket::Send(const uint8_t* data, int length) {
  if (state_ != kRudpEstablished || length < 0 || length > static_cast<int>(kRudpMaxDatagram))
    return -1;
  RudpHeader h = Header(kRudpDatagram);
  h.sequence = 0;
  return RawSend(BuildRudpData(h, data, static_cast<size_t>(length))) ? length : -1;
}

// Returning 0 means the result arrives through the queue, also for a connection that has ended; -1
// means no completion is posted for this context.
int IoERudpSocket::QueueSend(_PER_IO_CONTEXT* overlapped) {
  if (!queue_ || closedByUser_ || !overlapped) return -1;
  const auto key = static_cast<uint32_t>(handle_);
  if (state_ == kRudpEstablished) {
    // Checked only before cutting, so one large send may exceed the window; Transmit holds back
    // the excess. Joining a non-empty queue keeps sends in order.
    if (sndNext_ - sndUna_ >= peerWindow_ || !sends_.empty()) {
      sends_.push_back({overlapped, 0});
      return 0;
    }
    const int size = overlapped->data ? std::max(overlapped->size, 0) : 0;
    Segmentize(overlapped->data, static_cast<uint32_t>(size));
    // Completion means the data was copied into segments, not that the peer has acknowledged it.
    queue_->PostSend(key, 0, size, overlapped);
    return 0;
  }
  if (state_ == kRudpPeerClosed || state_ == kRudpFailed) {
    queue_->PostSend(key, kRudpErrReset, 0, overlapped);
    return 0;
  }
  return -1;
}

// Releases at most one waiting send per call; later acknowledgements or window updates release the
// next.
void IoERudpSocket::ReleaseWaitingSend() {
  if (state_ != kRudpEstablished || !queue_ || sends_.empty()) return;
  if (sndNext_ - sndUna_ >= peerWindow_) return;
  const Pending p = sends_.front();
  sends_.pop_front();
  const int size = p.ctx->data ? std::max(p.ctx->size, 0) : 0;
  Segmentize(p.ctx->data, static_cast<uint32_t>(size));
  queue_->PostSend(static_cast<uint32_t>(handle_), 0, size, p.ctx);
}

// ---- acknowledgements ----

void IoERudpSocket::OnWindowUpdate(const RudpPacket& packet) {
  const RudpHeader& h = packet.header;
  const uint32_t window = static_cast<uint32_t>(h.window) * 1024u;
  // This path can only enlarge the window; CumulativeAck is what shrinks it. Packets behind the
  // current receive or acknowledgement point are ignored as stale.
  if (!SeqLe(rcvNext_, h.sequence) || !SeqLe(sndUna_, h.ack) || window <= peerWindow_) return;
  peerWindow_ = window;
  // Remembers that this window is already counted from h.ack, so CumulativeAck does not subtract
  // the same bytes again.
  windowAnchor_ = h.ack;
  // While zeroWindow_ is still set, a released send is only cut into segments; TransmitIfCursor
  // below sends them.
  ReleaseWaitingSend();
  zeroWindow_ = false;
  if (!timerRunning_ && outstanding_ > 0) StartTimer(Now());
  TransmitIfCursor();
}

void IoERudpSocket::OnAck(const RudpPacket& packet, size_t length) {
  const RudpHeader& h = packet.header;
  ++acksSinceTimeout_;
  // An acknowledgement beyond anything sent cannot be valid.
  if (SeqLt(sndMax_, h.ack)) return;
  lastRecv_ = Now();
  // Runs first and may itself advance sndUna_, so h.ack can already be old when it is compared
  // below.
  if (h.flags & kRudpSack) OnSack(packet.sack);
  if (h.flags & kRudpWindowProbe) {
    SendControl(kRudpWindowAnswer | kRudpAck);
    return;
  }
  if (h.flags & kRudpWindowAnswer) {
    if (zeroWindow_ && peerWindow_ >= static_cast<uint32_t>(mss_)) {
      zeroWindow_ = false;
      if (outstanding_ > 0) StartTimer(Now());
      GoBack();
      Transmit(2u * static_cast<uint32_t>(mss_));
    }
    return;
  }
  if (h.flags & kRudpKeepAlive) {
    SendControl(kRudpKeepAliveAnswer | kRudpAck);
    return;
  }
  if (h.flags & kRudpKeepAliveAnswer) return;
  if (SeqLt(sndUna_, h.ack)) {
    CumulativeAck(h.ack);
  } else if (h.ack == sndUna_) {
    // Only a bare header counts as a duplicate acknowledgement; a longer packet with the same
    // number may simply carry data.
    if (length == kRudpHeaderSize) {
      if (outstanding_ > 0 && !sendList_.empty()) DuplicateAck(sendList_.front());
      TransmitIfCursor();
    }
  } else {
    GrowWindow(static_cast<uint32_t>(mss_));
    TransmitIfCursor();
  }
}

void IoERudpSocket::RemoveAcked(SegmentList::iterator it, uint32_t* sum) {
  // A resent segment gives no sample, because its acknowledgement could belong to either sending.
  if (it->timesSent == 1) RttSample(*it);
  inFlight_ -= std::min(inFlight_, it->inFlight);
  *sum += it->length();
  // The cursor must step off the segment before the erase, or it would dangle.
  if (cursor_ == it) ++cursor_;
  sendList_.erase(it);
}

void IoERudpSocket::CumulativeAck(uint32_t ack) {
  consecutiveTimeouts_ = 0;
  uint32_t sum = 0;
  while (!sendList_.empty() && SeqLt(sendList_.front().seq(), ack))
    RemoveAcked(sendList_.begin(), &sum);
  outstanding_ -= std::min(outstanding_, sum);
  // The window shrinks by the bytes acknowledged: 10240 less 3000 leaves 7240. It needs the old
  // sndUna_, so it comes before the assignment below.
  if (ack != windowAnchor_) {
    const auto left = static_cast<int64_t>(peerWindow_) - static_cast<int64_t>(ack - sndUna_);
    peerWindow_ = left > 0 ? static_cast<uint32_t>(left) : 0;
  }
  if (sendList_.empty()) {
    StopTimer();
    zeroWindow_ = false;
  }
  // Reaching the recovery point ends the loss episode, and the next loss may lower the threshold
  // again.
  if (!mayLowerThreshold_ && SeqLe(recoveryPoint_, ack)) mayLowerThreshold_ = true;
  GrowWindow(sum);
  // Must precede the next two calls, since both measure the peer's window from sndUna_.
  sndUna_ = ack;
  ReleaseWaitingSend();
  TransmitIfCursor();
  const int64_t now = Now();
  if (sndUna_ == sndMax_) {
    StopTimer();
    // Less than one full segment of window counts as closed, and Transmit then sends nothing until
    // zeroWindow_ is cleared.
    if (peerWindow_ < static_cast<uint32_t>(mss_)) {
      zeroWindow_ = true;
      zeroWindowSince_ = now;
    } else if (sendList_.empty()) {
      idle_ = true;
      idleSince_ = now;
    }
  } else if (!sendList_.empty()) {
    Segment& first = sendList_.front();
    if (SeqLt(first.seq(), sndMax_) && now - first.lastSend >= rto_) SendSegment(first);
    // The timer now measures from the last sending of the oldest segment still unacknowledged.
    timerStart_ = first.lastSend;
  }
}

void IoERudpSocket::RttSample(const Segment& s) {
  int sample = static_cast<int>(std::min<int64_t>(Now() - s.firstSend, kRtoCapMs));
  sample = std::max(sample, 0);
  // A first sample of 100 gives srtt_ 100, rttVar_ 50 and rto_ 300. A following 180 gives rttVar_
  // 57, srtt_ 110 and rto_ 338; the variance is updated first because it needs the old srtt_.
  if (srtt_ == 0) {
    srtt_ = sample;
    rttVar_ = sample / 2;
  } else {
    rttVar_ = static_cast<int>(0.25 * std::abs(srtt_ - sample) + 0.75 * rttVar_);
    srtt_ = static_cast<int>(0.875 * srtt_ + 0.125 * sample);
  }
  rto_ = std::min(srtt_ + std::max(4 * rttVar_, kRtoFloorMs), kRtoCapMs);
}

void IoERudpSocket::GrowWindow(uint32_t n) {
  if (n == 0) return;
  const auto mss = static_cast<uint32_t>(mss_);
  // Below the threshold the window grows by the bytes acknowledged. Above it, growth is about
  // three segments per window: 1000 bytes acknowledged, mss 1000 and cwnd_ 30000 add 100. The
  // 64-bit product avoids overflow.
  const uint32_t increment = ssthresh_ < cwnd_ ? static_cast<uint32_t>(
                                                     static_cast<uint64_t>(n) * mss * 3 / cwnd_)
                                               : n;
  cwnd_ += increment;
  if (cwnd_ < 4 * mss) {
    cwnd_ = 4 * mss;
  } else if (cwnd_ > peerMaxWindow_) {
    cwnd_ = peerMaxWindow_;
  }
}

// Duplicates are counted per segment: the first two are only noted, the third resends it, and
// later ones resend it only when rto_ has passed since its last sending.
void IoERudpSocket::DuplicateAck(Segment& s) {
  if (!SeqLt(s.seq(), sndMax_)) return;
  if (s.dupAcks < 2) {
    ++s.dupAcks;
    return;
  }
  if (s.dupAcks == 2) {
    if (SendSegment(s)) {
      if (mayLowerThreshold_) {
        mayLowerThreshold_ = false;
        recoveryPoint_ = sndMax_;
        // With cwnd_ 40000 and 30000 outstanding, three4 is 30000; an old threshold of 50000 moves
        // to (30000 + 150000) / 4 = 45000. This happens once per loss episode, and cwnd_ itself
        // stays.
        const uint32_t three4 = 3 * std::max(cwnd_, outstanding_) / 4;
        const uint32_t t = ssthresh_ == kThresholdUnset ? three4 : (three4 + 3 * ssthresh_) / 4;
        ssthresh_ = std::max(t, 2u * static_cast<uint32_t>(mss_));
      } else if (SeqLt(recoveryPoint_, sndMax_)) {
        recoveryPoint_ = sndMax_;
      }
      if (s.seq() == sndUna_) timerStart_ = s.lastSend;
    }
    ++s.dupAcks;
    s.fastMark = sndMax_;
    return;
  }
  if (SeqLt(s.seq(), s.fastMark) && Now() - s.lastSend < rto_) return;
  if (SendSegment(s)) s.fastMark = sndMax_;
}

void IoERudpSocket::OnSack(const std::vector<RudpSackBlock>& blocks) {
  // If the last block ends beyond what was sent, the whole list is ignored.
  if (sendList_.empty() || blocks.empty() || SeqLt(sndMax_, blocks.back().end)) return;
  std::optional<uint32_t> cumulative;
  size_t b = 0;
  uint32_t start = blocks[0].start;
  auto nextBlock = [&] {
    if (++b < blocks.size()) start = blocks[b].start;
  };
  // Segments and blocks are walked together in one pass, which relies on both being in ascending
  // order.
  auto it = sendList_.begin();
  while (it != sendList_.end() && b < blocks.size()) {
    const uint32_t end = blocks[b].end;
    if (SeqLt(it->seq(), start)) {
      ++it;
      continue;
    }
    if (!SeqLt(it->seq(), end)) {
      nextBlock();
      continue;
    }
    start += it->length();
    const uint32_t length = it->length();
    uint32_t sum = 0;
    auto covered = it++;
    if (covered->seq() == sndUna_) {
      // The acknowledgement is applied after the loop, because CumulativeAck erases segments and
      // would upset this walk.
      cumulative = covered->end();
      RemoveAcked(covered, &sum);
      outstanding_ -= std::min(outstanding_, sum);
    } else {
      RemoveAcked(covered, &sum);
      outstanding_ -= std::min(outstanding_, sum);
      GrowWindow(length);
      // Each covered segment counts as a duplicate for every sent segment still listed before it.
      // If A is lost, one packet covering B, C and D brings A to three and resends it.
      for (auto before = sendList_.begin(); before != it; ++before) {
        if (SeqLt(before->seq(), sndMax_)) DuplicateAck(*before);
      }
    }
    if (!SeqLt(start, end)) nextBlock();
  }
  if (cumulative) CumulativeAck(*cumulative);
  TransmitIfCursor();
}

// Rewinds to the oldest segment and clears the in-flight counts, so that the congestion window
// leaves room for resending.
void IoERudpSocket::GoBack() {
  cursor_ = sendList_.begin();
  inFlight_ = 0;
  for (Segment& s : sendList_) s.inFlight = 0;
}

void IoERudpSocket::OnRetransmitTimer() {
  if (!timerRunning_) return;
  if (outstanding_ == 0) {
    StopTimer();
    return;
  }
  const int64_t now = Now();
  // Before establishment a lone SYN or FIN is resent at a fixed interval, without touching rto_ or
  // the congestion window.
  if (state_ < kRudpEstablished) {
    if (sendList_.size() == 1 && (sendList_.front().header.flags & (kRudpSyn | kRudpFin)) &&
        now - timerStart_ >= kSynResendMs) {
      ++consecutiveTimeouts_;
      timerStart_ = now;
      // Keeps Transmit from sending the same segment again.
      cursor_ = sendList_.end();
      SendSegment(sendList_.front());
    }
    return;
  }
  if (now - timerStart_ < rto_) return;
  // k is the number of timeouts before this one since the last cumulative acknowledgement: 0
  // halves cwnd_, 1 may lower the threshold.
  const int k = consecutiveTimeouts_++;
  double e = 0;
  if (SeqLt(prevTimeoutMax_, sndUna_) && SeqLt(prevTimeoutMax_, sndMax_)) {
    e = static_cast<double>(sndUna_ - prevTimeoutMax_) / static_cast<double>(sndMax_ - prevTimeoutMax_);
  }
  prevTimeoutMax_ = sndMax_;
  const auto mss4 = 4u * static_cast<uint32_t>(mss_);
  if (k == 1 && mayLowerThreshold_) {
    mayLowerThreshold_ = false;
    recoveryPoint_ = sndMax_;
    const uint32_t l = std::max(outstanding_, cwnd_);
    const uint32_t candidate = e > 0.9 ? std::max(3 * l / 4, mss4) : e > 0.5 ? std::max(l / 2, mss4) : l;
    ssthresh_ = ssthresh_ == kThresholdUnset ? candidate : (candidate + 3 * ssthresh_) / 4;
  }
  if (k == 0) cwnd_ = std::max(cwnd_ / 2, mss4);
  GoBack();
  Transmit(k < 2 ? mss4 : 2u * static_cast<uint32_t>(mss_));
  if (!sendList_.empty()) {
    timerStart_ = sendList_.front().lastSend;
    sendList_.front().dupAcks = 0;
  }
  // The timeout doubles, up to the cap, only if an acknowledgement packet arrived since the
  // previous timeout.
  if (acksSinceTimeout_ > 0) rto_ = std::min(2 * rto_, kRtoCapMs);
  acksSinceTimeout_ = 0;
}

// ---- receiving ----

void IoERudpSocket::AdvanceReceive(uint32_t n) {
  // The 32-bit sequence wraps while the 64-bit position keeps the maps in order, so both must move
  // together.
  rcvNext_ += n;
  rcvPosition_ += n;
}

bool IoERudpSocket::HeldOutOfOrder(uint64_t position) const {
  // Only the last range starting at or before the position can hold it. Ends are exclusive: [100,
  // 200) holds 150 but not 200.
  auto after = sackRanges_.upper_bound(position);
  return after != sackRanges_.begin() && position < std::prev(after)->second;
}

// Ranges that overlap or touch the new one become one with it.
void IoERudpSocket::AddSackRange(uint64_t start, uint64_t end) {
  // Adding [200, 300) to [100, 200) and [300, 400) first steps back to the left neighbour, then
  // absorbs both into [100, 400).
  auto at = sackRanges_.upper_bound(start);
  if (at != sackRanges_.begin() && std::prev(at)->second >= start) --at;
  while (at != sackRanges_.end() && at->first <= end) {
    start = std::min(start, at->first);
    end = std::max(end, at->second);
    at = sackRanges_.erase(at);
  }
  sackRanges_.emplace_hint(at, start, end);
}

void IoERudpSocket::OnData(const RudpPacket& packet) {
  const uint32_t s = packet.header.sequence;
  const auto n = static_cast<uint32_t>(packet.payloadLength);
  lastRecv_ = Now();
  // Longer than agreed: it could never be copied whole into a receive.
  if (n > static_cast<uint32_t>(mss_)) return;
  // The start must lie within the window last advertised. Older segments are dropped but still
  // answered below, so a peer that missed the acknowledgement gets another.
  if (SeqLe(rcvNext_, s) && s - rcvNext_ < advertised_) {
    Received r{packet.header.flags, s, std::vector<uint8_t>(packet.payload, packet.payload + n)};
    if (s != rcvNext_) {
      const uint64_t position = ReceivePosition(s);
      if (n > 0 && !HeldOutOfOrder(position)) {
        outOfOrder_.emplace(position, std::move(r));
        AddSackRange(position, position + n);
      }
    } else {
      // Advance first, because Deliver can send packets that must carry the new acknowledgement
      // number. Deliver can also end the connection, hence the state check in the loop.
      AdvanceReceive(n);
      Deliver(std::move(r));
      // Take what the gap held back; entries overtaken by in-order data are trimmed or freed.
      while (!outOfOrder_.empty() && state_ == kRudpEstablished) {
        auto first = outOfOrder_.begin();
        if (rcvPosition_ < first->first) break;
        Received& next = first->second;
        const uint64_t nextEnd = first->first + next.length();
        if (nextEnd <= rcvPosition_) {
          outOfOrder_.erase(first);
          continue;
        }
        if (next.seq != rcvNext_) {
          // Cuts off the part already received: with rcvNext_ 1500, a held segment covering 1000
          // to 2000 loses its first 500 bytes.
          next.payload.erase(next.payload.begin(), next.payload.begin() + (rcvNext_ - next.seq));
          next.seq = rcvNext_;
        }
        Received taken = std::move(next);
        outOfOrder_.erase(first);
        AdvanceReceive(taken.length());
        Deliver(std::move(taken));
      }
      while (!sackRanges_.empty() && sackRanges_.begin()->second <= rcvPosition_) sackRanges_.erase(sackRanges_.begin());
      // A range that straddles the receive point keeps only the part beyond it.
      if (!sackRanges_.empty() && sackRanges_.begin()->first < rcvPosition_) {
        const uint64_t rangeEnd = sackRanges_.begin()->second;
        sackRanges_.erase(sackRanges_.begin());
        sackRanges_.emplace(rcvPosition_, rangeEnd);
      }
    }
  }
  if (state_ == kRudpEstablished) SendAckOrSack();
}

void IoERudpSocket::Deliver(Received r) {
  if (r.flags & kRudpFin) {
    // The FIN is acknowledged before Fail changes the state; its payload is not passed to
    // receives.
    SendControl(kRudpAck);
    if (state_ == kRudpEstablished) Fail(kRudpPeerClosed, kRudpErrPeerClosed);
    return;
  }
  inOrder_.push_back(std::move(r));
  ServeReceives();
}

void IoERudpSocket::ServeReceives() {
  while (!recvs_.empty() && queue_) {
    Pending& p = recvs_.front();
    if (!CopyInto(p)) break;
    // Copied because p refers to the element about to be popped.
    const Pending done = p;
    recvs_.pop_front();
    queue_->PostRecv(static_cast<uint32_t>(handle_), 0, done.done, done.ctx);
  }
}

// Copies whole segments only, and one receive may span several messages. It completes after an
// end-of-message or when the next segment does not fit: 2500 bytes of room and three segments of
// 1000 give 2000. Otherwise the request keeps its progress and waits.
bool IoERudpSocket::CopyInto(Pending& request) {
  const int size = request.ctx->data ? std::max(request.ctx->size, 0) : 0;
  auto room = static_cast<uint32_t>(size - request.done);
  bool complete = false;
  while (!inOrder_.empty()) {
    Received& seg = inOrder_.front();
    if (seg.length() > room) break;
    if (seg.length() > 0) std::memcpy(request.ctx->data + request.done, seg.payload.data(), seg.length());
    request.done += static_cast<int32_t>(seg.length());
    room -= seg.length();
    complete = complete || (seg.flags & kRudpEndOfMessage) != 0;
    const uint32_t n = seg.length();
    inOrder_.pop_front();
    Consumed(n);
  }
  return complete || !inOrder_.empty();
}

void IoERudpSocket::Consumed(uint32_t n) {
  consumed_ += n;
  const uint32_t free = FreeSpace();
  // Tells the peer about new room only after a small window has grown a lot: with a 64000-byte
  // buffer and 10000 advertised, at 42000 free. This avoids an acknowledgement for every small
  // read.
  if (advertised_ < recvBufferSize_ / 4 && free >= advertised_ + recvBufferSize_ / 2)
    SendControl(kRudpAck);
}

int IoERudpSocket::QueueRecv(_PER_IO_CONTEXT* overlapped) {
  if (!queue_ || closedByUser_ || !overlapped) return -1;
  const auto key = static_cast<uint32_t>(handle_);
  if (state_ == kRudpEstablished) {
    recvs_.push_back({overlapped, 0});
    // If other requests are already waiting, the data at hand did not complete them, so this one
    // waits its turn.
    if (recvs_.size() == 1) ServeReceives();
    return 0;
  }
  if (state_ == kRudpPeerClosed || state_ == kRudpFailed) {
    queue_->PostRecv(key, kRudpErrReset, 0, overlapped);
    return 0;
  }
  return -1;
}

// ---- datagrams ----

bool IoERudpSocket::TakeDatagram(Pending& request) {
  while (!datagrams_.empty() && datagrams_.front().empty()) datagrams_.pop_front();
  if (datagrams_.empty()) return false;
  const std::vector<uint8_t>& d = datagrams_.front();
  const int size = request.ctx->data ? std::max(request.ctx->size, 0) : 0;
  // A datagram longer than the buffer is cut, and the rest is lost when it is popped.
  const int n = std::min(size, static_cast<int>(d.size()));
  if (n > 0) std::memcpy(request.ctx->data, d.data(), static_cast<size_t>(n));
  request.done = n;
  datagramBytes_ -= d.size();
  datagrams_.pop_front();
  return true;
}

void IoERudpSocket::ServeRecvFroms() {
  while (!recvFroms_.empty() && queue_) {
    Pending& p = recvFroms_.front();
    if (!TakeDatagram(p)) break;
    const Pending done = p;
    recvFroms_.pop_front();
    queue_->PostRecvFrom(static_cast<uint32_t>(handle_), 0, done.done, done.ctx);
  }
}

// Follows the same return contract as QueueRecv, but is served from the datagram queue, one
// datagram per request.
int IoERudpSocket::QueueRecvFrom(_PER_IO_CONTEXT* overlapped) {
  if (!queue_ || closedByUser_ || !overlapped) return -1;
  const auto key = static_cast<uint32_t>(handle_);
  if (state_ == kRudpEstablished) {
    recvFroms_.push_back({overlapped, 0});
    ServeRecvFroms();
    return 0;
  }
  if (state_ == kRudpPeerClosed || state_ == kRudpFailed) {
    queue_->PostRecvFrom(key, kRudpErrReset, 0, overlapped);
    return 0;
  }
  return -1;
}

}  // namespace duv
