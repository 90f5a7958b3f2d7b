/*
 * Turns reliable packets arriving in any order into whole messages, and queues unreliable
 * datagrams beside them. OnReliable checks a packet, keeps it in map_, records it for the ACK, and
 * lets Reassemble move complete messages to inOrder_, which CopyOut empties. Two marks drive this:
 * lastDelivered_ ends the last message moved out, while highestInOrder_ is the last number
 * received without a gap and can run ahead of it. Start sets both before the first packet.
 */
#include "engine/io/sgrudp/io_sgrudp_receiver.h"

#include <algorithm>
#include <cstring>

namespace duv {

// The given number counts as already delivered, so the first packet expected is its successor.
void IoESGRudpReceiver::Start(uint32_t sequence) {
  lastDelivered_ = sequence;
  highestInOrder_ = sequence;
  map_.clear();
  outOfOrder_.clear();
  waiting_ = false;
}

const std::vector<uint32_t> IoESGRudpReceiver::OutOfOrder() const {
  std::vector<uint32_t> out;
  for (const Entry& e : outOfOrder_) out.push_back(e.sequence);
  return out;
}

void IoESGRudpReceiver::Note(uint32_t a) {
  // Each number is reported a limited number of times, so the list never fills up
  // with numbers the sender has long seen.
  auto stale = std::find_if(outOfOrder_.begin(), outOfOrder_.end(),
                            [](const Entry& e) { return e.reports > kMaxReports; });
  // Forgetting an entry here does not lose its packet: a stored one is still in map_, where the
  // loop below finds it.
  if (stale != outOfOrder_.end()) outOfOrder_.erase(stale);
  // Moves the in-order mark over each number known to have arrived. With the mark at 260 and 263
  // listed, 261 moves it to 261; then 262 moves it to 262 and on to 263, which leaves the list.
  for (;;) {
    const uint32_t next = NextRudpSequence(highestInOrder_);
    const bool listed = !outOfOrder_.empty() && outOfOrder_.front().sequence == next;
    if (!listed && next != a && map_.find(next) == map_.end()) break;
    highestInOrder_ = next;
    while (!outOfOrder_.empty() && !RudpSequenceAfter(outOfOrder_.front().sequence, highestInOrder_))
      outOfOrder_.erase(outOfOrder_.begin());
  }
  for (Entry& e : outOfOrder_) ++e.reports;
  // Handshake repeats come here unchecked: only what the window would keep is listed.
  const uint32_t ahead = RudpSequenceDistance(highestInOrder_, a);
  // A distance of 0 means the loop has just passed this number. An older number measures almost
  // the whole cycle ahead.
  if (ahead == 0 || ahead > kWindow || outOfOrder_.size() >= kSGRudpMaxListed) return;
  // Finds the first entry not before the number, which keeps the list ascending as the ACK bitmap
  // needs.
  auto at = std::find_if(outOfOrder_.begin(), outOfOrder_.end(),
                         [a](const Entry& e) { return !RudpSequenceAfter(a, e.sequence); });
  if (at != outOfOrder_.end() && at->sequence == a) return;
  outOfOrder_.insert(at, Entry{a, 1});
}

void IoESGRudpReceiver::MakeAck(uint32_t flags, int64_t now, Ack* ack) {
  // Counts even when no ACK is wanted or sent, so the state falls due by packets handled, not by
  // ACKs sent.
  ++ackCounter_;
  Ack out;
  // Receive state rides on every fourth acknowledgement, or after 400 ms without it.
  if (ackCounter_ % 4 == 0 || now - lastStateTime_ >= kStateIntervalMs) {
    lastStateTime_ = now;
    out.state.cumulative = highestInOrder_;
    out.state.above = OutOfOrder();
  }
  out.send = out.state.cumulative != kSGRudpNoSequence || (flags & kSGRudpAckNow) != 0;
  if (ack) *ack = std::move(out);
}

void IoESGRudpReceiver::AckOnly(const RudpHead& head, int64_t now, Ack* ack) {
  // Noted first, so the state in this very ACK already covers the packet.
  Note(head.sequence);
  MakeAck(head.flags, now, ack);
}

IoESGRudpReceiver::Result IoESGRudpReceiver::OnReliable(const RudpHead& head,
                                                        const uint8_t* payload, size_t length,
                                                        int64_t now, Ack* ack) {
  if (ack) *ack = Ack{};
  // A count of 0 must stop here: Reassemble would collect no sequences and then take the last of
  // an empty list.
  if (!IsRudpSequence(head.sequence) || head.pkgCnt == 0 || head.pkgCnt > kSGRudpMaxMessagePackets ||
      length > kSGRudpMaxFragment || length != head.payloadLength || (length && !payload)) {
    return Result::kIgnored;
  }
  const uint32_t s = head.sequence;
  if (!RudpSequenceAfter(s, lastDelivered_) || map_.count(s)) {
    // Acknowledged again, since a repeat may mean that the earlier ACK was lost.
    AckOnly(head, now, ack);
    return Result::kDuplicate;
  }
  // Far beyond what is in order: not kept, so a peer cannot make the map grow at will.
  if (RudpSequenceDistance(highestInOrder_, s) > kWindow) return Result::kIgnored;
  Stored& p = map_[s];
  p.channel = head.type;
  p.sequence = s;
  p.flags = head.flags;
  p.pkgCnt = head.pkgCnt;
  p.payload.assign(payload, payload + length);
  // Must run before Reassemble, which takes delivered packets out of map_, where Note still looks
  // for them to move the in-order mark.
  AckOnly(head, now, ack);
  return Reassemble(now) ? Result::kStored : Result::kBroken;
}

bool IoESGRudpReceiver::Reassemble(int64_t now) {
  // Goes on while the next message is whole: messages completed behind the one that
  // waited must not wait for another packet that may never come.
  for (;;) {
    const uint32_t x = NextRudpSequence(lastDelivered_);
    auto first = map_.find(x);
    if (first == map_.end()) return true;
    const Stored& head = first->second;
    const uint16_t count = head.pkgCnt;
    if (!(head.flags & kSGRudpFirst)) return false;
    std::vector<uint32_t> sequences;
    uint32_t total = 0;
    uint32_t s = x;
    for (uint16_t i = 0; i < count; ++i) {
      auto it = map_.find(s);
      if (it == map_.end()) {
        // The clock starts at the first sight of the gap; later packets of the same message do not
        // restart it.
        if (!waiting_) {
          waiting_ = true;
          waitStart_ = now;
        }
        return true;
      }
      const Stored& p = it->second;
      const bool last = i + 1 == count;
      if (p.pkgCnt != count || p.channel != head.channel ||
          ((p.flags & kSGRudpLast) != 0) != last || (i > 0 && (p.flags & kSGRudpFirst))) {
        return false;
      }
      total += static_cast<uint32_t>(p.payload.size());
      sequences.push_back(s);
      s = NextRudpSequence(s);
    }
    waiting_ = false;
    // Moved in a second pass, once the whole message is checked, so inOrder_ gets no partial
    // message. Each fragment gets the total, which the prefix needs.
    for (uint32_t seq : sequences) {
      auto it = map_.find(seq);
      it->second.messageLength = total;
      inOrder_.push_back(std::move(it->second));
      map_.erase(it);
    }
    lastDelivered_ = sequences.back();
  }
}

bool IoESGRudpReceiver::OnDatagram(const RudpHead& head, const uint8_t* payload, size_t length) {
  if (length != head.payloadLength || (length && !payload)) return false;
  // Both limits are needed: empty datagrams add no bytes, so the count alone bounds them.
  if (datagrams_.size() >= kMaxDatagrams || datagramBytes_ + length > kMaxDatagramBytes)
    return false;
  Stored d;
  d.channel = head.type;
  d.flags = kSGRudpDatagramFlags;
  d.messageLength = static_cast<uint32_t>(length);
  d.payload.assign(payload, payload + length);
  datagramBytes_ += length;
  datagrams_.push_back(std::move(d));
  return true;
}

bool IoESGRudpReceiver::CopyOut(uint8_t* out, size_t room, size_t* copied) {
  *copied = 0;
  bool ended = false;
  while (!inOrder_.empty()) {
    const Stored& p = inOrder_.front();
    const size_t prefix = PrefixOf(p);
    // Fragments are not split. With room for 1000 and unprefixed fragments of 512, 512 and 176,
    // the first is copied and the second stays, as 512 > 488.
    if (prefix + p.payload.size() > room - *copied) break;
    if (prefix) WriteRudpPrefix(p.channel, p.messageLength, out + *copied);
    if (!p.payload.empty())
      std::memcpy(out + *copied + prefix, p.payload.data(), p.payload.size());
    *copied += prefix + p.payload.size();
    if (p.flags & kSGRudpLast) ended = true;
    inOrder_.pop_front();
  }
  // True when a message ended, or when room ran out after something was copied.
  return ended || (*copied > 0 && !inOrder_.empty());
}

bool IoESGRudpReceiver::TakeDatagram(uint8_t* out, size_t room, size_t* copied, bool* dropped) {
  *copied = 0;
  *dropped = false;
  if (datagrams_.empty()) return false;
  const Stored& d = datagrams_.front();
  const size_t prefix = PrefixOf(d);
  const size_t need = prefix + d.payload.size();
  const bool fits = need <= room;
  if (fits) {
    if (prefix) WriteRudpPrefix(d.channel, d.messageLength, out);
    if (!d.payload.empty()) std::memcpy(out + prefix, d.payload.data(), d.payload.size());
    *copied = need;
  }
  *dropped = !fits;
  // Subtracted before the pop, because `d` refers to the entry being removed. A datagram that did
  // not fit is removed too.
  datagramBytes_ -= d.payload.size();
  datagrams_.pop_front();
  return fits;
}

}  // namespace duv
