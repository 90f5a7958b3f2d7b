#include "engine/io/pseudotcp/pseudotcp.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/base/duv_logging.h"
#include "engine/base/duv_time.h"

namespace duv {

namespace {

constexpr std::array<std::uint16_t, 10> kPacketSizes = {65535, 32000, 17914, 8166, 4352,
                                                        2002,  1492,  1006,  508,  296};
constexpr std::uint32_t kMtuLevels = kPacketSizes.size();
constexpr std::uint32_t kDefaultMss = 296 - PseudoTcp::kPacketOverhead;
constexpr std::uint32_t kDefaultRto = 3000;
constexpr std::uint32_t kMinRto = 250;
constexpr std::uint32_t kMaxRto = 60000;
// A loaded process runs its clock some milliseconds late; a shorter probe time-out would
// often resend what the peer is about to acknowledge.
constexpr std::uint32_t kMinProbeTimeout = 25;
// In-order segments acknowledged at once after a sign of loss.
constexpr std::uint32_t kQuickAcks = 16;
constexpr std::uint32_t kDefaultTimeout = 4000;
constexpr std::uint32_t kClosedTimeout = 60000;
constexpr std::uint32_t kMaxTransmitsEstablished = 15;
constexpr std::uint32_t kMaxTransmitsConnecting = 30;
constexpr std::int32_t kProbeSilence = 15000;
// Larger shifts would move the 16-bit window field past 32 bits.
constexpr std::uint8_t kMaxWindowShift = 14;

enum AckMode { kAckNone = 0, kAckDelayed = 1, kAckImmediate = 2 };

// Sequence numbers wrap after 4 GiB, which loopback reaches in under a minute, so they
// are only ever compared through their signed distance.
bool SeqLess(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) < 0; }
bool SeqLessEq(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) <= 0; }

bool Due(std::uint32_t when, std::uint32_t now) { return TimeDiff(when, now) <= 0; }

void PutBE16(char* p, std::uint16_t v) {
  p[0] = static_cast<char>(v >> 8);
  p[1] = static_cast<char>(v);
}
void PutBE32(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (24 - 8 * i));
}
std::uint16_t GetBE16(const char* p) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(p[0]) << 8 |
                                    static_cast<std::uint8_t>(p[1]));
}
std::uint32_t GetBE32(const char* p) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(p[i]);
  return v;
}

const char* StateName(PseudoTcp::TcpState state) {
  switch (state) {
    case PseudoTcp::TCP_LISTEN: return "TCP_LISTEN";
    case PseudoTcp::TCP_SYN_SENT: return "TCP_SYN_SENT";
    case PseudoTcp::TCP_SYN_RECEIVED: return "TCP_SYN_RECEIVED";
    case PseudoTcp::TCP_ESTABLISHED: return "TCP_ESTABLISHED";
    case PseudoTcp::TCP_CLOSED: return "TCP_CLOSED";
  }
  return "?";
}

void LogState(PseudoTcp::TcpState state) { DUV_LOG(LS_INFO) << "State: " << StateName(state); }

}  // namespace

PseudoTcp::PseudoTcp(IPseudoTcpNotify* notify, std::uint32_t conversation, Clock clock)
    : notify_(notify),
      clock_(clock ? std::move(clock) : Clock([] { return static_cast<std::uint32_t>(TimeMillis()); })),
      conversation_(conversation),
      last_recv_(clock_()),
      recv_buffer_(kRecvBufferSize),
      last_send_(last_recv_),
      send_buffer_(kSendBufferSize),
      mss_(kDefaultMss),
      rto_(kDefaultRto),
      cwnd_(2 * kDefaultMss) {
  packet_.reserve(kHeaderSize + kDefaultMss);
}

PseudoTcp::~PseudoTcp() = default;

std::size_t PseudoTcp::send_buffered() const {
  std::size_t n = 0;
  send_buffer_.GetBuffered(&n);
  return n;
}

std::size_t PseudoTcp::recv_buffered() const {
  std::size_t n = 0;
  recv_buffer_.GetBuffered(&n);
  return n;
}

std::uint32_t PseudoTcp::SendFree() const {
  std::size_t n = 0;
  send_buffer_.GetWriteRemaining(&n);
  return static_cast<std::uint32_t>(n);
}

std::uint32_t PseudoTcp::RecvFree() const {
  std::size_t n = 0;
  recv_buffer_.GetWriteRemaining(&n);
  return static_cast<std::uint32_t>(n);
}

std::vector<PseudoTcp::SegmentView> PseudoTcp::send_segments() const {
  std::vector<SegmentView> out;
  for (const auto& s : send_segments_) out.push_back({s.seq, s.len, s.xmit, s.ctrl});
  return out;
}

std::vector<PseudoTcp::RangeView> PseudoTcp::recv_ranges() const { return recv_ranges_; }

void PseudoTcp::SetInitialSequencesForTesting(std::uint32_t send, std::uint32_t receive) {
  if (state_ != TCP_LISTEN || !send_segments_.empty()) return;
  snd_una_ = snd_nxt_ = send;
  rcv_nxt_ = receive;
}

int PseudoTcp::Connect() {
  if (state_ != TCP_LISTEN) return -1;
  state_ = TCP_SYN_SENT;
  LogState(state_);
  EnqueueConnect();
  AttemptSend(kAckNone, Now());
  return 0;
}

int PseudoTcp::Recv(char* buffer, std::size_t len) {
  if (state_ != TCP_ESTABLISHED) return -1;
  if (len == 0) return 0;
  std::size_t read = 0;
  if (recv_buffer_.Read(buffer, len, &read, nullptr) != SR_SUCCESS || read == 0) {
    readable_owed_ = true;
    return -1;
  }
  const std::uint32_t free = RecvFree();
  if (free >= rcv_wnd_ && free - rcv_wnd_ >= std::min(kRecvBufferSize / 2, mss_)) {
    const bool was_closed = rcv_wnd_ == 0;
    rcv_wnd_ = free;
    if (was_closed) AttemptSend(kAckImmediate, Now());  // the window update
  }
  return static_cast<int>(read);
}

int PseudoTcp::Send(const char* buffer, std::size_t len) {
  if (state_ != TCP_ESTABLISHED) return -1;
  if (SendFree() == 0) {
    writable_owed_ = true;
    return -1;
  }
  if (len == 0) return 0;
  const std::uint32_t n = Enqueue(buffer, static_cast<std::uint32_t>(std::min<std::size_t>(len, kSendBufferSize)), false);
  AttemptSend(kAckNone, Now());
  return static_cast<int>(n);
}

void PseudoTcp::Close(bool force) {
  DUV_LOG(LS_VERBOSE) << "Close: (" << (force ? "true" : "false") << ")";
  shutdown_ = force ? SD_FORCEFUL : SD_GRACEFUL;
  if (!force) return;
  char reset[kHeaderSize] = {};
  reset[1] = static_cast<char>(kFlagReset);
  PutBE32(reset + 4, peer_conversation_);
  for (std::uint32_t i = 0; i < kResetCount; ++i) notify_->WritePacket(this, reset, sizeof reset);
}

bool PseudoTcp::NotifyPacket(const char* buffer, std::size_t len, bool override_conversation,
                             std::uint32_t conversation) {
  if (len > kMaxPacket) {
    DUV_LOG(LS_WARNING) << "NotifyPacket: packet too large";
    return false;
  }
  if (len < kHeaderSize || !buffer) return false;
  Segment seg;
  seg.flags = static_cast<std::uint8_t>(buffer[1]);
  seg.wnd = GetBE16(buffer + 2);
  seg.conv = override_conversation ? conversation : GetBE32(buffer + 4);
  seg.seq = GetBE32(buffer + 8);
  seg.ack = GetBE32(buffer + 12);
  seg.tsval = GetBE32(buffer + 16);
  seg.tsecr = GetBE32(buffer + 20);
  seg.data = buffer + kHeaderSize;
  seg.len = static_cast<std::uint32_t>(len - kHeaderSize);
  return Process(seg, Now());
}

bool PseudoTcp::Process(Segment& seg, std::uint32_t now) {
  if (seg.conv != conversation_) {
    DUV_LOG(LS_ERROR) << "process: wrong conversation";
    return false;
  }
  last_recv_ = now;
  if (state_ == TCP_CLOSED) {
    DUV_LOG(LS_ERROR) << "process: closed";
    return false;
  }
  if (seg.flags & kFlagReset) {
    EnterClosed(kErrorReset);
    return false;
  }

  bool connect = false;
  bool opened = false;
  if (seg.flags & kFlagControl) {
    if (seg.len < 8) {
      DUV_LOG(LS_ERROR) << "process: Missing control code";
      return false;
    }
    if (seg.data[0] != 0) {
      DUV_LOG(LS_WARNING) << "process: Unknown control code: " << seg.data[0];
      return false;
    }
    // Only the first connect message names the peer and its options: a replayed or
    // forged later one must not redirect the conversation.
    if (!peer_connect_seen_) {
      peer_connect_seen_ = true;
      peer_conversation_ = GetBE32(seg.data + 4);
      ReadOptions(seg.data + 8, seg.len - 8);
    }
    if (state_ == TCP_SYN_SENT) {
      EnterEstablished();
    } else if (state_ == TCP_LISTEN) {
      state_ = TCP_SYN_RECEIVED;
      LogState(state_);
      EnqueueConnect();
    }
    connect = true;
  }

  UpdateRecentTimestamp(seg);

  bool closed = false;
  ProcessAck(seg, now, &closed);
  if (closed) return false;

  // The handshake completes on a later segment that acknowledges our connect message:
  // one sent before the peer had it (an answer to a copy of its own connect) would open
  // the stream towards a peer that cannot read it yet.
  if (state_ == TCP_SYN_RECEIVED && !connect && OwnConnectAcked()) {
    EnterEstablished();
    opened = true;
  }

  if (writable_owed_ && send_buffered() < (kSendBufferSize + kRecvBufferSize) / 2) {
    writable_owed_ = false;
    notify_->OnWritable(this);
  }

  int mode = kAckNone;
  if (seg.seq != rcv_nxt_) {
    mode = kAckImmediate;
    // Data out of order or sent again: the peer is repairing a loss with a small
    // window, and a delayed acknowledgement would hold each of its round trips.
    if (seg.len != 0) quick_acks_ = kQuickAcks;
  } else if (seg.len != 0) {
    if (ack_delay_ == 0 || quick_acks_ > 0) {
      mode = kAckImmediate;
      if (quick_acks_ > 0) --quick_acks_;
    } else {
      mode = kAckDelayed;
    }
  }

  bool new_data = false;
  ReceiveData(seg, &mode, &new_data);
  AttemptSend(mode, now);
  // Bytes a listener took before its connect message was acknowledged become readable
  // when the handshake completes.
  if ((new_data || opened) && readable_owed_ && state_ == TCP_ESTABLISHED && recv_buffered() > 0) {
    readable_owed_ = false;
    notify_->OnReadable(this);
  }
  return true;
}

void PseudoTcp::UpdateRecentTimestamp(const Segment& seg) {
  // The echo must name the segment that drew the acknowledgement: any segment up to the
  // point last acknowledged counts, a resent one the receiver already had included (its
  // acknowledgement would else carry the time of a transmission long gone), but never a
  // timestamp older than the one held, which a late or reordered copy would bring.
  if (!SeqLessEq(seg.seq, ts_last_ack_)) return;
  if (ts_recent_set_ && TimeDiff(seg.tsval, ts_recent_) < 0) return;
  ts_recent_ = seg.tsval;
  ts_recent_set_ = true;
}

bool PseudoTcp::AcksRetransmittedData(std::uint32_t ack) const {
  for (const SendSegment& s : send_segments_) {
    if (!SeqLess(s.seq, ack)) break;
    if (s.xmit > 1) return true;
  }
  return false;
}

void PseudoTcp::SampleRoundTrip(std::uint32_t rtt) {
  if (srtt_ == 0) {
    srtt_ = rtt;
    rtt_var_ = rtt / 2;
  } else {
    const std::uint32_t delta = rtt > srtt_ ? rtt - srtt_ : srtt_ - rtt;
    rtt_var_ = (3 * rtt_var_ + delta) / 4;
    srtt_ = (7 * srtt_ + rtt) / 8;
  }
  rto_ = std::min(kMaxRto, std::max(kMinRto, srtt_ + std::max(1u, 4 * rtt_var_)));
}

std::uint32_t PseudoTcp::WholeSegmentAck(std::uint32_t ack) const {
  // The peer reads a connect message from its first byte, so it is acknowledged whole or
  // not at all: an acknowledgement ending inside one (a damaged or stale copy) takes
  // nothing of it, and every resend stays readable.
  for (const SendSegment& s : send_segments_) {
    if (!SeqLess(s.seq, ack)) break;
    if (s.ctrl && SeqLess(ack, s.seq + s.len)) return s.seq;
  }
  return ack;
}

bool PseudoTcp::OwnConnectAcked() const {
  return own_connect_end_ && !SeqLess(snd_una_, *own_connect_end_);
}

void PseudoTcp::ProcessAck(const Segment& seg, std::uint32_t now, bool* closed) {
  // Bounded as a distance from snd_una_: an ack half the space away passes both signed
  // comparisons at once and would move snd_una_ past snd_nxt_.
  const bool sent = SeqLess(snd_una_, seg.ack) && seg.ack - snd_una_ <= snd_nxt_ - snd_una_;
  if (sent && WholeSegmentAck(seg.ack) == snd_una_) return;  // only part of a connect message
  if (sent) {
    const std::uint32_t ack = WholeSegmentAck(seg.ack);
    // Data sent more than once gives no sample: its acknowledgement may answer any of
    // the copies, and a peer may echo the time of an older segment after a duplicate.
    // The backed-off RTO then stands until data sent once is acknowledged.
    if (seg.tsecr != 0 && !AcksRetransmittedData(ack)) {
      const std::int32_t rtt = TimeDiff(now, seg.tsecr);
      if (rtt >= 0) SampleRoundTrip(static_cast<std::uint32_t>(rtt));
    }
    snd_wnd_ = static_cast<std::uint32_t>(seg.wnd) << send_window_shift_;

    const std::uint32_t acked = ack - snd_una_;
    snd_una_ = ack;
    if (snd_una_ == snd_nxt_) {
      rto_start_.reset();
    } else {
      rto_start_ = now;
    }
    probe_start_ = now;
    probe_sent_ = false;
    send_buffer_.ConsumeReadData(acked);
    for (std::uint32_t left = acked; left > 0 && !send_segments_.empty();) {
      SendSegment& front = send_segments_.front();
      if (front.len <= left) {
        left -= front.len;
        send_segments_.pop_front();
      } else {
        front.seq += left;
        front.len -= left;
        left = 0;
      }
    }

    if (recovery_ != kRecoveryNone && SeqLess(snd_una_, recover_)) {
      // A partial acknowledgement names the next segment the peer lacks: resend it now
      // rather than wait one more (doubled) time-out for each loss of the window.
      if (!RetransmitFirst(now)) {
        *closed = true;
        return;
      }
      if (recovery_ == kRecoveryFast) {
        cwnd_ = cwnd_ - std::min(acked, cwnd_) + mss_;
        return;
      }
    } else if (recovery_ == kRecoveryFast) {
      cwnd_ = std::min(ssthresh_, snd_nxt_ - snd_una_ + mss_);
      recovery_ = kRecoveryNone;
      dup_acks_ = 0;
      return;
    } else {
      recovery_ = kRecoveryNone;
    }
    // Open, or recovering from a time-out: slow start up to ssthresh, then one MSS a
    // round trip.
    dup_acks_ = 0;
    if (cwnd_ < ssthresh_) {
      cwnd_ += mss_;
    } else {
      cwnd_ += std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::uint64_t{mss_} * mss_ / cwnd_));
    }
  } else if (seg.ack == snd_una_) {
    snd_wnd_ = static_cast<std::uint32_t>(seg.wnd) << send_window_shift_;
    // After a time-out only resent segments are out: a duplicate then says nothing
    // about new losses.
    if (seg.len != 0 || recovery_ == kRecoveryTimeout) return;
    if (snd_una_ == snd_nxt_) {
      dup_acks_ = 0;
      return;
    }
    ++dup_acks_;
    if (recovery_ == kRecoveryFast) {
      if (dup_acks_ > 3) cwnd_ += mss_;  // one more segment has left the network
    } else if (dup_acks_ == 3) {
      if (!RetransmitFirst(now)) {
        *closed = true;
        return;
      }
      EnterFastRecovery();
      cwnd_ = ssthresh_ + 3 * mss_;
    }
  }
}

bool PseudoTcp::RetransmitFirst(std::uint32_t now) {
  if (send_segments_.empty() || !Transmit(send_segments_.begin(), now)) {
    EnterClosed(kErrorAborted);
    return false;
  }
  probe_start_ = now;
  return true;
}

void PseudoTcp::EnterFastRecovery() {
  recovery_ = kRecoveryFast;
  recover_ = snd_nxt_;
  ssthresh_ = std::max((snd_nxt_ - snd_una_) / 2, 2 * mss_);
}

void PseudoTcp::ReceiveData(Segment& seg, int* mode, bool* new_data) {
  if (SeqLess(seg.seq, rcv_nxt_)) {
    const std::uint32_t adjust = rcv_nxt_ - seg.seq;
    if (adjust < seg.len) {
      seg.data += adjust;
      seg.len -= adjust;
    } else {
      seg.len = 0;
    }
    seg.seq = rcv_nxt_;
  }
  // Cut what lies beyond the free room; a segment entirely beyond it carries nothing.
  const std::uint32_t offset = seg.seq - rcv_nxt_;
  const std::uint32_t free = RecvFree();
  if (std::uint64_t{offset} + seg.len > free) {
    seg.len = offset >= free ? 0 : free - offset;
  }
  if (seg.len == 0) return;

  if ((seg.flags & kFlagControl) || shutdown_ != SD_NONE) {
    // Not stored, but acknowledged all the same. Bytes held beyond were placed at their
    // distance from the old rcv_nxt_ and are never committed now: they are dropped (none
    // was acknowledged), so no range is left behind rcv_nxt_.
    if (seg.seq == rcv_nxt_) {
      rcv_nxt_ += seg.len;
      recv_ranges_.clear();
    }
    return;
  }
  // Until the peer's connect message has come and taken its place in the sequence space,
  // bytes kept would sit at the wrong distance from rcv_nxt_ (and be delivered shifted):
  // nothing is kept or acknowledged, and the peer sends it again.
  if (!peer_connect_seen_) return;

  std::size_t written = 0;
  recv_buffer_.WriteOffset(seg.data, seg.len, offset, &written);
  if (seg.seq != rcv_nxt_) {
    AddRecvRange(seg.seq, seg.len);
    return;
  }
  auto commit = [this](std::uint32_t n) {
    recv_buffer_.ConsumeWriteBuffer(n);
    rcv_nxt_ += n;
    // A peer that overruns the offered window must not wrap it.
    rcv_wnd_ -= std::min(n, rcv_wnd_);
  };
  commit(seg.len);
  *new_data = true;
  while (!recv_ranges_.empty() && SeqLessEq(recv_ranges_.front().seq, rcv_nxt_)) {
    const std::uint32_t end = recv_ranges_.front().seq + recv_ranges_.front().len;
    if (SeqLess(rcv_nxt_, end)) {
      commit(end - rcv_nxt_);
      *mode = kAckImmediate;
    }
    recv_ranges_.erase(recv_ranges_.begin());
  }
}

void PseudoTcp::AddRecvRange(std::uint32_t seq, std::uint32_t len) {
  // Kept merged, so a replayed segment adds nothing; positions are compared as
  // distances from rcv_nxt_, which every range lies beyond.
  std::uint32_t start = seq - rcv_nxt_;
  std::uint32_t end = start + len;
  auto it = recv_ranges_.begin();
  while (it != recv_ranges_.end() && it->seq - rcv_nxt_ + it->len < start) ++it;
  while (it != recv_ranges_.end() && it->seq - rcv_nxt_ <= end) {
    start = std::min(start, it->seq - rcv_nxt_);
    end = std::max(end, it->seq - rcv_nxt_ + it->len);
    it = recv_ranges_.erase(it);
  }
  recv_ranges_.insert(it, RangeView{rcv_nxt_ + start, end - start});
}

std::uint32_t PseudoTcp::Enqueue(const char* data, std::uint32_t len, bool ctrl) {
  len = std::min(len, SendFree());
  if (len == 0) return 0;
  if (!send_segments_.empty() && send_segments_.back().ctrl == ctrl &&
      send_segments_.back().xmit == 0) {
    send_segments_.back().len += len;
  } else {
    const auto seq = snd_una_ + static_cast<std::uint32_t>(send_buffered());
    send_segments_.push_back({seq, len, 0, ctrl});
  }
  std::size_t written = 0;
  send_buffer_.Write(data, len, &written, nullptr);
  return static_cast<std::uint32_t>(written);
}

void PseudoTcp::EnqueueConnect() {
  char message[kConnectMessageSize];
  message[0] = 0;  // control code: connect
  message[1] = offer_window_shift_ ? 1 : 0;
  PutBE16(message + 2, local_port_);
  PutBE32(message + 4, conversation_);
  message[8] = 3;  // window-scale option, one byte
  message[9] = 1;
  message[10] = static_cast<char>(recv_window_shift_);
  snd_wnd_ = kConnectMessageSize;  // sendable before the peer's window is known
  const auto start = snd_una_ + static_cast<std::uint32_t>(send_buffered());
  if (Enqueue(message, kConnectMessageSize, true) == kConnectMessageSize) {
    own_connect_end_ = start + kConnectMessageSize;
  }
}

IPseudoTcpNotify::WriteResult PseudoTcp::SendPacket(std::uint32_t seq, std::uint8_t flags,
                                                    std::uint32_t offset, std::uint32_t len,
                                                    std::uint32_t now) {
  packet_.resize(kHeaderSize + len);
  char* p = packet_.data();
  p[0] = 0;
  p[1] = static_cast<char>(flags);
  PutBE16(p + 2, static_cast<std::uint16_t>(rcv_wnd_ >> recv_window_shift_));
  PutBE32(p + 4, peer_conversation_);
  PutBE32(p + 8, seq);
  PutBE32(p + 12, rcv_nxt_);
  PutBE32(p + 16, now);
  PutBE32(p + 20, ts_recent_);
  ts_last_ack_ = rcv_nxt_;
  if (len > 0) {
    std::size_t read = 0;
    send_buffer_.ReadOffset(p + kHeaderSize, len, offset, &read);
  }
  const auto result = notify_->WritePacket(this, p, kHeaderSize + len);
  if (len > 0 && result != IPseudoTcpNotify::WR_SUCCESS) return result;
  ack_time_.reset();
  if (len > 0) last_send_ = now;
  return IPseudoTcpNotify::WR_SUCCESS;
}

bool PseudoTcp::Transmit(SegmentList::iterator seg, std::uint32_t now) {
  const std::uint32_t limit =
      state_ == TCP_ESTABLISHED ? kMaxTransmitsEstablished : kMaxTransmitsConnecting;
  if (seg->xmit >= limit) {
    DUV_LOG(LS_VERBOSE) << "transmit: too many retransmits";
    return false;
  }
  // A refused segment still runs the retransmission timer: the clock retries it and
  // the failure closes the connection, instead of the stream waiting for the peer.
  auto refused = [this, now] {
    if (!rto_start_) rto_start_ = now;
    return false;
  };
  // A connect message is never cut: the peer reads it from its first byte.
  std::uint32_t n = seg->ctrl ? seg->len : std::min(seg->len, mss_);
  for (;;) {
    const auto result = SendPacket(seg->seq, seg->ctrl ? kFlagControl : 0, seg->seq - snd_una_, n, now);
    if (result == IPseudoTcpNotify::WR_SUCCESS) break;
    if (result == IPseudoTcpNotify::WR_FAIL) {
      DUV_LOG(LS_VERBOSE) << "transmit: packet failed";
      return refused();
    }
    // Too large: walk the packet-size table down until the data fits under it.
    for (;;) {
      if (mtu_level_ + 1 >= kMtuLevels) {
        mtu_level_ = kMtuLevels;
        DUV_LOG(LS_VERBOSE) << "transmit: MTU too small";
        return refused();
      }
      ++mtu_level_;
      mss_ = kPacketSizes[mtu_level_] - kPacketOverhead;
      cwnd_ = 2 * mss_;
      if (mss_ < n) break;
    }
    n = mss_;
  }
  if (n < seg->len) {
    DUV_LOG(LS_VERBOSE) << "transmit: mss reduced to " << mss_;
    send_segments_.insert(std::next(seg), {seg->seq + n, seg->len - n, seg->xmit, seg->ctrl});
    seg->len = n;
  }
  if (seg->xmit == 0) snd_nxt_ += seg->len;
  ++seg->xmit;
  if (!rto_start_) {
    rto_start_ = now;
    probe_start_ = now;
  }
  return true;
}

void PseudoTcp::AttemptSend(int mode, std::uint32_t now) {
  if (TimeDiff(now, last_send_) > static_cast<std::int32_t>(rto_)) cwnd_ = mss_;
  for (;;) {
    auto seg = std::find_if(send_segments_.begin(), send_segments_.end(),
                            [](const SendSegment& s) { return s.xmit == 0; });
    if (seg == send_segments_.end()) break;
    // A connect message goes whole and whatever the windows: the peer reads it from its
    // first byte and never stores it, and a window smaller than it would hold the
    // handshake for ever.
    if (!seg->ctrl) {
      std::uint32_t window = cwnd_;
      if (dup_acks_ == 1 || dup_acks_ == 2) window += dup_acks_ * mss_;
      window = std::min(window, snd_wnd_);
      const std::uint32_t in_flight = snd_nxt_ - snd_una_;
      const std::uint32_t useable = window > in_flight ? window - in_flight : 0;
      const auto buffered = static_cast<std::uint32_t>(send_buffered());
      std::uint32_t available = std::min(buffered - in_flight, mss_);
      if (available > useable) {
        if (4 * std::uint64_t{useable} < window) break;  // no small segments
        available = useable;
      }
      if (available == 0) break;
      if (use_nagle_ && snd_nxt_ != snd_una_ && available < mss_) return;
      if (seg->len > available) {
        send_segments_.insert(std::next(seg), {seg->seq + available, seg->len - available, 0, false});
        seg->len = available;
      }
    }
    if (!Transmit(seg, now)) {
      DUV_LOG(LS_VERBOSE) << "attemptSend: transmit failed";
      return;
    }
    mode = kAckNone;  // the segment carried the acknowledgement
  }
  if (mode == kAckNone) return;
  if (mode == kAckImmediate || ack_time_) {
    SendPacket(snd_nxt_, 0, 0, 0, now);
  } else {
    ack_time_ = now;
  }
}

void PseudoTcp::NotifyTimer(std::uint32_t now) {
  if (state_ == TCP_CLOSED) return;
  if (rto_start_ && Due(*rto_start_ + rto_, now) && !send_segments_.empty()) {
    if (!RetransmitFirst(now)) return;
    ssthresh_ = std::max((snd_nxt_ - snd_una_) / 2, 2 * mss_);
    cwnd_ = mss_;
    rto_ = std::min(2 * rto_, state_ == TCP_ESTABLISHED ? kMaxRto : kDefaultRto);
    rto_start_ = now;
    recovery_ = kRecoveryTimeout;
    recover_ = snd_nxt_;
    dup_acks_ = 0;
  } else if (ProbeDue(now)) {
    // Nothing came back for a few round trips: the first segment or the
    // acknowledgements of the flight are lost. Resending the first segment draws an
    // acknowledgement either way, long before the time-out; it counts as one loss.
    if (!RetransmitFirst(now)) return;
    probe_sent_ = true;
    if (recovery_ == kRecoveryNone) {
      EnterFastRecovery();
      cwnd_ = ssthresh_;
      dup_acks_ = 3;  // later duplicates inflate the window as in any fast recovery
    }
  }
  if (snd_wnd_ == 0 && Due(last_send_ + rto_, now)) {
    if (TimeDiff(now, last_recv_) >= kProbeSilence) {
      EnterClosed(kErrorAborted);
      return;
    }
    SendPacket(snd_nxt_ - 1, 0, 0, 0, now);  // zero-window probe
    last_send_ = now;
    rto_ = rto_ / 16 < 1875 ? rto_ * 2 : kMaxRto;
  }
  if (ack_time_ && Due(*ack_time_ + ack_delay_, now)) SendPacket(snd_nxt_, 0, 0, 0, now);
}

bool PseudoTcp::GetClockDelay(std::uint32_t now, std::int32_t* delay) {
  if (shutdown_ == SD_FORCEFUL) return false;
  if (shutdown_ == SD_GRACEFUL &&
      !(state_ == TCP_ESTABLISHED && (send_buffered() > 0 || ack_time_))) {
    return false;
  }
  if (shutdown_ == SD_NONE && state_ == TCP_CLOSED) {
    *delay = kClosedTimeout;
    return true;
  }
  std::int32_t d = kDefaultTimeout;
  if (ack_time_) d = std::min(d, TimeDiff(*ack_time_ + ack_delay_, now));
  if (rto_start_) d = std::min(d, TimeDiff(*rto_start_ + rto_, now));
  if (ProbeArmed()) d = std::min(d, TimeDiff(probe_start_ + ProbeTimeout(), now));
  if (snd_wnd_ == 0) d = std::min(d, TimeDiff(last_send_ + rto_, now));
  *delay = d;
  return true;
}

std::uint32_t PseudoTcp::ProbeTimeout() const {
  std::uint32_t pto = std::max(2 * srtt_, kMinProbeTimeout);
  // A lone segment may wait for the peer's delayed acknowledgement.
  if (snd_nxt_ - snd_una_ <= mss_) pto += ack_delay_;
  return pto;
}

bool PseudoTcp::ProbeArmed() const {
  // Once per acknowledged step, with data out and a window to send into, and only where
  // it comes before the time-out.
  return state_ == TCP_ESTABLISHED && !probe_sent_ && rto_start_ && snd_wnd_ != 0 &&
         !send_segments_.empty() && send_segments_.front().xmit > 0 && ProbeTimeout() < rto_;
}

bool PseudoTcp::ProbeDue(std::uint32_t now) const {
  return ProbeArmed() && Due(probe_start_ + ProbeTimeout(), now);
}

bool PseudoTcp::SetAdvisedMtu(std::uint32_t size) {
  // At or below the overhead the MSS would not be positive.
  if (size <= kPacketOverhead || size > kMaxPacket) return false;
  advised_mtu_ = size;
  if (state_ == TCP_ESTABLISHED) ApplyAdvisedMtu();
  return true;
}

void PseudoTcp::ApplyAdvisedMtu() {
  mtu_level_ = kMtuLevels - 1;
  for (std::uint32_t i = 0; i + 1 < kMtuLevels; ++i) {
    if (kPacketSizes[i] <= advised_mtu_) {
      mtu_level_ = i;
      break;
    }
  }
  mss_ = advised_mtu_ - kPacketOverhead;
  ssthresh_ = std::max(ssthresh_, 2 * mss_);
  cwnd_ = std::max(cwnd_, mss_);
}

void PseudoTcp::ReadOptions(const char* data, std::uint32_t len) {
  bool window_scale = false;
  std::uint32_t i = 0;
  while (i < len) {
    const auto kind = static_cast<std::uint8_t>(data[i++]);
    if (kind == 0) break;
    if (kind == 1) continue;
    if (i >= len || len - i - 1 < static_cast<std::uint8_t>(data[i])) {
      DUV_LOG(LS_ERROR) << "Invalid option length received.";
      return;
    }
    const auto value_len = static_cast<std::uint8_t>(data[i++]);
    ApplyOption(kind, data + i, value_len);
    i += value_len;
    if (kind == 3) window_scale = true;
  }
  if (!window_scale) DUV_LOG(LS_WARNING) << "Peer doesn't support window scaling";
}

void PseudoTcp::ApplyOption(std::uint8_t kind, const char* data, std::uint32_t len) {
  if (kind == 3) {
    if (len != 1) {
      DUV_LOG(LS_WARNING) << "applyOption: Invalid window scale option received.";
      return;
    }
    send_window_shift_ = std::min(static_cast<std::uint8_t>(data[0]), kMaxWindowShift);
  } else if (kind == 2) {
    DUV_LOG(LS_WARNING) << "Peer specified MSS option which is not supported.";
  }
}

void PseudoTcp::EnterEstablished() {
  state_ = TCP_ESTABLISHED;
  LogState(state_);
  ApplyAdvisedMtu();
  notify_->OnOpened(this);
}

void PseudoTcp::EnterClosed(std::uint32_t error) {
  state_ = TCP_CLOSED;
  LogState(state_);
  notify_->OnClosed(this, error);
}

}  // namespace duv
