/*
 * Turns messages into framed units and units back into messages. On the way out, IoFramePdu
 * compresses the body if asked and able, then sends it as one unit or as a run of slices. On the
 * way in, IoReadPdu checks each unit against its head, keeps slices in the fragment store by
 * session id, and joins and inflates them when the last one comes. Units carry no sequence number,
 * so a session's slices must arrive in the order they were sent.
 */
#include "engine/io/io_pdu.h"

#include <cerrno>
#include <cstring>

#include "engine/base/duv_bytestream.h"
#include "engine/base/duv_compress.h"

namespace duv {

namespace {

// A new unit buffer with the message's values and `size` bytes.
OutBufferRef NewUnit(OutBuffer* like, int size) {
  OutBufferRef unit(OutBuffer::Create(size));
  unit->SetChannel(like->GetChannel());
  unit->SetCommand(like->GetCommand());
  unit->SetHeadBytes(like->GetFirstHeadByte(), like->GetSecondHeadByte());
  return unit;
}

IoPduHead HeadOf(OutBuffer* b, uint16_t cmdlen, uint16_t flags) {
  IoPduHead h;
  h.command = b->GetCommand();
  h.cmdlen = cmdlen;
  h.flags = flags;
  h.first = b->GetFirstHeadByte();
  h.second = b->GetSecondHeadByte();
  return h;
}

// Length of the next slice when `rest` payload bytes are left and the last unit
// also carries `tail` bytes (ulOrilen): only the last unit may be shorter than a
// full one, and no unit's cmdlen may pass 16 bits.
int NextSlice(int rest, int tail) {
  // With tail 4 and 65533 bytes left, the rest passes 65531 but not 65535, so 65532 go now and the
  // last unit carries 1 byte plus ulOrilen, cmdlen 5.
  if (rest <= kIoPduMaxUnitBody - tail) return rest;
  if (rest > kIoPduMaxUnitBody) return kIoPduMaxUnitBody;
  // The rest fits one unit's body but not with ulOrilen beside it: one more unit.
  return rest - 1;
}

void Reject(IoPduFragmentStore* store, uint32_t idSession, int error, int* out) {
  // Slices stored earlier go too, so a later message of the session is not joined to the remains
  // of this one.
  store->Drop(idSession);
  if (out) *out = error;
}

// Inflates `length` bytes into out->owned; true when exactly `expected` came out.
bool Inflate(const unsigned char* data, int length, uint32_t expected, IoPduMessage* out) {
  // The sender's claimed length sizes this allocation, so the caller must have bounded it first;
  // IoReadPdu does so with maxMessageBytes.
  out->owned.assign(expected, 0);
  const size_t n = Uncompress(data, static_cast<size_t>(length), out->owned.data(), expected);
  if (n != expected) {
    out->owned.clear();
    return false;
  }
  out->body = out->owned.data();
  out->length = static_cast<int>(expected);
  return true;
}

}  // namespace

IoPduHead IoPduHead::Read(const unsigned char* data) {
  IoPduHead h;
  h.command = GetU16(data, 0);
  h.cmdlen = GetU16(data, 2);
  h.flags = GetU16(data, 4);
  h.first = data[6];
  h.second = data[7];
  return h;
}

void IoPduHead::Write(unsigned char* data) const {
  SetU16(data, 0, command);
  SetU16(data, 2, cmdlen);
  SetU16(data, 4, flags);
  data[6] = first;
  data[7] = second;
}

bool IoFramePdu(OutBuffer* buffer, const std::function<bool(OutBuffer*)>& send) {
  if (!buffer || !buffer->GetData()) return false;
  const int total = buffer->GetSize();
  if (total < IO_PDU_HEAD_SZIE) return false;
  const uint16_t channelBit = static_cast<uint16_t>(buffer->GetChannel() & kIoPduChannelBit);
  // A head-only message carries neither the first nor the last flag; the reader takes it as an
  // unfragmented message with an empty body.
  if (total == IO_PDU_HEAD_SZIE) {
    HeadOf(buffer, 0, channelBit).Write(buffer->GetData());
    return send(buffer);
  }

  const int bodyLength = total - IO_PDU_HEAD_SZIE;
  const unsigned char* body = buffer->GetData() + IO_PDU_HEAD_SZIE;
  std::vector<uint8_t> compressed;
  bool isCompressed = false;
  if (buffer->GetChannel() & kIoPduCompressed) {
    // When Compress yields nothing the body goes out plain, and the flag stays clear so that the
    // receiver does not try to inflate it.
    isCompressed = Compress(body, static_cast<size_t>(bodyLength), &compressed) > 0;
  }
  const unsigned char* payload = isCompressed ? compressed.data() : body;
  const int payloadLength = isCompressed ? static_cast<int>(compressed.size()) : bodyLength;
  const int tail = isCompressed ? 4 : 0;
  const uint16_t base = channelBit | (isCompressed ? kIoPduCompressed : 0);

  // ulOrilen counts towards cmdlen: 65531 compressed bytes plus 4 just fit one unit, while 65532
  // must be fragmented.
  if (payloadLength + tail <= kIoPduMaxUnitBody) {
    const auto cmdlen = static_cast<uint16_t>(payloadLength + tail);
    const uint16_t flags = base | kIoPduFirst | kIoPduLast;
    if (!isCompressed) {
      // In place, in the head room of the caller's buffer.
      HeadOf(buffer, cmdlen, flags).Write(buffer->GetData());
      send(buffer);
      return true;
    }
    OutBufferRef unit = NewUnit(buffer, payloadLength + IO_PDU_HEAD_SZIE + tail);
    HeadOf(buffer, cmdlen, flags).Write(unit->GetData());
    // The length before compression sits between head and payload; the receiver needs it to size
    // its output and check the result.
    SetU32(unit->GetData(), IO_PDU_HEAD_SZIE, static_cast<uint32_t>(bodyLength));
    std::memcpy(unit->GetData() + IO_PDU_HEAD_SZIE + tail, payload,
                static_cast<size_t>(payloadLength));
    send(unit.get());
    return true;
  }

  // Fragmented: each slice in a unit of its own; ulOrilen rides in the last.
  int offset = 0;
  bool firstUnit = true;
  // An uncompressed body of 70000 bytes goes out as 65535 bytes flagged first, then 4465 flagged
  // last, both flagged fragmented.
  while (offset < payloadLength) {
    const int slice = NextSlice(payloadLength - offset, tail);
    const bool last = offset + slice == payloadLength;
    const int extra = last ? tail : 0;
    uint16_t flags = base | kIoPduFragmented;
    if (firstUnit) flags |= kIoPduFirst;
    if (last) flags |= kIoPduLast;
    OutBufferRef unit = NewUnit(buffer, slice + IO_PDU_HEAD_SZIE + extra);
    HeadOf(buffer, static_cast<uint16_t>(slice + extra), flags).Write(unit->GetData());
    if (extra) SetU32(unit->GetData(), IO_PDU_HEAD_SZIE, static_cast<uint32_t>(bodyLength));
    std::memcpy(unit->GetData() + IO_PDU_HEAD_SZIE + extra, payload + offset,
                static_cast<size_t>(slice));
    send(unit.get());
    offset += slice;
    firstUnit = false;
  }
  return true;
}

bool IoPduFragmentStore::Push(uint32_t idSession, const unsigned char* bytes, int length) {
  if (length < 0 || (length > 0 && !bytes)) return false;
  CritScope cs(&lock_);
  Pending& p = map_[idSession];
  // Units are limited as well as bytes, because an empty slice adds nothing to the byte count yet
  // still takes an entry.
  if (p.slices.size() >= limits_.maxStoredUnits ||
      p.bytes + static_cast<size_t>(length) > limits_.maxStoredBytes) {
    // The lookup above created the entry if it was absent; a refused first slice must not leave an
    // empty session behind.
    if (p.slices.empty()) map_.erase(idSession);
    return false;
  }
  p.slices.emplace_back(bytes, bytes + length);
  p.bytes += static_cast<size_t>(length);
  return true;
}

int IoPduFragmentStore::Length(uint32_t idSession) {
  CritScope cs(&lock_);
  auto it = map_.find(idSession);
  return it == map_.end() ? 0 : static_cast<int>(it->second.bytes);
}

int IoPduFragmentStore::Pop(uint32_t idSession, unsigned char* destination, int room) {
  Pending p;
  {
    CritScope cs(&lock_);
    auto it = map_.find(idSession);
    if (it == map_.end()) return 0;
    // The slices are moved out under the lock and copied after it is released, so other sessions
    // do not wait for the copying.
    p = std::move(it->second);
    map_.erase(it);
  }
  int copied = 0;
  for (const auto& s : p.slices) {
    const int n = static_cast<int>(s.size());
    // Only whole slices are copied: slices of 10 and 20 bytes with room for 25 give 10, and the
    // rest is lost with the entry.
    if (!destination || n > room - copied) break;
    if (n > 0) std::memcpy(destination + copied, s.data(), s.size());
    copied += n;
  }
  return copied;
}

void IoPduFragmentStore::Drop(uint32_t idSession) {
  // Declared before the lock so that it is destroyed after it: the slices' memory is freed with
  // the lock already released.
  Pending gone;
  CritScope cs(&lock_);
  auto it = map_.find(idSession);
  if (it == map_.end()) return;
  gone = std::move(it->second);
  map_.erase(it);
}

size_t IoPduFragmentStore::SessionCount() {
  CritScope cs(&lock_);
  return map_.size();
}

void IoPduFragmentStore::set_limits(const IoPduLimits& limits) {
  CritScope cs(&lock_);
  limits_ = limits;
}

IoPduResult IoReadPdu(IoPduFragmentStore* store, uint32_t idSession, unsigned char* data,
                      int datalen, IoPduMessage* out, int* error) {
  if (error) *error = 0;
  if (!store || !out || !data || datalen < IO_PDU_HEAD_SZIE) {
    if (store) Reject(store, idSession, EBADMSG, error);
    return IoPduResult::kRejected;
  }
  const IoPduHead h = IoPduHead::Read(data);
  out->command = h.command;
  out->first = h.first;
  out->second = h.second;
  out->body = nullptr;
  out->length = 0;
  out->owned.clear();

  const bool compressed = (h.flags & kIoPduCompressed) != 0;
  const bool fragmented = (h.flags & kIoPduFragmented) != 0;
  const bool last = (h.flags & kIoPduLast) != 0;
  // The unit must be exactly as long as its head says, and a unit that carries
  // ulOrilen must have room for it.
  const bool carriesOrilen = compressed && (!fragmented || last);
  // An exact match also keeps the slice inside data; the 4-byte minimum makes the ulOrilen read
  // below stay within the unit.
  if (h.cmdlen != datalen - IO_PDU_HEAD_SZIE || (carriesOrilen && h.cmdlen < 4)) {
    Reject(store, idSession, EBADMSG, error);
    return IoPduResult::kRejected;
  }
  const uint32_t orilen = carriesOrilen ? GetU32(data, IO_PDU_HEAD_SZIE) : 0;
  // Checked before anything is allocated for the message. Zero counts as malformed (EBADMSG), a
  // length over the limit as too large (EMSGSIZE).
  if (carriesOrilen && (orilen == 0 || orilen > store->limits().maxMessageBytes)) {
    Reject(store, idSession, orilen == 0 ? EBADMSG : EMSGSIZE, error);
    return IoPduResult::kRejected;
  }
  unsigned char* slice = data + IO_PDU_HEAD_SZIE + (carriesOrilen ? 4 : 0);
  const int sliceLength = h.cmdlen - (carriesOrilen ? 4 : 0);

  if (!fragmented) {
    if (!compressed) {
      // Not copied: the body is valid only as long as the caller's data.
      out->body = slice;
      out->length = sliceLength;
      return IoPduResult::kMessage;
    }
    if (!Inflate(slice, sliceLength, orilen, out)) {
      Reject(store, idSession, EBADMSG, error);
      return IoPduResult::kRejected;
    }
    return IoPduResult::kMessage;
  }

  if (!store->Push(idSession, slice, sliceLength)) {
    Reject(store, idSession, EMSGSIZE, error);
    return IoPduResult::kRejected;
  }
  if (!last) return IoPduResult::kStored;

  const int joinedLength = store->Length(idSession);
  std::vector<unsigned char> joined(static_cast<size_t>(joinedLength));
  const int copied = store->Pop(idSession, joined.data(), joinedLength);
  // Length and Pop lock separately, so slices dropped between the two calls show up here as a
  // short count.
  if (copied != joinedLength) {
    Reject(store, idSession, EBADMSG, error);
    return IoPduResult::kRejected;
  }
  if (compressed) {
    if (!Inflate(joined.data(), joinedLength, orilen, out)) {
      Reject(store, idSession, EBADMSG, error);
      return IoPduResult::kRejected;
    }
    return IoPduResult::kMessage;
  }
  out->owned = std::move(joined);
  out->body = out->owned.data();
  out->length = joinedLength;
  return IoPduResult::kMessage;
}

}  // namespace duv
