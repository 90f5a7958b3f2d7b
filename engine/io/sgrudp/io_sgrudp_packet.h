#pragma once

// SG-RUDP datagrams: probes, and packets of a 27-byte (two socket ids) or 51-byte
// (connection id) little-endian header followed by a body. Building and checking only;
// no state. Everything read from the wire is checked here, so the socket code past
// these readers can trust lengths and counts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace duv {

constexpr uint8_t kSGRudpPacketMark = 0xFF;
constexpr uint8_t kSGRudpProbeRequest = 0xA2;
constexpr uint8_t kSGRudpProbeAnswer = 0xA3;

// Packet types; any other value is a data packet and names its channel.
enum : uint16_t {
  kSGRudpAck = 256,
  kSGRudpConnect = 259,
  kSGRudpAccept = 260,
  kSGRudpReset = 262,
  kSGRudpNoChannel = 0xFFFF,
};

// The control types cannot name a channel: the peer would read such data as control.
constexpr bool IsRudpControlType(uint16_t type) {
  return type == kSGRudpAck || type == kSGRudpConnect || type == kSGRudpAccept || type == kSGRudpReset;
}

// Flags.
enum : uint32_t {
  kSGRudpReliable = 0x1,
  kSGRudpFirst = 0x2,
  kSGRudpLast = 0x4,
  kSGRudpAckNow = 0x8,
  kSGRudpDatagramFlags = kSGRudpFirst | kSGRudpLast,
};

constexpr uint32_t kSGRudpNoSequence = 0xFFFFFFFFu;
constexpr uint32_t kSGRudpFirstSequence = 255;
constexpr uint32_t kSGRudpLastSequence = 0xFFFFFF00u;
constexpr size_t kSGRudpIdsHeader = 27;
constexpr size_t kSGRudpConnIdHeader = 51;
constexpr size_t kSGRudpConnIdLength = 32;
constexpr size_t kSGRudpProbeRequestSize = 10;
constexpr size_t kSGRudpProbeAnswerSize = 12;
constexpr size_t kSGRudpConnectBody = 20;
constexpr size_t kSGRudpAcceptBody = 16;
constexpr size_t kSGRudpMaxFragment = 512;
constexpr size_t kSGRudpMaxDatagram = 948;         // without channel
constexpr size_t kSGRudpMaxChannelDatagram = 1024;  // on a channel
constexpr size_t kSGRudpPrefix = 7;
// A message is at most 2048 packets (1 MiB).
constexpr size_t kSGRudpMaxMessagePackets = 2048;
constexpr size_t kSGRudpMaxMessage = kSGRudpMaxMessagePackets * kSGRudpMaxFragment;
// Receive state in an ACK: at most 17 numbers, a bitmap of at most 68 bytes.
constexpr size_t kSGRudpMaxListed = 17;
constexpr size_t kSGRudpMaxBitmap = 68;
constexpr uint32_t kSGRudpMaxBitmapSpan = 543;
constexpr uint32_t kSGRudpAcceptInterval = 2000;
constexpr uint32_t kSGRudpAcceptGiveUp = 18000;

// Whether the counter ever takes this number (255 ... 0xFFFFFF00); a packet numbered
// otherwise is refused when read.
constexpr bool IsRudpSequence(uint32_t s) {
  return s >= kSGRudpFirstSequence && s <= kSGRudpLastSequence;
}
// The successor of a sequence number: 255 follows 0xFFFFFF00.
uint32_t NextRudpSequence(uint32_t sequence);
// Whether `a` comes after `b` within half the sequence space, across the wrap.
bool RudpSequenceAfter(uint32_t a, uint32_t b);
// Steps from `from` forward to `to` (0 when equal), across the wrap.
uint32_t RudpSequenceDistance(uint32_t from, uint32_t to);

// Who a packet is from and for: two socket ids, or the connection id.
struct RudpIds {
  bool isUsedConnId = false;
  uint32_t sender = 0;
  uint32_t receiver = 0;
  std::string connId;  // 32 hex digits
};

// A parsed packet header; the body starts at `bodyOffset` of the datagram.
struct RudpHead {
  uint16_t totalLength = 0;
  uint16_t type = 0;
  uint16_t payloadLength = 0;
  RudpIds ids;
  uint32_t sequence = 0;
  uint32_t flags = 0;
  uint16_t pkgCnt = 0;
  size_t bodyOffset = 0;

  bool IsControl() const { return IsRudpControlType(type); }
  // Exactly first and last without reliable: an unreliable datagram.
  bool IsDatagram() const { return flags == kSGRudpDatagramFlags; }
};

// Reads the header of a packet (first byte 0xFF). False when the datagram is shorter
// than its header form or its stored total length disagrees with its size.
bool ReadRudpHead(const uint8_t* data, size_t length, RudpHead* out);

// The common writer: header (total length stored last), then the body.
std::vector<uint8_t> WriteRudpPacket(uint16_t type, uint16_t payloadLength, const RudpIds& ids,
                                     uint32_t sequence, uint32_t flags, uint16_t pkgCnt,
                                     const uint8_t* body, size_t bodyLength);

// Connect (259): connection-id form, body sender socket id, channel, 12 zero bytes.
std::vector<uint8_t> WriteRudpConnect(const std::string& connId, uint32_t sequence,
                                      uint32_t senderSocket, uint32_t channel, bool ackNow);
struct RudpConnectBody {
  uint32_t senderSocket = 0;
  uint32_t channel = 0;
};
bool ReadRudpConnectBody(const uint8_t* body, size_t length, RudpConnectBody* out);

// Accept answer (260): ids form, body connector, acceptor, 2000, 18000.
std::vector<uint8_t> WriteRudpAccept(const RudpIds& ids, uint32_t sequence, uint32_t connector,
                                     uint32_t acceptor, bool ackNow);
struct RudpAcceptBody {
  uint32_t connector = 0;
  uint32_t acceptor = 0;
  uint32_t interval = 0;
  uint32_t giveUp = 0;
};
bool ReadRudpAcceptBody(const uint8_t* body, size_t length, RudpAcceptBody* out);

// Reset (262): ids form, no sequence, flags 6, no body.
std::vector<uint8_t> WriteRudpReset(const RudpIds& ids);

// An unreliable datagram; empty when it is longer than its limit (948 bytes without
// channel, 1024 on one) or its channel is a control type.
std::vector<uint8_t> WriteRudpDatagram(const RudpIds& ids, uint16_t channel, const uint8_t* data,
                                       size_t length);

// A message cut into reliable packets of at most 512 bytes with consecutive sequences
// from `*sequence` (left at the next unused one); flags 3, 1, 5 or 7 for a single one.
// Empty for an empty message, one above 1 MiB or one on a control type.
std::vector<std::vector<uint8_t>> WriteRudpMessage(const RudpIds& ids, uint16_t channel,
                                                   const uint8_t* data, size_t length,
                                                   uint32_t* sequence);

// What an ACK reports of the receiver: the cumulative point and what arrived above it.
struct RudpReceiveState {
  uint32_t cumulative = kSGRudpNoSequence;  // none: the ACK carries no receive state
  std::vector<uint32_t> above;              // ascending, at most 17
};

// ACK body forms.
struct RudpAckBody {
  uint16_t ackedType = 0;
  uint32_t cumulative = kSGRudpNoSequence;
  bool bitmap = false;
  uint32_t base = 0;
  std::vector<uint8_t> bits;       // bitmap form
  std::vector<uint32_t> listed;    // list form
  // Every sequence number the state reports above the cumulative point.
  std::vector<uint32_t> Received() const;
};

// The ACK of the packet `acked`: its type, payload length, id form, sequence, flags and
// pkgCnt copied, `ids` the acknowledging socket's own.
std::vector<uint8_t> WriteRudpAck(const RudpHead& acked, const RudpIds& ids,
                                  const RudpReceiveState& state);
// The body an ACK carries for a receive state (bitmap or list, as the span allows).
std::vector<uint8_t> WriteRudpAckBody(uint16_t ackedType, const RudpReceiveState& state);
// False for a body that is cut, longer than its contents, or lists more than 17 numbers
// or 68 bitmap bytes.
bool ReadRudpAckBody(const uint8_t* body, size_t length, RudpAckBody* out);

// Probes.
std::vector<uint8_t> WriteRudpProbeRequest(uint32_t sessionId, uint32_t socketId);
// The answer to a probe request: the request's 9 bytes after 0xA2, then `port`.
std::vector<uint8_t> WriteRudpProbeAnswer(const uint8_t* request, size_t length, uint16_t port);
struct RudpProbe {
  uint32_t sessionId = 0;
  uint32_t socketId = 0;
  uint16_t port = 0;  // answers only
};
bool ReadRudpProbeRequest(const uint8_t* data, size_t length, RudpProbe* out);
bool ReadRudpProbeAnswer(const uint8_t* data, size_t length, RudpProbe* out);

// The 7 bytes in front of each message of a channel: channel, message length, and a
// spare byte written as 0.
void WriteRudpPrefix(uint16_t channel, uint32_t messageLength, uint8_t out[kSGRudpPrefix]);

}  // namespace duv
