// Relay datagrams as the phone receives them, one after another; the command fragments
// among them go through one reassembler, as the link feeds it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/tvbox/relay_protocol.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/quiet_logs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tvboxremote;
  CommandReassembler reassembler;
  for (const auto& piece : fuzzinput::split(data, size)) {
    IncomingPacket packet;
    if (ParseIncoming(piece.data(), piece.size, &packet) != ParseResult::kOk) continue;
    if (packet.type == kTVBoxCommand) {
      std::string text;
      if (reassembler.Add(packet, &text) == CommandReassembler::Result::kComplete) {
        (void)MaskSecrets(text);
      }
    } else if (packet.type == kPanTiltCommand) {
      (void)MaskSecrets(packet.text);
    }
  }
  return 0;
}
