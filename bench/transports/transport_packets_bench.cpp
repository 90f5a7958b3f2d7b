// What a peer's truncated transport packets cost beside whole ones: a P2P data message
// (the UDP carrier's wrapping of a transport segment, two 16-byte user names and a
// 528-byte segment), a united-TCP connect request (handles, port and a 36-character
// connection name), an RUDP selective acknowledgement (eight blocks), an SG-RUDP
// acknowledgement (head and a list of received numbers) and a pseudo-TCP first connect,
// each read whole and then cut and refused. Both
// sides run the same reader over the same bytes; only the length differs. A peer that
// sends cut packets must not cost several times what one sending good ones does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/common/bench_compare.h"
#include "engine/io/p2p/io_p2p_packet.h"
#include "engine/io/pseudotcp/io_pseudotcp_packet.h"
#include "engine/io/rudp/io_rudp_packet.h"
#include "engine/io/sgrudp/io_sgrudp_packet.h"
#include "engine/io/unitedtcp/io_united_tcp_flow.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes P2PDataMessage() {
  const Bytes segment(528, 0x5A);
  return duv::WriteP2PData("alice-0123456789", "bob-012345678901", segment.data(), segment.size());
}

void P2PRead(benchmark::State& state, std::size_t cut, bool expected) {
  Bytes message = P2PDataMessage();
  if (cut > 0) message.resize(cut);
  for (auto _ : state) {
    duv::P2PUdpMessage m;
    if (duv::ReadP2PUdpMessage(message.data(), message.size(), &m) != expected) {
      state.SkipWithError("the message was not judged as expected");
    }
    benchmark::DoNotOptimize(m);
  }
}

void BM_P2PMessageAccepted(benchmark::State& state) { P2PRead(state, 0, true); }
// The type, the sender's name and 8 bytes of the receiver's 17.
void BM_P2PMessageTruncated(benchmark::State& state) { P2PRead(state, 1 + 17 + 8, false); }

Bytes UnitedConnect() {
  return duv::WriteUnitedConnect(duv::kUnitedConnectRequest, 0x100003, duv::kUnitedNoHandle, 7000,
                                 "3f2a1b0c-9d8e-4f7a-8b6c-5d4e3f2a1b0c");
}

void UnitedRead(benchmark::State& state, std::size_t cut, bool expected) {
  Bytes message = UnitedConnect();
  if (cut > 0) message.resize(cut);
  for (auto _ : state) {
    duv::UnitedMessage m;
    if (duv::ReadUnitedMessage(message.data(), message.size(), &m) != expected) {
      state.SkipWithError("the message was not judged as expected");
    }
    benchmark::DoNotOptimize(m);
  }
}

void BM_UnitedMessageAccepted(benchmark::State& state) { UnitedRead(state, 0, true); }
// Command, two handles, the port and 20 bytes of the name's 37.
void BM_UnitedMessageTruncated(benchmark::State& state) { UnitedRead(state, 1 + 4 + 4 + 2 + 20, false); }

// Runs `read` over a packet, whole or cut to `cut` bytes, expecting `expected`.
template <typename Read>
void PacketRead(benchmark::State& state, Bytes packet, std::size_t cut, bool expected, Read read) {
  if (cut > 0) packet.resize(cut);
  for (auto _ : state) {
    if (read(packet) != expected) state.SkipWithError("the packet was not judged as expected");
  }
}

Bytes RudpSack() {
  duv::RudpHeader h;
  h.flags = duv::kRudpAck | duv::kRudpSack;
  h.window = 64;
  h.sender = 3;
  h.receiver = 4;
  h.sequence = 0x10000;
  h.ack = 0x20000;
  std::vector<duv::RudpSackBlock> blocks;
  for (std::uint32_t i = 1; i <= 8; ++i) blocks.push_back({0x20000 + 200 * i, 0x20000 + 200 * i + 100});
  return duv::BuildRudpSack(h, blocks);
}

bool RudpParse(const Bytes& packet) {
  auto p = duv::ParseRudpPacket(packet.data(), packet.size());
  benchmark::DoNotOptimize(p);
  return p.has_value();
}

void BM_RudpSackAccepted(benchmark::State& state) { PacketRead(state, RudpSack(), 0, true, RudpParse); }
// The header and five of the eight blocks.
void BM_RudpSackTruncated(benchmark::State& state) {
  PacketRead(state, RudpSack(), duv::kRudpHeaderSize + 1 + 8 * 5, false, RudpParse);
}

Bytes SGRudpAck() {
  duv::RudpHead acked;
  acked.type = duv::kSGRudpNoChannel;
  acked.payloadLength = 512;
  acked.ids.sender = 7;
  acked.ids.receiver = 9;
  acked.sequence = duv::kSGRudpFirstSequence + 40;
  acked.flags = 3;
  acked.pkgCnt = 1;
  duv::RudpIds ids;
  ids.sender = 9;
  ids.receiver = 7;
  duv::RudpReceiveState received;
  received.cumulative = acked.sequence;
  for (std::uint32_t n : {2u, 5u, 7u, 20u, 50u, 160u}) received.above.push_back(acked.sequence + n);
  return duv::WriteRudpAck(acked, ids, received);
}

bool SGRudpRead(const Bytes& packet) {
  duv::RudpHead head;
  duv::RudpAckBody body;
  const bool ok = duv::ReadRudpHead(packet.data(), packet.size(), &head) &&
                  duv::ReadRudpAckBody(packet.data() + head.bodyOffset, packet.size() - head.bodyOffset, &body);
  benchmark::DoNotOptimize(body);
  return ok;
}

void BM_SGRudpAckAccepted(benchmark::State& state) { PacketRead(state, SGRudpAck(), 0, true, SGRudpRead); }
// Twelve bytes short of its end.
void BM_SGRudpAckTruncated(benchmark::State& state) {
  const Bytes whole = SGRudpAck();
  PacketRead(state, whole, whole.size() - 12, false, SGRudpRead);
}

Bytes PseudoTcpConnect() {
  Bytes segment(duv::kPseudoTcpFirstConnectMin + 16, 0);
  segment[1] = 0x02;  // control
  segment[26] = 0x1B;
  segment[27] = 0x58;
  duv::WriteBigEndian32(segment.data() + 28, 0x01020304);
  return segment;
}

bool PseudoTcpRead(const Bytes& packet) {
  if (duv::ClassifyPseudoTcpPacket(packet.data(), packet.size(), true) != duv::PseudoTcpPacketKind::kSegment) {
    return false;
  }
  auto request = duv::ParseFirstConnect(packet.data(), packet.size());
  benchmark::DoNotOptimize(request);
  return request.has_value();
}

void BM_PseudoTcpConnectAccepted(benchmark::State& state) {
  PacketRead(state, PseudoTcpConnect(), 0, true, PseudoTcpRead);
}
// The segment header and the control code, without the port and conversation.
void BM_PseudoTcpConnectTruncated(benchmark::State& state) {
  PacketRead(state, PseudoTcpConnect(), duv::kPseudoTcpSegmentMin + 2, false, PseudoTcpRead);
}

BENCHMARK(BM_P2PMessageAccepted);
BENCHMARK(BM_P2PMessageTruncated);
BENCHMARK(BM_UnitedMessageAccepted);
BENCHMARK(BM_UnitedMessageTruncated);
DUV_BENCH_COMPARE("BM_P2PMessageTruncated", "BM_P2PMessageAccepted",
                  {"ReadP2PUdpMessage refusing a data message cut inside the receiver's name",
                   "ReadP2PUdpMessage reading the whole message"});
BENCHMARK(BM_RudpSackAccepted);
BENCHMARK(BM_RudpSackTruncated);
BENCHMARK(BM_SGRudpAckAccepted);
BENCHMARK(BM_SGRudpAckTruncated);
BENCHMARK(BM_PseudoTcpConnectAccepted);
BENCHMARK(BM_PseudoTcpConnectTruncated);
DUV_BENCH_COMPARE("BM_UnitedMessageTruncated", "BM_UnitedMessageAccepted",
                  {"ReadUnitedMessage refusing a connect request cut inside its name",
                   "ReadUnitedMessage reading the whole request"});
DUV_BENCH_COMPARE("BM_RudpSackTruncated", "BM_RudpSackAccepted",
                  {"ParseRudpPacket refusing a selective acknowledgement cut after five blocks",
                   "ParseRudpPacket reading the whole acknowledgement"});
DUV_BENCH_COMPARE("BM_SGRudpAckTruncated", "BM_SGRudpAckAccepted",
                  {"the SG-RUDP head and acknowledgement readers refusing one cut 12 bytes short",
                   "the same readers over the whole acknowledgement"});
DUV_BENCH_COMPARE("BM_PseudoTcpConnectTruncated", "BM_PseudoTcpConnectAccepted",
                  {"the pseudo-TCP reader refusing a first connect cut after its control code",
                   "the same reader over the whole first connect"});

}  // namespace

DUV_BENCH_MAIN();
