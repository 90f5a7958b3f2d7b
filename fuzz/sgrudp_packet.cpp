// SG-RUDP datagrams: the head, then the body its type names (connect, accept, ack), and
// the probes that share the port. Every reader sees an exactly sized copy.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/io/sgrudp/io_sgrudp_packet.h"
#include "fuzz/fuzz_input.h"

// Cuts the input into pieces and hands each to the head reader, then, whatever that answered, to
// both probe readers. An accepted head selects at most one body reader. Refusal is a normal
// outcome; only an accepted head or ack that breaks its bounds aborts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace duv;
  for (const auto& piece : fuzzinput::split(data, size, 16)) {
    RudpHead head;
    if (ReadRudpHead(piece.data(), piece.size, &head)) {
      // Must precede the unsigned subtraction below: a bodyOffset of 12 in a 10-byte piece would
      // wrap length to a huge value.
      if (head.totalLength != piece.size || head.bodyOffset > piece.size) std::abort();
      const std::uint8_t* body = piece.data() + head.bodyOffset;
      const std::size_t length = piece.size - head.bodyOffset;
      switch (head.type) {
        case kSGRudpConnect: {
          RudpConnectBody b;
          ReadRudpConnectBody(body, length, &b);
          break;
        }
        case kSGRudpAccept: {
          RudpAcceptBody b;
          ReadRudpAcceptBody(body, length, &b);
          break;
        }
        case kSGRudpAck: {
          RudpAckBody b;
          if (ReadRudpAckBody(body, length, &b)) {
            // Sizes equal to the limits pass.
            if (b.listed.size() > kSGRudpMaxListed || b.bits.size() > kSGRudpMaxBitmap) std::abort();
            (void)b.Received();
          }
          break;
        }
        default:
          break;
      }
    }
    RudpProbe probe;
    ReadRudpProbeRequest(piece.data(), piece.size, &probe);
    ReadRudpProbeAnswer(piece.data(), piece.size, &probe);
  }
  return 0;
}
