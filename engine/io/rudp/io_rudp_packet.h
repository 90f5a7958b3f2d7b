#pragma once

// RUDP packets: a 20-byte little-endian header, then a payload, one UDP datagram each.
// Building and checking only; no state. Everything read from the wire is checked
// here, so the socket code past Parse can trust lengths and counts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/io/speed/io_speed_echo.h"

namespace duv {

enum : uint16_t {
  kRudpProbe = 0x0001,
  kRudpSyn = 0x0002,
  kRudpAck = 0x0004,
  kRudpSack = 0x0008,
  kRudpKeepAlive = 0x0010,
  kRudpKeepAliveAnswer = 0x0020,
  kRudpFin = 0x0040,
  kRudpWindowProbe = 0x0080,
  kRudpWindowAnswer = 0x0100,
  kRudpDatagram = 0x0200,
  kRudpRst = 0x0400,
  kRudpEndOfMessage = 0x0800,
};

constexpr size_t kRudpHeaderSize = 20;
constexpr size_t kRudpProbeSize = 28;
constexpr size_t kRudpSynSize = 32;
// A SYN's payload counts as this many sequence numbers.
constexpr uint32_t kRudpSynSequenceSpan = 12;
constexpr uint16_t kRudpVersion = 1;
constexpr uint16_t kRudpNoPort = 0xFFFF;
constexpr uint32_t kRudpUnknownSocket = 0xFFFFFFFFu;
constexpr int kRudpMaxSackBlocks = 8;
constexpr size_t kRudpMaxDatagram = 1024;
// Below this a peer's MSS would make segmentation loop or never end.
constexpr uint32_t kRudpMinPeerMss = 64;
// The MSS of a packet size: what the UDP, IP and RUDP headers leave.
constexpr int RudpMssOf(int packetSize) { return packetSize - 48; }

struct RudpHeader {
  uint16_t flags = 0;
  uint16_t window = 0;  // free receive space in KiB
  uint32_t sender = kRudpUnknownSocket;
  uint32_t receiver = kRudpUnknownSocket;
  uint32_t sequence = 0;
  uint32_t ack = 0;

  bool Has(uint16_t bits) const { return (flags & bits) == bits; }
};

struct RudpSynPayload {
  uint16_t version = kRudpVersion;
  uint16_t port = kRudpNoPort;
  uint32_t mss = 0;
};

struct RudpSackBlock {
  uint32_t start = 0;
  uint32_t end = 0;
  bool operator==(const RudpSackBlock&) const = default;
};

// A received packet, checked: its payload view points into the caller's bytes.
struct RudpPacket {
  RudpHeader header;
  const uint8_t* payload = nullptr;
  size_t payloadLength = 0;
  std::optional<RudpSynPayload> syn;         // SYN and SYN-ACK
  std::vector<RudpSackBlock> sack;           // SACK
  uint32_t probeCookie = 0, probePort = 0;   // probe request and answer
};

// Checks a datagram: at least a header; a probe of 28 bytes or more; a SYN of 32 or
// more; a SACK whose block count (at most 8) matches its length exactly. Anything else
// is none, and the caller drops it.
std::optional<RudpPacket> ParseRudpPacket(const uint8_t* data, size_t length);

using RudpBytes = std::vector<uint8_t>;

RudpBytes BuildRudpHeader(const RudpHeader& header, size_t payloadLength = 0);
RudpBytes BuildRudpProbeRequest(uint32_t sender, uint32_t receiver);
// The answer to a probe: the request's first payload word, then the answering port.
RudpBytes BuildRudpProbeAnswer(uint32_t requestSender, uint32_t cookie, uint32_t port);
RudpBytes BuildRudpSyn(const RudpHeader& header, const RudpSynPayload& syn);
RudpBytes BuildRudpSack(RudpHeader header, const std::vector<RudpSackBlock>& blocks);
RudpBytes BuildRudpData(const RudpHeader& header, const uint8_t* data, size_t length);

}  // namespace duv
