// Reading one fuzz input: as a program of numbers and byte runs (Reader), or cut into a
// sequence of length-prefixed pieces (split). Past the end numbers read 0 and a run gets
// what is left; nothing ever reads beyond the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <vector>

namespace fuzzinput {

// How the length of a run is written in front of it: a little-endian number of `width`
// bytes (at most 8 count), times `scale`, modulo `modulus` (0: none), at most `most`.
// The targets differ only in these.
struct Length {
  std::size_t width = 1;
  std::size_t scale = 1;
  std::size_t modulus = 0;
  std::size_t most = std::numeric_limits<std::size_t>::max();

  std::size_t of(std::uint64_t number) const {
    std::uint64_t n = 0;
    if (__builtin_mul_overflow(number, scale, &n)) n = std::numeric_limits<std::uint64_t>::max();
    if (modulus) n %= modulus;
    return n < most ? static_cast<std::size_t>(n) : most;
  }
};

// A cursor over the input. Each call reads the bytes it needs, in the input's order.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool done() const { return at_ >= size_; }
  std::size_t left() const { return size_ - at_; }

  std::uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(number(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(number(4)); }

  // Little-endian; bytes past the eighth are read and dropped.
  std::uint64_t number(std::size_t width) {
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < width; ++i) {
      const std::uint64_t b = u8();
      if (i < sizeof n) n |= b << (8 * i);
    }
    return n;
  }

  // The next `most` bytes, or the rest when fewer are left.
  std::span<const std::uint8_t> view(std::size_t most) {
    const std::size_t n = most < left() ? most : left();
    const std::span<const std::uint8_t> out(data_ + at_, n);
    at_ += n;
    return out;
  }

  // A run whose length comes first. The length is read before what is left is measured,
  // so a run never reaches past the end.
  std::span<const std::uint8_t> run(const Length& rule = {}) {
    const std::size_t wanted = rule.of(number(rule.width));
    return view(wanted);
  }
  std::vector<std::uint8_t> bytes(const Length& rule = {}) {
    const auto v = run(rule);
    return {v.begin(), v.end()};
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// One piece in a heap block of exactly its size, so a read past its end is caught.
struct Piece {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
  std::uint8_t* data() const { return bytes.get(); }
};

// Pieces (datagrams, units, slices), each a little-endian length of `lengthBytes` bytes and
// that many bytes; a length past the end takes the rest. A length cut short by the end of
// the input starts no piece.
inline std::vector<Piece> split(const std::uint8_t* data, std::size_t size, std::size_t maxPieces = 256,
                                std::size_t lengthBytes = 2) {
  std::vector<Piece> pieces;
  Reader in(data, size);
  while (in.left() >= lengthBytes && pieces.size() < maxPieces) {
    const auto run = in.run({.width = lengthBytes});
    Piece p;
    p.bytes.reset(new std::uint8_t[run.empty() ? 1 : run.size()]);
    if (!run.empty()) std::memcpy(p.bytes.get(), run.data(), run.size());
    p.size = run.size();
    pieces.push_back(std::move(p));
  }
  return pieces;
}

}  // namespace fuzzinput
