#ifndef ENGINE_BASE_DUV_COMPRESS_H_
#define ENGINE_BASE_DUV_COMPRESS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace duv {

// One-shot zlib compression at level 9. The result is kept only when it is
// strictly shorter than the input: returns its length and fills *result, or
// returns -1 (result cleared) when compression failed or did not help, and the
// caller sends the data as it is.
int Compress(const std::uint8_t* data, size_t length, std::vector<std::uint8_t>* result);

// One-shot zlib decompression into destination (capacity bytes). Returns the
// decompressed length, or 0 on any error (corrupt input, output too small).
size_t Uncompress(const std::uint8_t* data, size_t length, std::uint8_t* destination,
                  size_t capacity);

}  // namespace duv

#endif  // ENGINE_BASE_DUV_COMPRESS_H_
