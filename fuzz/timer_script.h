// The input of the timer_wheel target: a subject byte (even: the ordered index, odd: the
// timing wheel), for the wheel the clock's first reading and the tick period, then steps.
// The target reads it with ScriptReader; the seeds are written with ScriptWriter, so both
// follow one format.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"

namespace timerscript {

enum Subject : std::uint8_t { kIndex = 0, kWheel = 1 };

// Steps on the ordered index. A key is a shape byte and its value (see Key).
enum IndexOp : std::uint8_t {
  kInsert = 0,  // key
  kErase,       // key
  kFind,        // key
  kInsertRun,   // key, u8 stride (0 counts as 1), run length: keys key, key + stride, ...
  kEraseRun,    // key, u8 stride, run length
  kClear,
  kWalk,        // the whole map is compared with the model
  kIndexOpCount,
};

// Key shapes: a byte, two bytes, an engine id (a 16-bit session, then a byte picking one
// of kEvents), eight bytes, or the largest id less a byte. The writer takes an engine id's
// session and event pick as session << 8 | pick.
enum KeyShape : std::uint8_t { kSmall = 0, kShort, kEngine, kWide, kTop, kShapeCount };
inline constexpr std::uint32_t kEvents[] = {0, 0x10000, 0x10021, 0x10022, 0xFFFFFFFF};

// Steps on the wheel. An id is one byte below 0xC0, else that byte's low six bits under a
// 16-bit session; a period is a kind byte and its value (see Period); a clock step is a kind
// byte and its value (see Advance).
enum WheelOp : std::uint8_t {
  kSet = 0,   // id, u8 flags (bit 0: one-shot), period, u8 user data
  kKill,      // id
  kTick,      // clock step: the clock moves, then the wheel ticks
  kSetRun,    // id, run length, period, u16 period stride in ms, u8 flags: ids id, id + 1, ...
  kKillRun,   // id, run length
  kRestart,   // the wheel ends (dropping its timers) and begins again
  kWait,      // clock step without a tick: the next tick comes late
  kWheelOpCount,
};

// Period kinds: a byte of ms, two bytes of ms, a level boundary (kBoundaries, one byte
// picking it) moved by a signed byte, four bytes of ms, or 0.
enum PeriodKind : std::uint8_t { kByteMs = 0, kShortMs, kBoundary, kWideMs, kZero, kPeriodKindCount };
inline constexpr std::uint32_t kBoundaries[] = {1,       255,     256,      257,      447,      511,
                                                16383,   16384,   16385,    65535,    1048575,  1048576,
                                                4194303, 4194304, 67108863, 67108864, 0xFFFFFFFF};

// Clock steps: u16 x 16 ns (within a millisecond); u8 ms and u16 x 16 ns; 10 ms and a
// signed byte x 10 us (the engine's tick); u16 ms; u16 x 4 ms (a long stall); u16 x 16 ns
// back (a reading behind the one before).
enum AdvanceKind : std::uint8_t { kFraction = 0, kFewMs, kEngineTick, kManyMs, kStall, kBack, kAdvanceKindCount };

// Bounds that keep an input fast: the clock never runs further than this from its first
// reading (a tick serves the milliseconds passed one by one; levels 0 to 2 fire within it,
// levels 3 and 4 cascade where the first reading lies just below their boundaries), and
// the steps stop once this many expiries were queued.
inline constexpr std::int64_t kMaxSpanMs = std::int64_t{1} << 18;
inline constexpr std::size_t kMaxExpiries = 10000;
inline constexpr int kMaxRestarts = 3;

using ScriptReader = fuzzinput::Reader;

// A run length is a byte: below 0xF8 that many, else (byte - 0xF7) x 512, up to 4096 (enough
// for inner nodes to split). Long runs are the few bytes at the top, so most steps stay cheap.
inline std::size_t RunLength(ScriptReader& in) {
  const std::uint8_t n = in.u8();
  return n < 0xF8 ? n : (n - 0xF7u) * 512;
}
// The byte for `n` (above 0xF7 rounded down to a multiple of 512).
inline std::uint8_t RunLengthByte(std::size_t n) {
  if (n < 0xF8) return static_cast<std::uint8_t>(n);
  return static_cast<std::uint8_t>(0xF7 + std::min<std::size_t>(n / 512, 8));
}

class ScriptWriter {
 public:
  explicit ScriptWriter(Subject subject) { u8(subject); }
  const std::vector<std::uint8_t>& bytes() const { return out_; }

  // The index.
  ScriptWriter& insert(KeyShape shape, std::uint64_t value) { return u8(kInsert).key(shape, value); }
  ScriptWriter& erase(KeyShape shape, std::uint64_t value) { return u8(kErase).key(shape, value); }
  ScriptWriter& find(KeyShape shape, std::uint64_t value) { return u8(kFind).key(shape, value); }
  ScriptWriter& insertRun(KeyShape shape, std::uint64_t value, std::uint8_t stride, std::size_t count) {
    return u8(kInsertRun).key(shape, value).u8(stride).u8(RunLengthByte(count));
  }
  ScriptWriter& eraseRun(KeyShape shape, std::uint64_t value, std::uint8_t stride, std::size_t count) {
    return u8(kEraseRun).key(shape, value).u8(stride).u8(RunLengthByte(count));
  }
  ScriptWriter& clear() { return u8(kClear); }
  ScriptWriter& walk() { return u8(kWalk); }

  // The wheel. A tick period of 0 ms counts as 1.
  ScriptWriter& start(std::uint32_t ms, std::uint32_t fractionNs, std::uint8_t tickMs) {
    return u32(ms).u32(fractionNs).u8(tickMs);
  }
  ScriptWriter& set(std::uint64_t id, bool oneShot, PeriodKind kind, std::uint32_t value, std::uint8_t user = 0) {
    return u8(kSet).timerId(id).u8(oneShot ? 1 : 0).period(kind, value).u8(user);
  }
  ScriptWriter& kill(std::uint64_t id) { return u8(kKill).timerId(id); }
  ScriptWriter& tick(AdvanceKind kind, std::uint32_t value, std::uint16_t fraction = 0) {
    return u8(kTick).step(kind, value, fraction);
  }
  ScriptWriter& wait(AdvanceKind kind, std::uint32_t value, std::uint16_t fraction = 0) {
    return u8(kWait).step(kind, value, fraction);
  }
  ScriptWriter& setRun(std::uint64_t id, std::size_t count, PeriodKind kind, std::uint32_t value,
                       std::uint16_t strideMs, bool oneShot) {
    return u8(kSetRun).timerId(id).u8(RunLengthByte(count)).period(kind, value).u16(strideMs).u8(oneShot ? 1 : 0);
  }
  ScriptWriter& killRun(std::uint64_t id, std::size_t count) {
    return u8(kKillRun).timerId(id).u8(RunLengthByte(count));
  }
  ScriptWriter& restart() { return u8(kRestart); }

 private:
  ScriptWriter& step(AdvanceKind kind, std::uint32_t value, std::uint16_t fraction) {
    u8(kind);
    switch (kind) {
      case kFewMs: return u8(static_cast<std::uint8_t>(value)).u16(fraction);
      case kEngineTick: return u8(static_cast<std::uint8_t>(value));
      default: return u16(static_cast<std::uint16_t>(value));
    }
  }
  // Below 0xC0 one byte; else an engine id, (session << 32) | event, of a 16-bit session and
  // an event below 64.
  ScriptWriter& timerId(std::uint64_t id) {
    if (id < 0xC0) return u8(static_cast<std::uint8_t>(id));
    return u8(static_cast<std::uint8_t>(0xC0 | (id & 0x3F))).u16(static_cast<std::uint16_t>(id >> 32));
  }
  ScriptWriter& key(KeyShape shape, std::uint64_t value) {
    u8(shape);
    switch (shape) {
      case kSmall: return u8(static_cast<std::uint8_t>(value));
      case kShort: return u16(static_cast<std::uint16_t>(value));
      case kEngine: return u16(static_cast<std::uint16_t>(value >> 8)).u8(static_cast<std::uint8_t>(value));
      case kWide: return u32(static_cast<std::uint32_t>(value)).u32(static_cast<std::uint32_t>(value >> 32));
      default: return u8(static_cast<std::uint8_t>(value));
    }
  }
  // kBoundary takes the boundary's place in the table in `value`'s low byte and the
  // signed offset in its second byte.
  ScriptWriter& period(PeriodKind kind, std::uint32_t value) {
    u8(kind);
    switch (kind) {
      case kByteMs: return u8(static_cast<std::uint8_t>(value));
      case kShortMs: return u16(static_cast<std::uint16_t>(value));
      case kBoundary: return u8(static_cast<std::uint8_t>(value)).u8(static_cast<std::uint8_t>(value >> 8));
      case kWideMs: return u32(value);
      default: return *this;
    }
  }
  ScriptWriter& u8(std::uint8_t v) {
    out_.push_back(v);
    return *this;
  }
  ScriptWriter& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v)).u8(static_cast<std::uint8_t>(v >> 8)); }
  ScriptWriter& u32(std::uint32_t v) {
    return u16(static_cast<std::uint16_t>(v)).u16(static_cast<std::uint16_t>(v >> 16));
  }

  std::vector<std::uint8_t> out_;
};

}  // namespace timerscript
