#ifndef ENGINE_TVBOX_RELAY_PROTOCOL_H_
#define ENGINE_TVBOX_RELAY_PROTOCOL_H_

// The datagrams of the relay link as the controller writes and reads them.
// Outgoing datagrams carry an 8-byte header (big-endian type and body length,
// header checksum); incoming ones begin with their type, little-endian. Fields
// are written with duv::ByteStream: little-endian integers, compact-length texts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/duv_bytestream.h"

namespace tvboxremote {

using Bytes = std::vector<std::uint8_t>;

enum RelayPacketType : std::uint32_t {
  kFindTVBoxRequest = 100,
  kFindTVBoxRespond = 101,
  kConnectTVBox = 102,
  kDisconnectTVBox = 103,
  kKeepAlive = 105,
  kTVBoxCommand = 106,
  kPanTiltCommand = 107,
  kUdpRespond = 109,
  kKickout = 110,
  kControllerToTVBox = 116,
  kLeave = 117,
};

enum FragmentFlags : std::uint32_t {
  kFragmentFirst = 1,
  kFragmentLast = 4,
  kFragmentCompressed = 8,
};

constexpr std::size_t kHeaderSize = 8;
// Payloads are cut into chunks of this size; encoded commands longer than it are compressed.
constexpr std::size_t kMaxChunkSize = 512;
// Longest command (encoded or compressed) accepted from the box or the application.
constexpr std::uint32_t kMaxCommandLength = 1u << 20;
// Longest datagram the link sends: what one UDP datagram over IPv4 carries (its header's
// body length, 16 bits, holds a little more).
constexpr std::size_t kMaxDatagramSize = 65507;

// RFC 1071 checksum of an 8-byte header whose bytes 6-7 are taken as zero,
// in the byte order it is stored (least significant byte at offset 6).
std::uint16_t HeaderChecksum(const std::uint8_t* header);

// Outgoing datagrams. local = the controller's identity, box = the box serial.
Bytes BuildFindRequest(std::string_view local, std::string_view box);
Bytes BuildLeave(std::string_view local, std::string_view box);
Bytes BuildConnect(std::string_view local, std::string_view box, std::uint32_t seq);
Bytes BuildDisconnect(std::string_view local, std::string_view box);
Bytes BuildKeepAlive(std::string_view local, std::string_view box);
Bytes BuildAck(std::string_view local, std::string_view box, std::uint32_t seq);
Bytes BuildPanTilt(std::string_view local, std::string_view box, std::uint32_t seq, std::string_view text);
Bytes BuildCommandFragment(std::string_view local, std::string_view box, std::uint32_t flags,
                           std::uint32_t seq, std::uint32_t total_length, std::uint32_t payload_length,
                           const std::uint8_t* chunk, std::size_t chunk_length);

// A command text as it travels: its encoded form (length prefix and bytes),
// zlib-compressed when longer than one chunk and compression makes it shorter.
struct EncodedCommand {
  Bytes payload;
  std::uint32_t total_length = 0;  // T: length of the encoded form
  bool compressed = false;
};
EncodedCommand EncodeCommand(std::string_view text);

// The routed fragments of one command; each takes the next sequence number after *seq
// (wrapping), and *seq ends at the last one used.
std::vector<Bytes> BuildCommandFragments(std::string_view local, std::string_view box, std::string_view text,
                                         std::uint32_t* seq);

// One incoming datagram with the fields its type carries; identities are named
// by role whatever their order on the wire.
struct IncomingPacket {
  std::uint32_t type = 0;
  std::int32_t result = 0;       // 101, 102, 116
  std::string local_id;          // every type but 105
  std::string box_sn;            // every type but 105
  std::uint32_t seq = 0;         // 102 (the box's current number), 106, 107, 109
  std::uint32_t flags = 0;       // 106
  std::uint32_t total_length = 0;
  std::uint32_t payload_length = 0;
  const std::uint8_t* chunk = nullptr;  // 106: points into the datagram
  std::size_t chunk_length = 0;
  std::string text;  // 107
  bool has_identities = false;

  // As a fresh packet, keeping the texts' storage.
  void Clear() {
    type = 0;
    result = 0;
    local_id.clear();
    box_sn.clear();
    seq = 0;
    flags = 0;
    total_length = 0;
    payload_length = 0;
    chunk = nullptr;
    chunk_length = 0;
    text.clear();
    has_identities = false;
  }
};

enum class ParseResult {
  kOk,
  kTooShort,       // fewer than 4 bytes: no type
  kUnknownType,    // a type the controller does not handle
  kMalformed,      // fields run past the end or break a protocol rule
};

// Reads a datagram from the relay or the box; never throws. For 106 it checks
// that the chunk fills the rest of the datagram and that the declared lengths
// are within kMaxCommandLength and agree with each other.
ParseResult ParseIncoming(const std::uint8_t* data, std::size_t length, IncomingPacket* packet);

// Gathers the box's command fragments (already accepted in sequence) into the
// command text. A fragment that breaks the rules drops the partly gathered command.
// The gathering and inflating buffers and the text reader are kept from one command
// to the next (buffers only up to kKeptStorage bytes): one command must never see
// another's bytes, which every length check below guards.
class CommandReassembler {
 public:
  enum class Result { kIncomplete, kComplete, kDropped };
  static constexpr std::size_t kKeptStorage = 64 * 1024;

  CommandReassembler();

  // On kComplete *text is the command; otherwise it is left as it was.
  Result Add(const IncomingPacket& fragment, std::string* text);
  void Reset();
  bool gathering() const { return gathering_; }
  std::size_t gathered() const { return gathered_; }

 private:
  Result Finish(std::string* text);
  // The command text of a whole payload: inflated to `total_length` bytes when
  // compressed, then read as one length-prefixed string.
  Result Decode(const std::uint8_t* payload, std::size_t length, bool compressed, std::uint32_t total_length,
                std::string* text);

  bool gathering_ = false;
  // The payload being gathered is its first payload_length_ bytes.
  Bytes buffer_;
  std::size_t payload_length_ = 0;
  std::size_t gathered_ = 0;
  std::uint32_t total_length_ = 0;
  bool compressed_ = false;
  // The inflated payload is its first total_length bytes.
  Bytes inflated_;
  duv::ByteReader reader_;
};

// The text with the values of "Pwd" and "ConfCode" replaced by "***", for log lines.
std::string MaskSecrets(std::string_view text);
// A command text for a log line: its start (duv::LogExcerpt), secrets masked, and when cut
// its size. Only the start is masked, so a long command costs no copy of itself.
std::string CommandForLog(std::string_view text);

}  // namespace tvboxremote

#endif  // ENGINE_TVBOX_RELAY_PROTOCOL_H_
