// The input of the sgrudp_connection target: a set-up byte, then steps that move the
// datagrams between two connections (deliver, lose, repeat, reorder, alter), forge the
// peer's packets, move the clock, send, read and close. The target reads it with
// ScriptReader; the seeds are written with ScriptWriter, so both follow one format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"

namespace sgrudpscript {

// Set-up byte.
enum Setup : std::uint8_t {
  kProbing = 0x01,     // the connector probes first, then sends its connect
  kNearWrap = 0x02,    // both ends start numbering just below 0xFFFFFF00
  kOwnTimeout = 0x04,  // the connect has a 10 s time-out instead of the default
};

// Steps; an end (0 the connector, 1 the acceptor) follows each opcode that needs one.
// For the wire steps it is the end the datagrams travel to.
enum Op : std::uint8_t {
  kDeliver = 0,      // end: the oldest datagram on its way there arrives
  kLose,             // end: ... is lost
  kRepeat,           // end: ... arrives again later
  kSwap,             // end: the two oldest trade places
  kAlter,            // end, u16 offset, u8 value: a byte of the oldest changes
  kForge,            // end, u8 kind, u8 mode, u32 sequence, u8 flags, u16 pkgCnt,
                     // u16 channel, u8 length, that many bytes of body: arrives at once
  kClock,            // u8: < 200 that many ms, else (v - 199) s; then both ends tick
  kSend,             // end, u16 channel (0 no channel), u16 length (below 0xF000 up to
                     // 4096 bytes, above (v - 0xF000) * 16): a message
  kDatagram,         // end, u16 channel (0 no channel), u16 length: an unreliable datagram
  kReceive,          // end, u16 room
  kReceiveDatagram,  // end, u16 room
  kClose,            // end
  kProbeAnswer,      // the connector's probe is answered
  kReopen,           // closed ends connect (or wait for a connect) again
  kFlush,            // everything in flight arrives, both ways
  kOpCount,
};

// Forged packet kinds.
enum Kind : std::uint8_t { kConnectPacket = 0, kAcceptPacket, kAckPacket, kResetPacket, kDataPacket, kKindCount };
// Forged sequence modes: as given, or relative (signed 16 bits) to the last number the
// genuine peer put on the wire.
enum Mode : std::uint8_t { kAbsolute = 0, kRelative = 1 };

// Reads a script; past its end every read is 0 or empty.
using ScriptReader = fuzzinput::Reader;

class ScriptWriter {
 public:
  explicit ScriptWriter(std::uint8_t setup) { u8(setup); }
  const std::vector<std::uint8_t>& bytes() const { return out_; }

  ScriptWriter& deliver(int end, int times = 1) { return repeat(times, kDeliver, end); }
  ScriptWriter& lose(int end) { return op(kLose).u8(static_cast<std::uint8_t>(end)); }
  ScriptWriter& again(int end) { return op(kRepeat).u8(static_cast<std::uint8_t>(end)); }
  ScriptWriter& swap(int end) { return op(kSwap).u8(static_cast<std::uint8_t>(end)); }
  ScriptWriter& alter(int end, std::uint16_t offset, std::uint8_t value) {
    return op(kAlter).u8(static_cast<std::uint8_t>(end)).u16(offset).u8(value);
  }
  ScriptWriter& forge(int end, Kind kind, Mode mode, std::uint32_t sequence, std::uint8_t flags,
                      std::uint16_t pkgCnt, std::uint16_t channel,
                      const std::vector<std::uint8_t>& body = {}) {
    op(kForge).u8(static_cast<std::uint8_t>(end)).u8(kind).u8(mode).u32(sequence).u8(flags);
    u16(pkgCnt).u16(channel).u8(static_cast<std::uint8_t>(body.size()));
    out_.insert(out_.end(), body.begin(), body.end());
    return *this;
  }
  ScriptWriter& clock(std::uint8_t v) { return op(kClock).u8(v); }
  ScriptWriter& send(int end, std::uint16_t channel, std::uint16_t length) {
    return op(kSend).u8(static_cast<std::uint8_t>(end)).u16(channel).u16(length);
  }
  ScriptWriter& datagram(int end, std::uint16_t channel, std::uint16_t length) {
    return op(kDatagram).u8(static_cast<std::uint8_t>(end)).u16(channel).u16(length);
  }
  ScriptWriter& receive(int end, std::uint16_t room) {
    return op(kReceive).u8(static_cast<std::uint8_t>(end)).u16(room);
  }
  ScriptWriter& receiveDatagram(int end, std::uint16_t room) {
    return op(kReceiveDatagram).u8(static_cast<std::uint8_t>(end)).u16(room);
  }
  ScriptWriter& close(int end) { return op(kClose).u8(static_cast<std::uint8_t>(end)); }
  ScriptWriter& probeAnswer() { return op(kProbeAnswer); }
  ScriptWriter& reopen() { return op(kReopen); }
  ScriptWriter& flush() { return op(kFlush); }

 private:
  ScriptWriter& op(Op o) { return u8(o); }
  ScriptWriter& repeat(int times, Op o, int arg) {
    for (int i = 0; i < times; ++i) op(o).u8(static_cast<std::uint8_t>(arg));
    return *this;
  }
  ScriptWriter& u8(std::uint8_t v) {
    out_.push_back(v);
    return *this;
  }
  ScriptWriter& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v)).u8(static_cast<std::uint8_t>(v >> 8)); }
  ScriptWriter& u32(std::uint32_t v) { return u16(static_cast<std::uint16_t>(v)).u16(static_cast<std::uint16_t>(v >> 16)); }

  std::vector<std::uint8_t> out_;
};

}  // namespace sgrudpscript
