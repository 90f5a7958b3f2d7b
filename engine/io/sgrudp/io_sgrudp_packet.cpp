/*
 * Builds and parses SG-RUDP datagrams byte by byte in little-endian order. Packet writers hand
 * their body or payload to WriteRudpPacket, which adds the header and fills in the total length
 * last. Readers run on a bounds-checked cursor and return false at the first field that is cut or
 * out of range. The sequence helpers define one circular numbering that the message writer, the
 * ACK bitmap and the receiver share, so a change to the cycle reaches them all. Nothing is kept
 * between calls: the message counter belongs to the caller and is advanced through a pointer.
 */
#include "engine/io/sgrudp/io_sgrudp_packet.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace duv {

namespace {

// 0xFFFFFF00 - 255 + 1 = 4294966786 numbers. Held in 64 bits because RudpSequenceDistance adds it
// to a position, and that sum can pass 32 bits.
constexpr uint64_t kSequenceSpace =
    static_cast<uint64_t>(kSGRudpLastSequence) - kSGRudpFirstSequence + 1;

void Put8(std::vector<uint8_t>* out, uint8_t v) { out->push_back(v); }
void Put16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Bounds-checked little-endian reads over one datagram or body.
class Reader {
 public:
  // Null data counts as zero length, so a read of one or more bytes fails before the pointer is
  // used.
  Reader(const uint8_t* data, size_t length) : data_(data), length_(data ? length : 0) {}
  // The position moves only after a successful check, so it stays at or below length_ and the
  // subtraction cannot wrap.
  bool Has(size_t n) const { return length_ - pos_ >= n; }
  bool U8(uint8_t* v) {
    if (!Has(1)) return false;
    *v = data_[pos_++];
    return true;
  }
  bool U16(uint16_t* v) {
    if (!Has(2)) return false;
    *v = static_cast<uint16_t>(data_[pos_] | data_[pos_ + 1] << 8);
    pos_ += 2;
    return true;
  }
  bool U32(uint32_t* v) {
    if (!Has(4)) return false;
    *v = 0;
    // Runs from the highest byte down, shifting the earlier ones up: the bytes 01 02 00 00 give
    // 0x0201 = 513.
    for (int i = 3; i >= 0; --i) *v = (*v << 8) | data_[pos_ + static_cast<size_t>(i)];
    pos_ += 4;
    return true;
  }
  // Hands out a pointer into the caller's buffer, not a copy, so it is good only while that buffer
  // lives.
  bool Bytes(size_t n, const uint8_t** at) {
    if (!Has(n)) return false;
    *at = data_ + pos_;
    pos_ += n;
    return true;
  }
  size_t position() const { return pos_; }
  bool AtEnd() const { return pos_ == length_; }

 private:
  const uint8_t* data_;
  size_t length_;
  size_t pos_ = 0;
};

// A one-packet reliable message, marked to be acknowledged at once when it ended a pass.
uint32_t SinglePacketFlags(bool ackNow) {
  // First and last together mark a message of one packet: 1 | 2 | 4 = 7, or 15 with the ack-now
  // bit.
  uint32_t flags = kSGRudpReliable | kSGRudpFirst | kSGRudpLast;
  if (ackNow) flags |= kSGRudpAckNow;
  return flags;
}

// The position of a sequence number within the cycle 255 ... 0xFFFFFF00. A value
// outside it (254 stands for "nothing yet") sits just before 255.
uint64_t Ordinal(uint32_t s) {
  // This is also the position of 0xFFFFFF00, so the step from 254 to 255 measures 1, like the step
  // across the wrap.
  if (s < kSGRudpFirstSequence || s > kSGRudpLastSequence) return kSequenceSpace - 1;
  return static_cast<uint64_t>(s) - kSGRudpFirstSequence;
}

}  // namespace

uint32_t NextRudpSequence(uint32_t sequence) {
  if (sequence >= kSGRudpLastSequence || sequence < kSGRudpFirstSequence)
    return kSGRudpFirstSequence;
  return sequence + 1;
}

uint32_t RudpSequenceDistance(uint32_t from, uint32_t to) {
  // Adding the whole space before subtracting keeps the unsigned difference from going below zero.
  // From 0xFFFFFF00 to 257 it gives 3: the steps to 255, 256 and 257.
  return static_cast<uint32_t>((Ordinal(to) + kSequenceSpace - Ordinal(from)) % kSequenceSpace);
}

bool RudpSequenceAfter(uint32_t a, uint32_t b) {
  // Measured forward from b to a. With a = 255 and b = 0xFFFFFF00 the distance is 1, so a is after
  // b; swapped, it is the space minus 1, over half, so the answer is false.
  const uint32_t d = RudpSequenceDistance(b, a);
  return d != 0 && d < kSequenceSpace / 2;
}

// Parses into a local head that is moved out after the last check, so a failed read leaves *out as
// it was. The payload length is passed on without being compared with the body; the receiver does
// that for data packets.
bool ReadRudpHead(const uint8_t* data, size_t length, RudpHead* out) {
  Reader r(data, length);
  uint8_t mark = 0, reserved = 0, connFlag = 0;
  RudpHead h;
  if (!r.U8(&mark) || mark != kSGRudpPacketMark) return false;
  if (!r.U16(&h.totalLength) || !r.U8(&reserved) || !r.U16(&h.type) ||
      !r.U16(&h.payloadLength) || !r.U8(&connFlag)) {
    return false;
  }
  // The flag is inverted on the wire: 0 selects the connection id. The form sets the header size:
  // 9 bytes before the ids and 10 after them, with 32 or 8 between, make 51 or 27.
  h.ids.isUsedConnId = connFlag == 0;
  if (h.ids.isUsedConnId) {
    const uint8_t* id = nullptr;
    if (!r.Bytes(kSGRudpConnIdLength, &id)) return false;
    h.ids.connId.assign(reinterpret_cast<const char*>(id), kSGRudpConnIdLength);
  } else if (!r.U32(&h.ids.sender) || !r.U32(&h.ids.receiver)) {
    return false;
  }
  if (!r.U32(&h.sequence) || !r.U32(&h.flags) || !r.U16(&h.pkgCnt)) return false;
  // Outside the cycle every number compares as the same position, so the receive state
  // would hold several entries for one place. Only resets and datagrams go unnumbered.
  const bool unnumbered = h.type == kSGRudpReset || (!h.IsControl() && h.IsDatagram());
  if (!unnumbered && !IsRudpSequence(h.sequence)) return false;
  // The length written last must be the datagram's: a cut or padded one is not trusted.
  if (h.totalLength != length) return false;
  h.bodyOffset = r.position();
  *out = std::move(h);
  return true;
}

std::vector<uint8_t> WriteRudpPacket(uint16_t type, uint16_t payloadLength, const RudpIds& ids,
                                     uint32_t sequence, uint32_t flags, uint16_t pkgCnt,
                                     const uint8_t* body, size_t bodyLength) {
  std::vector<uint8_t> out;
  out.reserve(kSGRudpConnIdHeader + bodyLength);
  Put8(&out, kSGRudpPacketMark);
  // Holds the place of the total length, which is written into bytes 1 and 2 once the body is in.
  Put16(&out, 0);
  Put8(&out, 0);
  Put16(&out, type);
  Put16(&out, payloadLength);
  Put8(&out, ids.isUsedConnId ? 0 : 1);
  if (ids.isUsedConnId) {
    std::string id = ids.connId;
    // The field has a fixed width and no length of its own, so a short id is padded with '0'
    // characters and a longer one is cut to 32.
    id.resize(kSGRudpConnIdLength, '0');
    out.insert(out.end(), id.begin(), id.end());
  } else {
    Put32(&out, ids.sender);
    Put32(&out, ids.receiver);
  }
  Put32(&out, sequence);
  Put32(&out, flags);
  Put16(&out, pkgCnt);
  if (body && bodyLength) out.insert(out.end(), body, body + bodyLength);
  // The field has 16 bits, so a packet must stay below 65536 bytes. The largest one the writers
  // below build is 51 + 1024 = 1075 bytes.
  const auto total = static_cast<uint16_t>(out.size());
  out[1] = static_cast<uint8_t>(total);
  out[2] = static_cast<uint8_t>(total >> 8);
  return out;
}

std::vector<uint8_t> WriteRudpConnect(const std::string& connId, uint32_t sequence,
                                      uint32_t senderSocket, uint32_t channel, bool ackNow) {
  std::vector<uint8_t> body;
  Put32(&body, senderSocket);
  Put32(&body, channel);
  // The reader insists on exactly 20 bytes, so the zero tail has to be there although its content
  // is not looked at.
  body.resize(kSGRudpConnectBody, 0);
  RudpIds ids;
  ids.isUsedConnId = true;
  ids.connId = connId;
  const uint32_t flags = SinglePacketFlags(ackNow);
  return WriteRudpPacket(kSGRudpConnect, static_cast<uint16_t>(body.size()), ids, sequence, flags,
                         1, body.data(), body.size());
}

bool ReadRudpConnectBody(const uint8_t* body, size_t length, RudpConnectBody* out) {
  Reader r(body, length);
  // The length test comes first, so a body of the wrong size leaves *out untouched.
  return length == kSGRudpConnectBody && r.U32(&out->senderSocket) && r.U32(&out->channel);
}

std::vector<uint8_t> WriteRudpAccept(const RudpIds& ids, uint32_t sequence, uint32_t connector,
                                     uint32_t acceptor, bool ackNow) {
  std::vector<uint8_t> body;
  Put32(&body, connector);
  Put32(&body, acceptor);
  Put32(&body, kSGRudpAcceptInterval);
  Put32(&body, kSGRudpAcceptGiveUp);
  const uint32_t flags = SinglePacketFlags(ackNow);
  return WriteRudpPacket(kSGRudpAccept, static_cast<uint16_t>(body.size()), ids, sequence, flags, 1,
                         body.data(), body.size());
}

bool ReadRudpAcceptBody(const uint8_t* body, size_t length, RudpAcceptBody* out) {
  Reader r(body, length);
  // The two trailing numbers are passed on as the peer sent them, with no range check.
  return length == kSGRudpAcceptBody && r.U32(&out->connector) && r.U32(&out->acceptor) &&
         r.U32(&out->interval) && r.U32(&out->giveUp);
}

std::vector<uint8_t> WriteRudpReset(const RudpIds& ids) {
  return WriteRudpPacket(kSGRudpReset, 0, ids, kSGRudpNoSequence, kSGRudpDatagramFlags, 1, nullptr,
                         0);
}

std::vector<uint8_t> WriteRudpDatagram(const RudpIds& ids, uint16_t channel, const uint8_t* data,
                                       size_t length) {
  const size_t limit = channel == kSGRudpNoChannel ? kSGRudpMaxDatagram : kSGRudpMaxChannelDatagram;
  // An empty result means refusal. A zero-length payload is valid and gives a packet that is just
  // a header.
  if (length > limit || (length > 0 && !data) || IsRudpControlType(channel)) return {};
  return WriteRudpPacket(channel, static_cast<uint16_t>(length), ids, kSGRudpNoSequence,
                         kSGRudpDatagramFlags, 1, data, length);
}

std::vector<std::vector<uint8_t>> WriteRudpMessage(const RudpIds& ids, uint16_t channel,
                                                   const uint8_t* data, size_t length,
                                                   uint32_t* sequence) {
  std::vector<std::vector<uint8_t>> packets;
  // Refused before *sequence is touched: a number used up without a packet would leave a gap the
  // receiver cannot get past.
  if (length == 0 || !data || length > kSGRudpMaxMessage || IsRudpControlType(channel))
    return packets;
  // Rounds up. 1200 bytes make (1200 + 511) / 512 = 3 packets of 512, 512 and 176 bytes, and a
  // counter at 255 ends at 258.
  const size_t count = (length + kSGRudpMaxFragment - 1) / kSGRudpMaxFragment;
  for (size_t i = 0; i < count; ++i) {
    const size_t offset = i * kSGRudpMaxFragment;
    const size_t n = std::min(kSGRudpMaxFragment, length - offset);
    uint32_t flags = kSGRudpReliable;
    if (i == 0) flags |= kSGRudpFirst;
    if (i + 1 == count) flags |= kSGRudpLast;
    // Each fragment carries the count of the whole message, not its own index; its place follows
    // from its sequence number. Reassembly rejects a message whose fragments disagree on the
    // count.
    packets.push_back(WriteRudpPacket(channel, static_cast<uint16_t>(n), ids, *sequence, flags,
                                      static_cast<uint16_t>(count), data + offset, n));
    *sequence = NextRudpSequence(*sequence);
  }
  return packets;
}

std::vector<uint8_t> WriteRudpAckBody(uint16_t ackedType, const RudpReceiveState& state) {
  std::vector<uint8_t> body;
  Put16(&body, ackedType);
  Put32(&body, state.cumulative);
  // Without receive state the body ends after these 6 bytes, and ReadRudpAckBody refuses anything
  // behind them.
  if (state.cumulative == kSGRudpNoSequence) return body;
  std::vector<uint32_t> above;
  std::copy_if(state.above.begin(), state.above.end(), std::back_inserter(above), IsRudpSequence);
  // Takes the first and last entries as the two ends, so the list must be ascending.
  const uint32_t span =
      above.size() >= 2 ? RudpSequenceDistance(above.front(), above.back()) : 0;
  // The widest span allowed, 542, needs (542 - 1) / 8 + 1 = 68 bytes, just the reader's limit. A
  // wider span, or fewer than two numbers, goes out as a list.
  if (above.size() >= 2 && span > 0 && span < kSGRudpMaxBitmapSpan) {
    Put8(&body, 1);
    const uint32_t base = above.front();
    Put32(&body, base);
    std::vector<uint8_t> bits(static_cast<size_t>((span - 1) / 8 + 1), 0);
    // Bounded by the bitmap itself, not by what the receiver claims to hold: a number
    // before the base or repeated has no bit.
    for (size_t i = 1; i < above.size(); ++i) {
      const uint32_t d = RudpSequenceDistance(base, above[i]);
      if (d == 0 || d > bits.size() * 8) continue;
      // The base has no bit of its own, and the highest bit of the first byte is base + 1. For
      // 300, 302 and 309 the span is 9 and the bitmap 2 bytes: 302 sets 0x40 in byte 0, 309 sets
      // 0x80 in byte 1.
      bits[(d - 1) / 8] |= static_cast<uint8_t>(0x80u >> ((d - 1) % 8));
    }
    Put16(&body, static_cast<uint16_t>(bits.size()));
    body.insert(body.end(), bits.begin(), bits.end());
    return body;
  }
  Put8(&body, 0);
  // Cut to the 17 numbers the reader accepts. The lowest ones are kept, being nearest the
  // cumulative point.
  const size_t count = std::min(above.size(), kSGRudpMaxListed);
  Put16(&body, static_cast<uint16_t>(count));
  for (size_t i = 0; i < count; ++i) Put32(&body, above[i]);
  return body;
}

std::vector<uint8_t> WriteRudpAck(const RudpHead& acked, const RudpIds& ids,
                                  const RudpReceiveState& state) {
  RudpIds own = ids;
  own.isUsedConnId = acked.ids.isUsedConnId;
  const std::vector<uint8_t> body = WriteRudpAckBody(acked.type, state);
  // The payload length echoes the acknowledged packet, so in an ACK it does not give the size of
  // the body that follows.
  return WriteRudpPacket(kSGRudpAck, acked.payloadLength, own, acked.sequence, acked.flags,
                         acked.pkgCnt, body.data(), body.size());
}

bool ReadRudpAckBody(const uint8_t* body, size_t length, RudpAckBody* out) {
  Reader r(body, length);
  RudpAckBody a;
  if (!r.U16(&a.ackedType) || !r.U32(&a.cumulative)) return false;
  if (a.cumulative == kSGRudpNoSequence) {
    if (!r.AtEnd()) return false;
    *out = std::move(a);
    return true;
  }
  // A peer that delivered 0xFFFFFF00 may record it as 254, the number before 255.
  if (a.cumulative == kSGRudpFirstSequence - 1) a.cumulative = kSGRudpLastSequence;
  if (!IsRudpSequence(a.cumulative)) return false;
  uint8_t form = 0;
  if (!r.U8(&form) || form > 1) return false;
  if (form == 1) {
    a.bitmap = true;
    if (!r.U32(&a.base)) return false;
    // A base of 0 means nothing arrived above the cumulative point. The body then ends here, with
    // neither a bitmap length nor bits.
    if (a.base != 0 && !IsRudpSequence(a.base)) return false;
    if (a.base != 0) {
      uint16_t n = 0;
      const uint8_t* bits = nullptr;
      // The size is checked before the bytes are taken, which also limits Received() to 68 * 8 =
      // 544 steps.
      if (!r.U16(&n) || n > kSGRudpMaxBitmap || !r.Bytes(n, &bits)) return false;
      a.bits.assign(bits, bits + n);
    }
  } else {
    uint16_t count = 0;
    if (!r.U16(&count) || count > kSGRudpMaxListed) return false;
    for (uint16_t i = 0; i < count; ++i) {
      uint32_t s = 0;
      if (!r.U32(&s) || !IsRudpSequence(s)) return false;
      a.listed.push_back(s);
    }
  }
  if (!r.AtEnd()) return false;
  *out = std::move(a);
  return true;
}

std::vector<uint32_t> RudpAckBody::Received() const {
  if (!bitmap) return listed;
  std::vector<uint32_t> out;
  if (base == 0) return out;
  out.push_back(base);
  uint32_t s = base;
  for (size_t k = 0; k < bits.size() * 8; ++k) {
    // Bit k stands for the number k + 1 steps after the base. Stepping with NextRudpSequence
    // instead of adding carries the walk across the wrap. A base of 300 with a first byte of 0x40
    // gives 300 and 302.
    s = NextRudpSequence(s);
    if (bits[k / 8] & (0x80u >> (k % 8))) out.push_back(s);
  }
  return out;
}

std::vector<uint8_t> WriteRudpProbeRequest(uint32_t sessionId, uint32_t socketId) {
  std::vector<uint8_t> out;
  Put8(&out, kSGRudpProbeRequest);
  Put8(&out, 0xFF);
  Put32(&out, sessionId);
  Put32(&out, socketId);
  return out;
}

std::vector<uint8_t> WriteRudpProbeAnswer(const uint8_t* request, size_t length, uint16_t port) {
  // A longer request is accepted, but just its first 10 bytes are used: 1 mark, 9 copied bytes and
  // 2 of port make the 12-byte answer.
  if (!request || length < kSGRudpProbeRequestSize || request[0] != kSGRudpProbeRequest) return {};
  std::vector<uint8_t> out;
  Put8(&out, kSGRudpProbeAnswer);
  out.insert(out.end(), request + 1, request + kSGRudpProbeRequestSize);
  Put16(&out, port);
  return out;
}

bool ReadRudpProbeRequest(const uint8_t* data, size_t length, RudpProbe* out) {
  Reader r(data, length);
  uint8_t mark = 0, ff = 0;
  // The fields are read in wire order by the && chain, so its terms cannot be rearranged.
  return length == kSGRudpProbeRequestSize && r.U8(&mark) && mark == kSGRudpProbeRequest &&
         r.U8(&ff) && ff == 0xFF && r.U32(&out->sessionId) && r.U32(&out->socketId);
}

bool ReadRudpProbeAnswer(const uint8_t* data, size_t length, RudpProbe* out) {
  Reader r(data, length);
  uint8_t mark = 0, ff = 0;
  return length == kSGRudpProbeAnswerSize && r.U8(&mark) && mark == kSGRudpProbeAnswer &&
         r.U8(&ff) && ff == 0xFF && r.U32(&out->sessionId) && r.U32(&out->socketId) &&
         r.U16(&out->port);
}

void WriteRudpPrefix(uint16_t channel, uint32_t messageLength, uint8_t out[kSGRudpPrefix]) {
  out[0] = static_cast<uint8_t>(channel);
  out[1] = static_cast<uint8_t>(channel >> 8);
  // Channel 5 with a 600-byte message gives 05 00 58 02 00 00 00.
  for (int i = 0; i < 4; ++i) out[2 + i] = static_cast<uint8_t>(messageLength >> (8 * i));
  // Not read by anyone, but never left uninitialised.
  out[6] = 0;
}

}  // namespace duv
