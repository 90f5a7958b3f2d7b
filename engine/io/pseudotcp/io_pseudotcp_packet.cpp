/*
 * Tells pseudo-TCP transport packets apart by their first byte, length and fixed bytes, parses the
 * first connect message, and builds probes and datagrams. The functions keep no state. The
 * big-endian helpers do no bounds checks, so the length has to be tested before they are called.
 */
#include "engine/io/pseudotcp/io_pseudotcp_packet.h"

#include <cstring>

#include "engine/io/speed/io_speed_echo.h"

namespace duv {

namespace {
constexpr uint8_t kKindSegment = 0;
constexpr uint8_t kKindProbe = 1;
constexpr uint8_t kKindDatagram = 3;
constexpr uint8_t kFlagControl = 0x02;
}  // namespace

uint32_t ReadBigEndian32(const uint8_t* p) {
  // The casts come before the shifts because a byte of 0x80 or more, promoted to int, would
  // overflow when shifted by 24.
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

uint16_t ReadBigEndian16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

void WriteBigEndian32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
}

PseudoTcpPacketKind ClassifyPseudoTcpPacket(const uint8_t* data, size_t length, bool muxer) {
  if (!data || length == 0) return PseudoTcpPacketKind::kDropped;
  if (data[0] == kKindSegment && length >= kPseudoTcpSegmentMin)
    return PseudoTcpPacketKind::kSegment;
  if (data[0] == kKindDatagram && length >= kPseudoTcpDatagramHeader && data[1] == 0 &&
      data[2] == 0 && data[3] == 0) {
    return PseudoTcpPacketKind::kDatagram;
  }
  // Outside a muxer session even a well-formed probe ends here.
  if (!muxer) return PseudoTcpPacketKind::kDropped;
  if (data[0] == kKindProbe && length >= kPseudoTcpProbeSize && data[1] <= 1 && data[2] == 0 &&
      data[3] == 0) {
    return PseudoTcpPacketKind::kProbe;
  }
  if (IsSpeedEcho(data, length)) return PseudoTcpPacketKind::kSpeedEcho;
  return PseudoTcpPacketKind::kDropped;
}

std::optional<PseudoTcpConnectRequest> ParseFirstConnect(const uint8_t* data, size_t length) {
  // Byte 24 is the first one after the segment header, and the minimum of 32 covers the reads up
  // to byte 31. The flag is tested with a mask, so other flag bits may be set too.
  if (!data || length < kPseudoTcpFirstConnectMin || data[0] != kKindSegment ||
      (data[1] & kFlagControl) == 0 || data[24] != 0) {
    return std::nullopt;
  }
  return PseudoTcpConnectRequest{ReadBigEndian16(data + 26), ReadBigEndian32(data + 28)};
}

std::vector<uint8_t> BuildPseudoTcpProbe(bool request, uint32_t handle, uint32_t nowMs) {
  // Bytes not written below, 8-15 and 20-23 among them, stay zero.
  std::vector<uint8_t> out(kPseudoTcpProbeSize, 0);
  out[0] = kKindProbe;
  out[1] = request ? 1 : 0;
  WriteBigEndian32(out.data() + 4, handle);
  WriteBigEndian32(out.data() + 16, nowMs);
  return out;
}

std::vector<uint8_t> BuildPseudoTcpDatagram(uint32_t receiver, const uint8_t* data,
                                            size_t length) {
  std::vector<uint8_t> out(kPseudoTcpDatagramHeader + length, 0);
  out[0] = kKindDatagram;
  WriteBigEndian32(out.data() + 4, receiver);
  if (length > 0) std::memcpy(out.data() + kPseudoTcpDatagramHeader, data, length);
  return out;
}

}  // namespace duv
