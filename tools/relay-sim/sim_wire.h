// Byte formats of the relay link as the relay and the box see them: the phone's
// headed datagrams (checked and parsed here) and the header-less datagrams that the
// relay and the box send back. Written independently of the phone's engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace relaysim {

using Bytes = std::vector<uint8_t>;

enum MessageType : uint32_t {
  kFind = 100,
  kFindAnswer = 101,
  kConnect = 102,
  kDisconnect = 103,
  kKeepAlive = 105,
  kFragment = 106,
  kPanTilt = 107,
  kAck = 109,
  kKickOut = 110,
  kRouted = 116,  // phone -> relay: routed envelope; relay -> phone: relay answer
  kLeave = 117,
};

// Command fragment flags.
inline constexpr uint32_t kFlagFirst = 1;
inline constexpr uint32_t kFlagLast = 4;
inline constexpr uint32_t kFlagCompressed = 8;

inline constexpr size_t kHeaderSize = 8;
inline constexpr size_t kMaxChunk = 512;

// Little-endian field writer; texts carry the compact length prefix.
class Writer {
 public:
  Writer& u8(uint8_t v);
  Writer& u32(uint32_t v);
  Writer& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  Writer& length(uint32_t v);
  Writer& text(std::string_view s);
  Writer& bytes(const uint8_t* p, size_t n);
  Writer& bytes(const Bytes& b) { return bytes(b.data(), b.size()); }

  const Bytes& data() const { return out_; }
  Bytes take() { return std::move(out_); }

 private:
  Bytes out_;
};

// Bounds-checked reader: every field read fails (returns false) rather than running
// past the end, and the first failure sticks.
class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}

  bool u8(uint8_t& v);
  bool u32(uint32_t& v);
  bool i32(int32_t& v);
  bool length(uint32_t& v);
  bool text(std::string& s);
  bool rest(Bytes& b);  // everything left

  size_t remaining() const { return n_ - pos_; }
  bool ok() const { return ok_; }

 private:
  bool need(size_t k);

  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// RFC 1071 checksum of an 8-byte header, bytes 6-7 taken as zero. The result is the
// value whose low byte goes to byte 6 and high byte to byte 7.
uint16_t HeaderChecksum(const uint8_t* header);

enum class HeaderFault { kNone, kShort, kType, kLength, kChecksum };

// Checks the 8-byte header of a datagram from the phone; on success sets `type`.
HeaderFault CheckPhoneHeader(const uint8_t* p, size_t n, uint32_t& type);

// The inner message of a routed datagram, phone to box.
struct InnerMessage {
  uint32_t type = 0;
  std::string local;  // sender: the phone's identity
  std::string box;    // receiver: the box serial
  uint32_t seq = 0;
  // Command fragment.
  uint32_t flags = 0;
  uint32_t total = 0;
  uint32_t payload = 0;
  Bytes chunk;
  // Pan-tilt text.
  std::string text;
};

struct PhoneDatagram {
  uint32_t type = 0;
  std::string local;  // find / leave / routed sender
  std::string box;    // find / leave / routed receiver
  InnerMessage inner;  // routed only
};

// Parses a datagram whose header already passed CheckPhoneHeader. Returns nothing
// (and a reason) when a field is missing, a constant is wrong or bytes are left over.
std::optional<PhoneDatagram> ParsePhoneDatagram(const uint8_t* p, size_t n, std::string* why = nullptr);

// Datagrams to the phone (no header; identities sender first).
Bytes RelayFindAnswer(int32_t result, std::string_view local, std::string_view box);
Bytes RelayAnswer(int32_t result, std::string_view local, std::string_view box);
Bytes BoxConnectAnswer(std::string_view box, std::string_view local, int32_t result, uint32_t seq);
Bytes BoxPair(uint32_t type, std::string_view box, std::string_view local);  // 103, 105, 110
Bytes BoxAck(std::string_view box, std::string_view local, uint32_t seq);
Bytes BoxFragment(uint32_t flags, uint32_t seq, std::string_view box, std::string_view local,
                  uint32_t total, uint32_t payload, const uint8_t* chunk, size_t chunk_len);
Bytes BoxPanTilt(std::string_view box, std::string_view local, uint32_t seq, std::string_view text);

}  // namespace relaysim
