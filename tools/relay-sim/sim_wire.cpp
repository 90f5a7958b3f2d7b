/*
 * Writes and reads the fields of the link's datagrams. Writer appends fields and returns itself,
 * so the box's and relay's datagrams are built as one chain ending in take(). Reader walks a
 * borrowed buffer with a sticky failure flag, and ParsePhoneDatagram uses it to read the identity
 * pair and then what the type calls for. Plain integers are little-endian, while the phone's
 * header and the compact lengths put the high byte first.
 */
#include "tools/relay-sim/sim_wire.h"

namespace relaysim {

Writer& Writer::u8(uint8_t v) {
  out_.push_back(v);
  return *this;
}

Writer& Writer::u32(uint32_t v) {
  for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return *this;
}

// The leading one bits of the first byte tell how many bytes follow, and its remaining bits hold
// the top of the value. So 5 is written as 05, and 300 (0x12C) as 81 2C. Reader::length undoes
// this.
Writer& Writer::length(uint32_t v) {
  if (v < 0x80) {
    out_.push_back(static_cast<uint8_t>(v));
  } else if (v < 0x4000) {
    out_.push_back(static_cast<uint8_t>(0x80 | (v >> 8)));
    out_.push_back(static_cast<uint8_t>(v));
  } else if (v < 0x200000) {
    out_.push_back(static_cast<uint8_t>(0xC0 | (v >> 16)));
    out_.push_back(static_cast<uint8_t>(v >> 8));
    out_.push_back(static_cast<uint8_t>(v));
  } else if (v < 0x10000000) {
    out_.push_back(static_cast<uint8_t>(0xE0 | (v >> 24)));
    out_.push_back(static_cast<uint8_t>(v >> 16));
    out_.push_back(static_cast<uint8_t>(v >> 8));
    out_.push_back(static_cast<uint8_t>(v));
  } else {
    // From 0x10000000 up, the prefix carries no value bits and all four bytes follow it.
    out_.push_back(0xF0);
    for (int i = 3; i >= 0; --i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  return *this;
}

Writer& Writer::text(std::string_view s) {
  length(static_cast<uint32_t>(s.size()));
  return bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

Writer& Writer::bytes(const uint8_t* p, size_t n) {
  if (n) out_.insert(out_.end(), p, p + n);
  return *this;
}

// Compares with the bytes left rather than adding k to pos_, so a huge length cannot overflow the
// sum. pos_ never passes n_, which keeps the subtraction from wrapping.
bool Reader::need(size_t k) {
  if (!ok_ || n_ - pos_ < k) ok_ = false;
  return ok_;
}

bool Reader::u8(uint8_t& v) {
  if (!need(1)) return false;
  v = p_[pos_++];
  return true;
}

bool Reader::u32(uint32_t& v) {
  if (!need(4)) return false;
  v = 0;
  // The cast comes before the shift because a byte promotes to a signed int, where a high byte
  // shifted by 24 could reach the sign bit.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p_[pos_ + i]) << (8 * i);
  pos_ += 4;
  return true;
}

bool Reader::i32(int32_t& v) {
  uint32_t u = 0;
  if (!u32(u)) return false;
  v = static_cast<int32_t>(u);
  return true;
}

// Masks the prefix bits off the first byte, then shifts in the following bytes, high byte first:
// 81 2C gives 1, then (1 << 8) | 0x2C = 300.
bool Reader::length(uint32_t& v) {
  uint8_t b = 0;
  if (!u8(b)) return false;
  int extra = 0;
  if (b < 0x80) {
    v = b;
  } else if (b < 0xC0) {
    v = b & 0x3F;
    extra = 1;
  } else if (b < 0xE0) {
    v = b & 0x1F;
    extra = 2;
  } else if (b < 0xF0) {
    v = b & 0x0F;
    extra = 3;
  } else if (b == 0xF0) {
    v = 0;
    extra = 4;
  } else {
    ok_ = false;  // 0xF1..0xFF is no valid prefix
    return false;
  }
  for (int i = 0; i < extra; ++i) {
    uint8_t next = 0;
    if (!u8(next)) return false;
    v = (v << 8) | next;
  }
  return true;
}

bool Reader::text(std::string& s) {
  uint32_t len = 0;
  // `s` is assigned only once the whole text is known to be present, so a failed read leaves it as
  // it was.
  if (!length(len) || !need(len)) return false;
  s.assign(reinterpret_cast<const char*>(p_ + pos_), len);
  pos_ += len;
  return true;
}

bool Reader::rest(Bytes& b) {
  if (!ok_) return false;
  b.assign(p_ + pos_, p_ + n_);
  pos_ = n_;
  return true;
}

// Adds bytes 0 to 5 as three little-endian words, folds the carries back in and inverts the sum.
// For the header bytes 00 00 00 64 00 00 the sum is 0x6400 and the result 0x9BFF, stored as FF 9B.
uint16_t HeaderChecksum(const uint8_t* h) {
  uint32_t sum = 0;
  for (int i = 0; i < 6; i += 2) sum += static_cast<uint32_t>(h[i]) | (static_cast<uint32_t>(h[i + 1]) << 8);
  sum = (sum & 0xFFFF) + (sum >> 16);
  sum += sum >> 16;
  return static_cast<uint16_t>(~sum);
}

HeaderFault CheckPhoneHeader(const uint8_t* p, size_t n, uint32_t& type) {
  if (n < kHeaderSize) return HeaderFault::kShort;
  const uint32_t t = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  if (t != kFind && t != kRouted && t != kLeave) return HeaderFault::kType;
  // The length field counts only what follows the header and must match the datagram's size
  // exactly.
  const size_t body = (size_t{p[4]} << 8) | p[5];
  if (body != n - kHeaderSize) return HeaderFault::kLength;
  const uint16_t stored = static_cast<uint16_t>(p[6] | (p[7] << 8));
  if (stored != HeaderChecksum(p)) return HeaderFault::kChecksum;
  type = t;
  return HeaderFault::kNone;
}

namespace {

bool Fail(std::string* why, const char* text) {
  if (why) *why = text;
  return false;
}

// Reads the fields in wire order; the || chains stop at the first one missing. Bytes left after
// the message are not checked here but by ParsePhoneDatagram.
bool ParseInner(Reader& r, InnerMessage& m, std::string* why) {
  if (!r.u32(m.type)) return Fail(why, "no inner type");
  switch (m.type) {
    case kConnect: {
      uint8_t tail = 0;
      if (!r.text(m.local) || !r.text(m.box) || !r.u32(m.seq) || !r.u8(tail)) return Fail(why, "short connect");
      if (tail != 1) return Fail(why, "connect must end with 1");
      return true;
    }
    case kDisconnect:
    case kKeepAlive:
      if (!r.text(m.local) || !r.text(m.box)) return Fail(why, "short identity pair");
      return true;
    case kFragment: {
      uint32_t chunk_len = 0;
      if (!r.u32(m.flags) || !r.u32(m.seq) || !r.text(m.local) || !r.text(m.box) || !r.u32(m.total) ||
          !r.u32(m.payload) || !r.u32(chunk_len))
        return Fail(why, "short fragment");
      // The chunk length is a plain u32, not a compact prefix. As it must equal what remains,
      // rest() takes exactly the chunk.
      if (chunk_len != r.remaining()) return Fail(why, "chunk length differs from the bytes that follow");
      r.rest(m.chunk);
      return true;
    }
    case kPanTilt:
      if (!r.text(m.local) || !r.text(m.box) || !r.u32(m.seq) || !r.text(m.text)) return Fail(why, "short pan-tilt");
      return true;
    case kAck:
      if (!r.text(m.local) || !r.text(m.box) || !r.u32(m.seq)) return Fail(why, "short acknowledgement");
      return true;
    default:
      return Fail(why, "unknown inner type");
  }
}

}  // namespace

std::optional<PhoneDatagram> ParsePhoneDatagram(const uint8_t* p, size_t n, std::string* why) {
  uint32_t type = 0;
  // Passing this check also means n is at least kHeaderSize, so the subtraction below cannot wrap.
  if (CheckPhoneHeader(p, n, type) != HeaderFault::kNone) {
    Fail(why, "bad header");
    return std::nullopt;
  }
  PhoneDatagram d;
  d.type = type;
  Reader r(p + kHeaderSize, n - kHeaderSize);
  bool ok = r.text(d.local) && r.text(d.box);
  if (!ok) {
    Fail(why, "short identity pair");
    return std::nullopt;
  }
  if (type == kFind) {
    uint8_t tail = 0;
    if (!r.u8(tail)) {
      Fail(why, "find without its final byte");
      return std::nullopt;
    }
    if (tail != 0) {
      Fail(why, "find must end with 0");
      return std::nullopt;
    }
  } else if (type == kRouted) {
    if (!ParseInner(r, d.inner, why)) return std::nullopt;
  }
  // Applies to all three types; a leave has nothing after its identity pair, so any further byte
  // rejects it.
  if (r.remaining() != 0) {
    Fail(why, "bytes left over");
    return std::nullopt;
  }
  return d;
}

Bytes RelayFindAnswer(int32_t result, std::string_view local, std::string_view box) {
  return Writer().u32(kFindAnswer).i32(result).text(local).text(box).take();
}

Bytes RelayAnswer(int32_t result, std::string_view local, std::string_view box) {
  return Writer().u32(kRouted).i32(result).text(local).text(box).take();
}

// Carries the same type number as the phone's connect request, but has the result before the
// sequence number and no final byte.
Bytes BoxConnectAnswer(std::string_view box, std::string_view local, int32_t result, uint32_t seq) {
  return Writer().u32(kConnect).text(box).text(local).i32(result).u32(seq).take();
}

Bytes BoxPair(uint32_t type, std::string_view box, std::string_view local) {
  return Writer().u32(type).text(box).text(local).take();
}

Bytes BoxAck(std::string_view box, std::string_view local, uint32_t seq) {
  return Writer().u32(kAck).text(box).text(local).u32(seq).take();
}

// Same field order as ParseInner reads for a fragment, with the identities swapped because the box
// is now the sender. The caller supplies flags and lengths that fit the series; nothing is checked
// here.
Bytes BoxFragment(uint32_t flags, uint32_t seq, std::string_view box, std::string_view local, uint32_t total,
                  uint32_t payload, const uint8_t* chunk, size_t chunk_len) {
  Writer w;
  w.u32(kFragment).u32(flags).u32(seq).text(box).text(local).u32(total).u32(payload);
  w.u32(static_cast<uint32_t>(chunk_len)).bytes(chunk, chunk_len);
  return w.take();
}

Bytes BoxPanTilt(std::string_view box, std::string_view local, uint32_t seq, std::string_view text) {
  return Writer().u32(kPanTilt).text(box).text(local).u32(seq).text(text).take();
}

}  // namespace relaysim
