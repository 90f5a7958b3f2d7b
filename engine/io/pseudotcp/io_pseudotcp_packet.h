#pragma once

// What the pseudo-TCP transport carries besides the stream's segments, on its muxer
// sessions and carriers: the first byte tells the kind. Integers are big-endian.
//   0     segment (24-byte header; bytes 4-7 the receiver's conversation)
//   3     datagram: bytes 1-3 zero, bytes 4-7 the receiver's handle, payload from 8
//   1     probe (muxer sessions only): byte 1 is 1 for a request and 0 for an answer,
//         bytes 4-7 the connecting socket's handle, bytes 16-19 the sender's clock
//   0xA0  speed-measurement probe (muxer sessions only), echoed as 0xA1

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace duv {

enum class PseudoTcpPacketKind { kDropped, kSegment, kDatagram, kProbe, kSpeedEcho };

constexpr size_t kPseudoTcpSegmentMin = 24;
constexpr size_t kPseudoTcpDatagramHeader = 8;
constexpr size_t kPseudoTcpProbeSize = 24;
constexpr size_t kPseudoTcpFirstConnectMin = 32;

uint32_t ReadBigEndian32(const uint8_t* p);
uint16_t ReadBigEndian16(const uint8_t* p);
void WriteBigEndian32(uint8_t* p, uint32_t value);

// Probes and speed probes are taken only on muxer sessions.
PseudoTcpPacketKind ClassifyPseudoTcpPacket(const uint8_t* data, size_t length, bool muxer);

// The receiver named by a segment (its conversation) or a datagram (its handle).
inline uint32_t PseudoTcpReceiverOf(const uint8_t* data) { return ReadBigEndian32(data + 4); }

// A first connect message: a control segment whose data starts with control code 0,
// the sender's port (bytes 26-27) and its conversation (bytes 28-31).
struct PseudoTcpConnectRequest {
  uint16_t port;
  uint32_t conversation;
};
std::optional<PseudoTcpConnectRequest> ParseFirstConnect(const uint8_t* data, size_t length);

std::vector<uint8_t> BuildPseudoTcpProbe(bool request, uint32_t handle, uint32_t nowMs);
std::vector<uint8_t> BuildPseudoTcpDatagram(uint32_t receiver, const uint8_t* data,
                                            size_t length);

}  // namespace duv
