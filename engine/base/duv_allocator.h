#pragma once

#include <cstddef>

namespace duv {

// Node allocator for the small, frequent blocks of the I/O buffers: 33 free
// lists of 8..264-byte classes (caller bytes + an 8-byte size header), refilled
// 20 blocks at a time from chunks that grow with the memory obtained so far.
// Larger blocks go to the heap. Safe from any thread; one lock guards the lists.
// Blocks are aligned to 8 bytes.
class NodeAllocator {
 public:
  static constexpr size_t kHeader = 8;
  static constexpr size_t kAlign = 8;
  static constexpr size_t kMaxClass = 264;
  static constexpr size_t kClassCount = kMaxClass / kAlign;  // 33
  static constexpr int kRefillBlocks = 20;

  // Returns nullptr when memory is exhausted.
  static void* Allocate(size_t n);
  // Ignores nullptr.
  static void Deallocate(void* p);

  // The block size class of an n-byte request, or 0 when it goes to the heap.
  static size_t SizeClassOf(size_t n);
  // The size recorded in a live block's header (requested bytes + 8).
  static size_t HeaderOf(const void* p);
  // Bytes taken from the heap for chunks so far.
  static size_t HeapSize();
};

void* NodeAlloc(size_t n);
void NodeFree(void* p);

}  // namespace duv
