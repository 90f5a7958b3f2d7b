/*
 * Turns RUDP datagrams into checked packets and builds outgoing ones, with all fields at fixed
 * byte offsets. Parsing reads the common header first, then lets the flags choose one payload
 * layout; the builders all start from BuildRudpHeader and fill in the bytes after it. Nothing is
 * kept between calls, and a parsed payload stays valid only as long as the caller's buffer.
 */
#include "engine/io/rudp/io_rudp_packet.h"

#include <cstring>

#include "engine/base/duv_bytestream.h"

namespace duv {

std::optional<RudpPacket> ParseRudpPacket(const uint8_t* data, size_t length) {
  if (!data || length < kRudpHeaderSize) return std::nullopt;
  RudpPacket p;
  p.header.flags = GetU16(data, 0);
  p.header.window = GetU16(data, 2);
  p.header.sender = GetU32(data, 4);
  p.header.receiver = GetU32(data, 8);
  p.header.sequence = GetU32(data, 12);
  p.header.ack = GetU32(data, 16);
  p.payload = data + kRudpHeaderSize;
  p.payloadLength = length - kRudpHeaderSize;
  const uint16_t f = p.header.flags;
  // The flags are tried in the order probe, SYN, SACK, and the first match returns, so a packet
  // with both probe and SYN set is read as a probe.
  if (f & kRudpProbe) {
    if (length < kRudpProbeSize) return std::nullopt;
    p.probeCookie = GetU32(data, 20);
    p.probePort = GetU32(data, 24);
    return p;
  }
  if (f & kRudpSyn) {
    if (length < kRudpSynSize) return std::nullopt;
    RudpSynPayload syn;
    syn.version = GetU16(data, 20);
    syn.port = GetU16(data, 22);
    syn.mss = GetU32(data, 24);
    p.syn = syn;
    return p;
  }
  if (f & kRudpSack) {
    if (length < kRudpHeaderSize + 1) return std::nullopt;
    const int k = data[kRudpHeaderSize];
    // The length must fit the count exactly: two blocks need 20 + 1 + 16 = 37 bytes. This check
    // keeps the reads below inside the datagram.
    if (k > kRudpMaxSackBlocks || length != kRudpHeaderSize + 1 + 8u * static_cast<size_t>(k))
      return std::nullopt;
    for (int i = 0; i < k; ++i) {
      const size_t at = kRudpHeaderSize + 1 + 8u * static_cast<size_t>(i);
      p.sack.push_back({GetU32(data, at), GetU32(data, at + 4)});
    }
    return p;
  }
  if ((f & kRudpDatagram) && p.payloadLength > kRudpMaxDatagram) return std::nullopt;
  return p;
}

RudpBytes BuildRudpHeader(const RudpHeader& h, size_t payloadLength) {
  // The payload space starts as zeros, so a probe request carries eight zero bytes and a SYN's
  // last four bytes stay zero.
  RudpBytes out(kRudpHeaderSize + payloadLength, 0);
  SetU16(out.data(), 0, h.flags);
  SetU16(out.data(), 2, h.window);
  SetU32(out.data(), 4, h.sender);
  SetU32(out.data(), 8, h.receiver);
  SetU32(out.data(), 12, h.sequence);
  SetU32(out.data(), 16, h.ack);
  return out;
}

RudpBytes BuildRudpProbeRequest(uint32_t sender, uint32_t receiver) {
  RudpHeader h;
  h.flags = kRudpProbe;
  h.sender = sender;
  h.receiver = receiver;
  return BuildRudpHeader(h, kRudpProbeSize - kRudpHeaderSize);
}

RudpBytes BuildRudpProbeAnswer(uint32_t requestSender, uint32_t cookie, uint32_t port) {
  RudpHeader h;
  h.flags = kRudpProbe | kRudpAck;
  h.sender = kRudpUnknownSocket;
  h.receiver = requestSender;
  RudpBytes out = BuildRudpHeader(h, kRudpProbeSize - kRudpHeaderSize);
  // Offset 20 is where ParseRudpPacket reads probeCookie, so the requester gets back the word it
  // is passed here.
  SetU32(out.data(), 20, cookie);
  SetU32(out.data(), 24, port);
  return out;
}

RudpBytes BuildRudpSyn(const RudpHeader& h, const RudpSynPayload& syn) {
  RudpBytes out = BuildRudpHeader(h, kRudpSynSize - kRudpHeaderSize);
  SetU16(out.data(), 20, syn.version);
  SetU16(out.data(), 22, syn.port);
  SetU32(out.data(), 24, syn.mss);
  return out;
}

RudpBytes BuildRudpSack(RudpHeader h, const std::vector<RudpSackBlock>& blocks) {
  // Blocks past the eighth are dropped, because the parser rejects a larger count.
  const size_t k = blocks.size() < kRudpMaxSackBlocks ? blocks.size() : kRudpMaxSackBlocks;
  h.flags |= kRudpSack | kRudpAck;
  RudpBytes out = BuildRudpHeader(h, 1 + 8 * k);
  out[kRudpHeaderSize] = static_cast<uint8_t>(k);
  for (size_t i = 0; i < k; ++i) {
    // Block 0 lies at bytes 21 to 28 and block 1 at 29 to 36, after the count byte.
    SetU32(out.data(), kRudpHeaderSize + 1 + 8 * i, blocks[i].start);
    SetU32(out.data(), kRudpHeaderSize + 5 + 8 * i, blocks[i].end);
  }
  return out;
}

RudpBytes BuildRudpData(const RudpHeader& h, const uint8_t* data, size_t length) {
  RudpBytes out = BuildRudpHeader(h, length);
  // An empty payload skips the copy, so data may be null when length is 0.
  if (length > 0) std::memcpy(out.data() + kRudpHeaderSize, data, length);
  return out;
}

}  // namespace duv
