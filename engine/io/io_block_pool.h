#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/base/duv_criticalsection.h"

namespace duv {

// Blocks of one size kept for the next user once freed, for the large buffers that a
// stream moves through at every segment: handing them back to the heap made the C
// library return their pages to the system and fault them in again each time.
// Safe from any thread; lock_ guards the kept blocks.
class IoBlockPool {
 public:
  // Blocks of `blockSize` bytes; at most `keep` are held for reuse, the others freed.
  IoBlockPool(size_t blockSize, size_t keep);
  ~IoBlockPool();
  IoBlockPool(const IoBlockPool&) = delete;
  IoBlockPool& operator=(const IoBlockPool&) = delete;

  size_t block_size() const { return blockSize_; }
  // A block of block_size() bytes (content not set); null when memory is exhausted.
  uint8_t* Take();
  // Gives a block taken from this pool back; null is ignored.
  void Give(uint8_t* block);
  // Blocks held for reuse now (tests and diagnostics).
  size_t kept();

 private:
  const size_t blockSize_;
  const size_t keep_;
  CriticalSection lock_;
  std::vector<uint8_t*> free_;
};

}  // namespace duv
