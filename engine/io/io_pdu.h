#pragma once

// Framed protocol units of stream sessions: an 8-byte head (command, cmdlen,
// flags, two head bytes; host byte order), a body that may be zlib-compressed,
// and messages longer than one unit cut into slices and joined again.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/io/io_out_buffer.h"

namespace duv {

constexpr int IO_PDU_HEAD_SZIE = 8;
// The longest body one unit carries: cmdlen is 16 bits.
constexpr int kIoPduMaxUnitBody = 65535;

enum : uint16_t {
  kIoPduCompressed = 0x01,
  kIoPduFragmented = 0x02,
  kIoPduChannelBit = 0x04,  // bit 2 of the sender's channel value
  kIoPduFirst = 0x08,
  kIoPduLast = 0x10,
};

struct IoPduHead {
  uint16_t command = 65535;
  uint16_t cmdlen = 0;
  uint16_t flags = 0;
  uint8_t first = 255;
  uint8_t second = 255;

  // Reads / writes the 8 head bytes at `data`.
  static IoPduHead Read(const unsigned char* data);
  void Write(unsigned char* data) const;
};

// Frames one message. `buffer` holds 8 bytes of head room followed by the body;
// its channel value (bit 0 asks for compression, bit 2 travels in the flags),
// command and head bytes go into every unit. Each unit is handed to `send` in
// order; the caller keeps its reference to `buffer`. A short message is framed in
// place in `buffer`'s head room. False for a buffer shorter than the head; for a
// head-only message, the answer of `send`; otherwise true.
bool IoFramePdu(OutBuffer* buffer, const std::function<bool(OutBuffer*)>& send);

// What a peer may make a receiver hold for one session. Legitimate messages never
// come near the defaults; a peer that goes past them loses the message.
struct IoPduLimits {
  uint32_t maxMessageBytes = 16u << 20;  // an inflated body (ulOrilen)
  uint32_t maxStoredBytes = 16u << 20;   // the slices of one unfinished message
  uint32_t maxStoredUnits = 4096;        // the units of one unfinished message
};

// The stored slices of unfinished fragmented messages, by session id.
// Used from every session's delivery context; lock_ guards the map.
class IoPduFragmentStore {
 public:
  explicit IoPduFragmentStore(IoPduLimits limits = {}) : limits_(limits) {}

  // Appends a copy of the slice; false (nothing stored) when the session's
  // message would go past the limits.
  bool Push(uint32_t idSession, const unsigned char* bytes, int length);
  // Total stored bytes of the session, 0 when none.
  int Length(uint32_t idSession);
  // Copies the slices in order while they fit in `room`, forgets them, and
  // returns the bytes copied.
  int Pop(uint32_t idSession, unsigned char* destination, int room);
  void Drop(uint32_t idSession);
  // Sessions with stored slices (diagnostics and tests).
  size_t SessionCount();
  const IoPduLimits& limits() const { return limits_; }
  void set_limits(const IoPduLimits& limits);

 private:
  struct Pending {
    std::vector<std::vector<unsigned char>> slices;
    size_t bytes = 0;
  };
  CriticalSection lock_;
  std::map<uint32_t, Pending> map_;
  IoPduLimits limits_;
};

// One message read from the units.
struct IoPduMessage {
  uint16_t command = 65535;
  uint8_t first = 255;
  uint8_t second = 255;
  unsigned char* body = nullptr;  // into the unit, or into `owned`
  int length = 0;
  std::vector<unsigned char> owned;
};

enum class IoPduResult {
  kMessage,   // a whole message is in the output
  kStored,    // a slice was kept; the next head is wanted
  kRejected,  // the unit broke the rules; the message is dropped, see the error
};

// Reads one unit (`datalen` = cmdlen + 8). A unit that does not match its head,
// a body that does not inflate to exactly ulOrilen bytes, and a peer that goes
// past the store's limits drop the message (and the session's stored slices) and
// give kRejected with EBADMSG or EMSGSIZE in `error`.
IoPduResult IoReadPdu(IoPduFragmentStore* store, uint32_t idSession, unsigned char* data,
                      int datalen, IoPduMessage* out, int* error);

}  // namespace duv
