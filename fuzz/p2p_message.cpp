// Peer-to-peer messages: UDP datagrams (address, peer, relay and data messages) and the
// bodies of the TCP carrier's PDUs. The first byte chooses which reader; for a TCP body
// the next two give its PDU type.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/io/p2p/io_p2p_packet.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace duv;
  if (size < 3) return 0;
  const bool tcp = data[0] & 1;
  const auto pdu = static_cast<std::uint16_t>(data[1] | (data[2] << 8));
  const auto pieces = fuzzinput::split(data + 3, size - 3, 1, 2);
  if (pieces.empty()) return 0;
  const auto& message = pieces.front();
  if (tcp) {
    P2PTcpMessage t;
    if (ReadP2PTcpBody(pdu, message.data(), message.size, &t) &&
        t.payloadOffset + t.payloadLength > message.size) {
      std::abort();
    }
  } else {
    P2PUdpMessage m;
    if (ReadP2PUdpMessage(message.data(), message.size, &m) && m.payloadOffset + m.payloadLength > message.size) {
      std::abort();
    }
  }
  return 0;
}
