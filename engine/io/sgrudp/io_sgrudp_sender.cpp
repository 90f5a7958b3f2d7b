/*
 * Holds a connection's outgoing packets on one list, in the order they were numbered, until they
 * are acknowledged. The append methods add at the tail, Pump walks the list from a cursor that
 * survives between passes, and OnAck removes through Retire, which keeps the cursor, the in-flight
 * counts and the delay estimate in step with the list.
 */
#include "engine/io/sgrudp/io_sgrudp_sender.h"

#include <algorithm>
#include <set>

namespace duv {

bool IoESGRudpSender::AppendMessage(uint16_t channel, const uint8_t* data, size_t length) {
  if (length == 0 || !data || length > kSGRudpMaxMessage || IsRudpControlType(channel)) return false;
  // Rounds up: a message of exactly two fragments makes 2 packets, one byte more makes 3.
  const size_t count = (length + kSGRudpMaxFragment - 1) / kSGRudpMaxFragment;
  const bool wasAtEnd = cursor_ == list_.end();
  Iter first = list_.end();
  for (size_t i = 0; i < count; ++i) {
    const size_t offset = i * kSGRudpMaxFragment;
    const size_t n = std::min(kSGRudpMaxFragment, length - offset);
    Packet p;
    p.type = channel;
    p.sequence = nextSequence_;
    p.flags = kSGRudpReliable | (i == 0 ? kSGRudpFirst : 0u) | (i + 1 == count ? kSGRudpLast : 0u);
    p.pkgCnt = static_cast<uint16_t>(count);
    p.payload.assign(data + offset, data + offset + n);
    nextSequence_ = NextRudpSequence(nextSequence_);
    list_.push_back(std::move(p));
    if (i == 0) first = std::prev(list_.end());
  }
  // A list's end() stays end() after push_back, so a cursor that had run out must be set on the
  // first new packet or this message would be passed over.
  if (wasAtEnd) cursor_ = first;
  inFlightBytes_ += length;
  return true;
}

void IoESGRudpSender::AppendControl(uint16_t type, const std::vector<uint8_t>& body,
                                   bool connIdForm) {
  Packet p;
  p.type = type;
  p.sequence = nextSequence_;
  p.flags = kSGRudpReliable | kSGRudpFirst | kSGRudpLast;
  p.connIdForm = connIdForm;
  p.payload = body;
  nextSequence_ = NextRudpSequence(nextSequence_);
  list_.push_back(std::move(p));
  if (cursor_ == list_.end()) cursor_ = std::prev(list_.end());
}

uint32_t IoESGRudpSender::RetransmitInterval() const {
  // Two steps at the top: an estimate of 2100 gives 2000, one of 2300 gives 2250.
  if (estimate_ > 2250) return 2250;
  if (estimate_ > 2000) return 2000;
  if (estimate_ < 100) return 100;
  return estimate_;
}

bool IoESGRudpSender::Pump(int64_t now, const RudpIds& ids, const Put& put) {
  // Packets behind the cursor are looked at again only after a rewind, so it also happens every
  // 500 ms while the cursor is still mid-list.
  if (inFlight_ >= kMaxInFlight || cursor_ == list_.end() || now - lastRewind_ >= kRewindMs) {
    cursor_ = list_.begin();
    lastRewind_ = now;
  }
  if (list_.empty()) return true;
  const int64_t interval = RetransmitInterval();
  int skipped = 0;
  int sent = 0;
  while (cursor_ != list_.end() && sent < kWindow) {
    Packet& p = *cursor_;
    if (p.timesSent > 0) {
      if (now - p.firstSend > kGiveUpMs) return false;
      // Bounds the walk over packets not yet due; the cursor stays here and the next pass may go
      // on from it.
      if (skipped + sent > kWindow) break;
      if (now - p.lastSend <= interval) {
        ++skipped;
        ++cursor_;
        continue;
      }
      ++estimate_;  // due again: the path is slower than estimated
    } else {
      // The limit counts packets, not transmissions: a repeat above does not raise inFlight_.
      if (inFlight_ >= kMaxInFlight) break;
      ++inFlight_;
      p.firstSend = now;
    }
    // Moved on before the flags are built, so end() there means p is the last packet.
    ++cursor_;
    p.lastSend = now;
    RudpIds own = ids;
    own.isUsedConnId = p.connIdForm;
    // The last packet on the list asks for an acknowledgement at once.
    const uint32_t flags = p.flags | (cursor_ == list_.end() ? kSGRudpAckNow : 0u);
    put(WriteRudpPacket(p.type, static_cast<uint16_t>(p.payload.size()), own, p.sequence, flags,
                        p.pkgCnt, p.payload.data(), p.payload.size()));
    ++p.timesSent;
    ++sent;
  }
  return true;
}

IoESGRudpSender::Iter IoESGRudpSender::Retire(Iter it, int64_t now) {
  // After a repeat, the acknowledgement could belong to either transmission, so only packets sent
  // once give a sample. Estimate 400 with sample 80 becomes (2800 + 80) / 8 = 360.
  if (it->timesSent == 1) {
    const int64_t sample = std::max<int64_t>(0, now - it->firstSend);
    estimate_ = static_cast<uint32_t>((7 * static_cast<int64_t>(estimate_) + sample) / 8);
  }
  if (it->timesSent > 0 && inFlight_ > 0) --inFlight_;
  // Connect and accept bodies were not added to inFlightBytes_ by AppendControl, so they are not
  // taken off.
  if (!it->connIdForm && it->type != kSGRudpAccept && it->type != kSGRudpConnect) {
    inFlightBytes_ -= std::min(inFlightBytes_, it->payload.size());
  }
  // Erasing the node under the cursor would leave it dangling.
  if (cursor_ == it) ++cursor_;
  return list_.erase(it);
}

size_t IoESGRudpSender::OnAck(const RudpHead& head, const RudpAckBody& body, int64_t now) {
  size_t retired = 0;
  // Without a cumulative point the acknowledgement names one packet, by the sequence in its head.
  if (body.cumulative == kSGRudpNoSequence) {
    for (Iter it = list_.begin(); it != list_.end(); ++it) {
      if (it->sequence == head.sequence) {
        Retire(it, now);
        return 1;
      }
    }
    return 0;
  }
  // Only what was sent can be acknowledged: a cumulative point beyond it is not trusted
  // to retire packets that never left.
  while (!list_.empty() && list_.front().timesSent > 0 &&
         !RudpSequenceAfter(list_.front().sequence, body.cumulative)) {
    Retire(list_.begin(), now);
    ++retired;
  }
  const std::vector<uint32_t> received = body.Received();
  const std::set<uint32_t> listed(received.begin(), received.end());
  for (Iter it = list_.begin(); it != list_.end();) {
    if (it->timesSent > 0 && listed.count(it->sequence)) {
      it = Retire(it, now);
      ++retired;
    } else {
      ++it;
    }
  }
  return retired;
}

}  // namespace duv
