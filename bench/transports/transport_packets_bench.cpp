// What a peer's truncated transport packets cost beside whole ones: a P2P data message
// (the UDP carrier's wrapping of a transport segment, two 16-byte user names and a
// 528-byte segment) and a united-TCP connect request (handles, port and a 36-character
// connection name), each read whole and then cut inside its names and refused. Both
// sides run the same reader over the same bytes; only the length differs. A peer that
// sends cut packets must not cost several times what one sending good ones does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/common/bench_compare.h"
#include "engine/io/p2p/io_p2p_packet.h"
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

BENCHMARK(BM_P2PMessageAccepted);
BENCHMARK(BM_P2PMessageTruncated);
BENCHMARK(BM_UnitedMessageAccepted);
BENCHMARK(BM_UnitedMessageTruncated);
DUV_BENCH_COMPARE("BM_P2PMessageTruncated", "BM_P2PMessageAccepted");
DUV_BENCH_COMPARE("BM_UnitedMessageTruncated", "BM_UnitedMessageAccepted");

}  // namespace

DUV_BENCH_MAIN();
