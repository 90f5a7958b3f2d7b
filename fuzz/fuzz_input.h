// Cuts one fuzz input into a sequence of pieces (datagrams, units, slices): each piece is
// a little-endian length of `lengthBytes` bytes and that many bytes; a length past the end
// takes the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace fuzzinput {

// One piece in a heap block of exactly its size, so a read past its end is caught.
struct Piece {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
  std::uint8_t* data() const { return bytes.get(); }
};

inline std::vector<Piece> split(const std::uint8_t* data, std::size_t size, std::size_t maxPieces = 256,
                                std::size_t lengthBytes = 2) {
  std::vector<Piece> pieces;
  std::size_t at = 0;
  while (at + lengthBytes <= size && pieces.size() < maxPieces) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < lengthBytes; ++i) length |= static_cast<std::size_t>(data[at + i]) << (8 * i);
    at += lengthBytes;
    if (length > size - at) length = size - at;
    Piece p;
    p.bytes.reset(new std::uint8_t[length ? length : 1]);
    if (length) std::memcpy(p.bytes.get(), data + at, length);
    p.size = length;
    pieces.push_back(std::move(p));
    at += length;
  }
  return pieces;
}

}  // namespace fuzzinput
