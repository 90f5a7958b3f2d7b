// Command texts as fragment series: encoding (length-prefixed text, zlib above 512
// bytes when it helps, 512-byte chunks) and the strict reassembly of a series.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/relay-sim/sim_wire.h"

namespace relaysim {

struct Fragment {
  uint32_t flags = 0;
  uint32_t total = 0;    // T: length of the encoded text field
  uint32_t payload = 0;  // P: length of what is cut into chunks
  Bytes chunk;
};

// With `allow_compression` false a long text goes out plain (a peer must accept both).
std::vector<Fragment> BuildFragments(std::string_view text, bool allow_compression = true);

// Largest series the simulator accepts, so a hostile length cannot make it allocate
// without bound.
inline constexpr uint32_t kMaxSeriesBytes = 4u << 20;

// Gathers one series; checks each fragment against the encoding rules, so that a
// sender's fault shows up as a violation rather than as a silently odd command.
class Reassembler {
 public:
  enum class Result { kIncomplete, kComplete, kViolation };

  // On kComplete `text` holds the command and `compressed` whether flag 8 was set;
  // on kViolation `why` says what was wrong and the series is dropped.
  Result Add(uint32_t flags, uint32_t total, uint32_t payload, const Bytes& chunk, std::string& text,
             bool& compressed, std::string& why);
  void Reset();
  bool InProgress() const { return active_; }
  size_t LastSeriesFragments() const { return last_fragments_; }

 private:
  Result Violation(std::string& why, const char* text);

  bool active_ = false;
  uint32_t flags_ = 0;
  uint32_t total_ = 0;
  uint32_t payload_ = 0;
  size_t fragments_ = 0;
  size_t last_fragments_ = 0;
  Bytes buf_;
};

}  // namespace relaysim
