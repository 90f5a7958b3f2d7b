// Reliable-UDP datagrams as the socket receives them: the packet check (header, SYN,
// SACK, probes) and the speed-echo recognition that shares the port.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/io/rudp/io_rudp_packet.h"
#include "engine/io/speed/io_speed_echo.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto pieces = fuzzinput::split(data, size, 1, 2);
  if (pieces.empty()) return 0;
  const auto& datagram = pieces.front();
  if (const auto packet = duv::ParseRudpPacket(datagram.data(), datagram.size)) {
    // An accepted packet's payload lies inside the datagram, and its SACK is bounded.
    if (packet->payloadLength > datagram.size ||
        (packet->payloadLength && packet->payload + packet->payloadLength > datagram.data() + datagram.size) ||
        packet->sack.size() > static_cast<std::size_t>(duv::kRudpMaxSackBlocks)) {
      std::abort();
    }
  }
  if (duv::IsSpeedEcho(datagram.data(), datagram.size)) {
    (void)duv::SpeedEchoAnswer(datagram.data(), datagram.size);
  }
  return 0;
}
