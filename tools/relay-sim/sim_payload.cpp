/*
 * Cuts a command text into chunks of at most 512 bytes and joins such a series back into the text.
 * BuildFragments encodes the text with its length prefix, compresses it when that pays, and flags
 * the ends of the series. Reassembler::Add takes the fragments in order and keeps the series'
 * lengths and bytes between calls. A violation drops the series, so the next fragment must be a
 * first one.
 */
#include "tools/relay-sim/sim_payload.h"

#include <zlib.h>

#include <algorithm>

namespace relaysim {

std::vector<Fragment> BuildFragments(std::string_view text, bool allow_compression) {
  Bytes encoded = Writer().text(text).take();
  const auto total = static_cast<uint32_t>(encoded.size());
  Bytes payload = encoded;
  bool compressed = false;
  if (allow_compression && encoded.size() > kMaxChunk) {
    // The bound is the worst-case output size, so compress2 cannot run out of room; it then
    // overwrites out_len with the size really used.
    uLongf out_len = compressBound(encoded.size());
    Bytes out(out_len);
    if (compress2(out.data(), &out_len, encoded.data(), encoded.size(), 9) == Z_OK && out_len < encoded.size()) {
      out.resize(out_len);
      payload = std::move(out);
      compressed = true;
    }
  }
  std::vector<Fragment> series;
  const size_t p = payload.size();
  // A payload of 1200 bytes gives chunks of 512, 512 and 176 with flags 1, 0 and 4; a single chunk
  // carries both end flags, 5. Even an empty text yields one fragment, because its length prefix
  // takes a byte.
  for (size_t offset = 0; offset < p; offset += kMaxChunk) {
    const size_t n = std::min(kMaxChunk, p - offset);
    Fragment f;
    f.flags = (offset == 0 ? kFlagFirst : 0) | (offset + n == p ? kFlagLast : 0) | (compressed ? kFlagCompressed : 0);
    f.total = total;
    f.payload = static_cast<uint32_t>(p);
    f.chunk.assign(payload.begin() + static_cast<std::ptrdiff_t>(offset),
                   payload.begin() + static_cast<std::ptrdiff_t>(offset + n));
    series.push_back(std::move(f));
  }
  return series;
}

void Reassembler::Reset() {
  active_ = false;
  fragments_ = 0;
  buf_.clear();
}

Reassembler::Result Reassembler::Violation(std::string& why, const char* text) {
  why = text;
  Reset();
  return Result::kViolation;
}

Reassembler::Result Reassembler::Add(uint32_t flags, uint32_t total, uint32_t payload, const Bytes& chunk,
                                     std::string& text, bool& compressed, std::string& why) {
  if (flags & ~(kFlagFirst | kFlagLast | kFlagCompressed)) return Violation(why, "unknown fragment flags");
  if (chunk.empty() || chunk.size() > kMaxChunk) return Violation(why, "chunk of 0 or more than 512 bytes");
  if (flags & kFlagFirst) {
    if (active_) Reset();  // a new series replaces an unfinished one
    if (total == 0 || payload == 0 || total > kMaxSeriesBytes || payload > kMaxSeriesBytes)
      return Violation(why, "series length out of range");
    const bool comp = flags & kFlagCompressed;
    if (!comp && payload != total) return Violation(why, "uncompressed payload length differs from total");
    // Mirrors BuildFragments, which compresses only above one chunk and keeps the result only if
    // it is smaller.
    if (comp && (total <= kMaxChunk || payload >= total)) return Violation(why, "compressed without need");
    active_ = true;
    flags_ = flags;
    total_ = total;
    payload_ = payload;
    buf_.clear();
    buf_.reserve(payload);
  } else if (!active_) {
    return Violation(why, "fragment without a first fragment");
  } else if (total != total_ || payload != payload_ || (flags & kFlagCompressed) != (flags_ & kFlagCompressed)) {
    return Violation(why, "fragment does not match its series");
  }
  if (buf_.size() + chunk.size() > payload_) return Violation(why, "series longer than its payload length");
  const bool ends = buf_.size() + chunk.size() == payload_;
  // The byte count decides where the series ends, and the flag must agree with it in both
  // directions.
  if (ends != bool(flags & kFlagLast)) return Violation(why, "last flag does not match the payload length");
  if (!ends && chunk.size() != kMaxChunk) return Violation(why, "short chunk before the last");
  buf_.insert(buf_.end(), chunk.begin(), chunk.end());
  ++fragments_;
  if (!ends) return Result::kIncomplete;

  Bytes encoded;
  compressed = flags_ & kFlagCompressed;
  if (compressed) {
    encoded.resize(total_);
    uLongf out_len = total_;
    if (uncompress(encoded.data(), &out_len, buf_.data(), buf_.size()) != Z_OK || out_len != total_)
      return Violation(why, "payload does not inflate to its total length");
  } else {
    encoded = std::move(buf_);
  }
  Reader r(encoded.data(), encoded.size());
  // `text` is assigned before the leftover check, so it may already be changed when this reports a
  // violation.
  if (!r.text(text) || r.remaining() != 0) return Violation(why, "payload is not exactly one text field");
  // Must come before Reset, which zeroes the running count but keeps this one.
  last_fragments_ = fragments_;
  Reset();
  return Result::kComplete;
}

}  // namespace relaysim
