// Framed units as a peer sends them (a unit is up to 64 KiB and 8 bytes, so each piece
// has a 3-byte length): a lone unit, or the slices of fragmented messages
// one after another into one store (two sessions, so one peer's slices never mix with
// another's). The limits are lowered so a hostile length is reached within the fuzzer's
// memory, as it would be at the real limits.
#include <cstddef>
#include <cstdint>

#include "engine/io/io_pdu.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/quiet_logs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  duv::IoPduLimits limits;
  limits.maxMessageBytes = 1u << 20;
  limits.maxStoredBytes = 1u << 20;
  limits.maxStoredUnits = 512;
  duv::IoPduFragmentStore store(limits);
  std::uint32_t session = 0;
  for (auto& piece : fuzzinput::split(data, size, 256, 3)) {
    duv::IoPduMessage message;
    int error = 0;
    const auto result =
        duv::IoReadPdu(&store, session, piece.data(), static_cast<int>(piece.size), &message, &error);
    if (result == duv::IoPduResult::kMessage && message.length > 0) {
      // The body must be readable to its last byte.
      volatile unsigned char last = message.body[message.length - 1];
      (void)last;
    }
    // An empty piece switches to the other session.
    if (piece.size == 0) session ^= 1;
  }
  store.Drop(0);
  store.Drop(1);
  return 0;
}
