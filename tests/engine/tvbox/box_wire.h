// The box's and relay's side of the wire, written independently of the
// controller's codec so that a fault in one cannot hide in the other.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace boxwire {

using Bytes = std::vector<std::uint8_t>;

// Appends fields to one growing buffer, and each call returns the writer itself so that a datagram
// reads as a chain in field order. Integers go out low byte first: 101 becomes 65 00 00 00 in hex.
class Writer {
 public:
  Writer& u8(std::uint8_t v) { bytes.push_back(v); return *this; }
  Writer& u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  Writer& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
  // Writes a size in one to three bytes, with the top bits of the first byte telling the form: 0
  // for one byte, 10 for two, 110 for three. 300 is 0x12C, so it goes out as 81 2C; 0x4000 goes
  // out as C0 40 00. Reader::length() undoes the same three forms.
  Writer& length(std::uint32_t n) {
    if (n < 0x80) return u8(static_cast<std::uint8_t>(n));
    if (n < 0x4000) return u8(static_cast<std::uint8_t>(0x80 | (n >> 8))).u8(static_cast<std::uint8_t>(n));
    if (n < 0x200000) {
      return u8(static_cast<std::uint8_t>(0xC0 | (n >> 16))).u8(static_cast<std::uint8_t>(n >> 8)).u8(static_cast<std::uint8_t>(n));
    }
    throw std::logic_error("test texts stay below 2 MiB");
  }
  Writer& text(const std::string& s) {
    length(static_cast<std::uint32_t>(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  Writer& raw(const Bytes& b) { bytes.insert(bytes.end(), b.begin(), b.end()); return *this; }
  Bytes bytes;
};

// Datagrams as the relay and the box send them to the phone.
inline Bytes FindAnswer(std::int32_t result, const std::string& local, const std::string& box) {
  // The vector is copied out of the temporary Writer before that dies at the end of the statement.
  return Writer().u32(101).i32(result).text(local).text(box).bytes;
}
inline Bytes RelayAnswer(std::int32_t result, const std::string& local, const std::string& box) {
  return Writer().u32(116).i32(result).text(local).text(box).bytes;
}
// The pair stands box first here and before the result; FindAnswer and RelayAnswer put the result
// first and the local id ahead of the box.
inline Bytes ConnectAnswer(const std::string& box, const std::string& local, std::int32_t result, std::uint32_t seq) {
  return Writer().u32(102).text(box).text(local).i32(result).u32(seq).bytes;
}
inline Bytes Pair(std::uint32_t type, const std::string& box, const std::string& local) {
  return Writer().u32(type).text(box).text(local).bytes;
}
inline Bytes Ack(const std::string& box, const std::string& local, std::uint32_t seq) {
  return Writer().u32(109).text(box).text(local).u32(seq).bytes;
}
inline Bytes PanTilt(const std::string& box, const std::string& local, std::uint32_t seq, const std::string& text) {
  return Writer().u32(107).text(box).text(local).u32(seq).text(text).bytes;
}
// Flags and sequence number come before the pair, unlike in Ack and PanTilt, so Decode needs a
// branch of its own for type 106.
inline Bytes Fragment(const std::string& box, const std::string& local, std::uint32_t flags, std::uint32_t seq,
                      std::uint32_t total, std::uint32_t payload, const Bytes& chunk) {
  return Writer().u32(106).u32(flags).u32(seq).text(box).text(local).u32(total).u32(payload)
      .u32(static_cast<std::uint32_t>(chunk.size())).raw(chunk).bytes;
}

// Reads what the phone sends.
class Reader {
 public:
  // Keeps a reference, not a copy, so the datagram must outlive the reader. The offset must not
  // exceed its size, because need() subtracts it unsigned.
  explicit Reader(const Bytes& b, std::size_t offset = 0) : bytes_(b), pos_(offset) {}
  std::uint8_t u8() { need(1); return bytes_[pos_++]; }
  std::uint32_t u32() {
    need(4);
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{bytes_[pos_++]} << (8 * i);
    return v;
  }
  // High byte first, as the phone's outer header has it; the message inside a routed datagram is
  // read with the little-endian u32().
  std::uint32_t be32() {
    need(4);
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | bytes_[pos_++];
    return v;
  }
  std::uint16_t be16() {
    need(2);
    const std::uint16_t v = static_cast<std::uint16_t>((bytes_[pos_] << 8) | bytes_[pos_ + 1]);
    pos_ += 2;
    return v;
  }
  std::uint32_t length() {
    const std::uint8_t first = u8();
    if (first < 0x80) return first;
    if (first < 0xC0) return (std::uint32_t{first & 0x3Fu} << 8) | u8();
    // The middle byte goes into a variable first, which fixes the order of the two reads. C0 40 00
    // gives 0x4000.
    if (first < 0xE0) { const std::uint32_t hi = first & 0x1Fu; const std::uint32_t mid = u8(); return (hi << 16) | (mid << 8) | u8(); }
    throw std::runtime_error("length form not used by the tests");
  }
  std::string text() {
    const std::uint32_t n = length();
    need(n);
    std::string s(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    pos_ += n;
    return s;
  }
  Bytes rest() { Bytes r(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), bytes_.end()); pos_ = bytes_.size(); return r; }
  std::size_t remaining() const { return bytes_.size() - pos_; }

 private:
  // Runs before any byte is touched, so a truncated datagram ends in an exception, which fails the
  // test that decoded it.
  void need(std::size_t n) const { if (bytes_.size() - pos_ < n) throw std::runtime_error("datagram too short"); }
  const Bytes& bytes_;
  std::size_t pos_;
};

// A phone datagram taken apart: header, and for routed ones the pair and inner message.
struct PhoneDatagram {
  std::uint32_t type = 0;
  std::uint16_t body_length = 0;
  std::string local, box;          // outer pair (find, leave, routed)
  std::uint32_t inner = 0;         // routed only
  std::uint32_t flags = 0, seq = 0, total = 0, payload = 0;
  Bytes chunk;
  std::string text;
};

// Reads the eight header bytes and the outer pair, then the inner message if there is one. Fields
// that a type does not carry keep their defaults.
inline PhoneDatagram Decode(const Bytes& b) {
  PhoneDatagram d;
  Reader r(b);
  d.type = r.be32();
  d.body_length = r.be16();
  r.be16();  // checksum
  d.local = r.text();
  d.box = r.text();
  // Only type 116 wraps an inner message; finds (100) and leaves (117) end with the pair.
  if (d.type != 116) return d;
  d.inner = r.u32();
  if (d.inner == 106) {
    d.flags = r.u32();
    d.seq = r.u32();
    // The inner pair is skipped, so tests see the outer one in local and box.
    r.text();
    r.text();
    d.total = r.u32();
    d.payload = r.u32();
    const std::uint32_t n = r.u32();
    d.chunk = r.rest();
    // The chunk is whatever remains, so bytes trailing after it are refused as well as missing
    // ones.
    if (d.chunk.size() != n) throw std::runtime_error("chunk length mismatch");
    return d;
  }
  r.text();
  r.text();
  if (d.inner == 102 || d.inner == 107 || d.inner == 109) d.seq = r.u32();
  if (d.inner == 107) d.text = r.text();
  return d;
}

}  // namespace boxwire
