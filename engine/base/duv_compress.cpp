/*
 * Runs zlib in one call each way between memory blocks and keeps no state between calls. Compress
 * works in a scratch vector of the worst-case size and hands it over only if it got shorter;
 * Uncompress writes straight into the caller's block.
 */
#include "engine/base/duv_compress.h"

#include <zlib.h>

#include <limits>

namespace duv {

int Compress(const std::uint8_t* data, size_t length, std::vector<std::uint8_t>* result) {
  if (!result) return -1;
  result->clear();
  if (!data && length) return -1;
  // zlib counts in uLong and the result is reported as an int.
  if (length > static_cast<size_t>(std::numeric_limits<int>::max())) return -1;
  const uLong bound = compressBound(static_cast<uLong>(length));
  if (bound == 0) return -1;
  std::vector<std::uint8_t> buffer(bound);
  uLongf out_len = bound;
  static const Bytef kEmpty = 0;
  const int rc = compress2(buffer.data(), &out_len, data ? data : &kEmpty,
                           static_cast<uLong>(length), Z_BEST_COMPRESSION);
  // Equal length is refused as well, so an empty input gives -1.
  if (rc != Z_OK || out_len >= length) return -1;
  buffer.resize(out_len);
  *result = std::move(buffer);
  return static_cast<int>(out_len);
}

size_t Uncompress(const std::uint8_t* data, size_t length, std::uint8_t* destination,
                  size_t capacity) {
  if (!data || !destination || length == 0 || capacity == 0) return 0;
  if (length > std::numeric_limits<uLong>::max() || capacity > std::numeric_limits<uLongf>::max()) {
    return 0;
  }
  // Goes in as the room available and comes back as the number of bytes written.
  uLongf out_len = static_cast<uLongf>(capacity);
  const int rc = uncompress(destination, &out_len, data, static_cast<uLong>(length));
  if (rc != Z_OK) return 0;
  return static_cast<size_t>(out_len);
}

}  // namespace duv
