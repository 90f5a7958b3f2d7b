#include "engine/base/duv_allocator.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/base/duv_criticalsection.h"

namespace duv {

namespace {

struct FreeNode {
  FreeNode* next;
};

struct State {
  FreeNode* free_list[NodeAllocator::kClassCount] = {};
  char* start_free = nullptr;
  char* end_free = nullptr;
  size_t heap_size = 0;
  CriticalSection lock;
};

// Never destroyed: static destructors and late threads may still free blocks
// after main returns, and a destroyed lock there would be a crash.
State& S() {
  alignas(State) static unsigned char storage[sizeof(State)];
  static State* state = new (storage) State();
  return *state;
}

size_t RoundUp(size_t bytes) { return (bytes + NodeAllocator::kAlign - 1) & ~(NodeAllocator::kAlign - 1); }

size_t ListIndex(size_t blockSize) { return blockSize / NodeAllocator::kAlign - 1; }

// Cuts up to *count blocks of `size` bytes off the chunk; grows the chunk when
// it holds none. Called under the lock.
char* ChunkAlloc(State& s, size_t size, int* count) {
  for (;;) {
    const size_t total = size * static_cast<size_t>(*count);
    const size_t left = static_cast<size_t>(s.end_free - s.start_free);
    if (left >= total) {
      char* result = s.start_free;
      s.start_free += total;
      return result;
    }
    if (left >= size) {
      *count = static_cast<int>(left / size);
      char* result = s.start_free;
      s.start_free += size * static_cast<size_t>(*count);
      return result;
    }
    // Keep the rest of the old chunk on the list of its size.
    if (left > 0) {
      auto* node = reinterpret_cast<FreeNode*>(s.start_free);
      node->next = s.free_list[ListIndex(left)];
      s.free_list[ListIndex(left)] = node;
      s.start_free = s.end_free = nullptr;
    }
    const size_t get = 2 * total + RoundUp(s.heap_size >> 4);
    s.start_free = static_cast<char*>(std::malloc(get));
    if (s.start_free) {
      s.heap_size += get;
      s.end_free = s.start_free + get;
      continue;
    }
    // The heap refused: use one free block of this or a larger class as the chunk.
    s.end_free = nullptr;
    bool found = false;
    for (size_t i = size; i <= NodeAllocator::kMaxClass; i += NodeAllocator::kAlign) {
      FreeNode*& head = s.free_list[ListIndex(i)];
      if (head) {
        s.start_free = reinterpret_cast<char*>(head);
        head = head->next;
        s.end_free = s.start_free + i;
        found = true;
        break;
      }
    }
    if (!found) return nullptr;
  }
}

}  // namespace

size_t NodeAllocator::SizeClassOf(size_t n) {
  if (n > kMaxClass - kHeader) return 0;
  return RoundUp(n + kHeader);
}

size_t NodeAllocator::HeaderOf(const void* p) {
  uint64_t header;
  std::memcpy(&header, static_cast<const char*>(p) - kHeader, sizeof(header));
  return static_cast<size_t>(header);
}

size_t NodeAllocator::HeapSize() {
  State& s = S();
  CritScope lock(&s.lock);
  return s.heap_size;
}

void* NodeAllocator::Allocate(size_t n) {
  if (n > SIZE_MAX - kHeader) return nullptr;
  const uint64_t header = n + kHeader;
  char* block = nullptr;
  const size_t cls = SizeClassOf(n);
  if (cls != 0) {
    State& s = S();
    CritScope lock(&s.lock);
    FreeNode*& head = s.free_list[ListIndex(cls)];
    if (head) {
      block = reinterpret_cast<char*>(head);
      head = head->next;
    } else {
      int count = kRefillBlocks;
      block = ChunkAlloc(s, cls, &count);
      if (!block) return nullptr;
      // Hand out the first, link the others into the list.
      for (int i = count - 1; i >= 1; --i) {
        auto* node = reinterpret_cast<FreeNode*>(block + static_cast<size_t>(i) * cls);
        node->next = head;
        head = node;
      }
    }
  } else {
    block = static_cast<char*>(std::malloc(header));
    if (!block) return nullptr;
  }
  std::memcpy(block, &header, sizeof(header));
  return block + kHeader;
}

void NodeAllocator::Deallocate(void* p) {
  if (!p) return;
  char* block = static_cast<char*>(p) - kHeader;
  const size_t size = HeaderOf(p);
  if (size > kMaxClass) {
    std::free(block);
    return;
  }
  State& s = S();
  CritScope lock(&s.lock);
  FreeNode*& head = s.free_list[ListIndex(RoundUp(size))];
  auto* node = reinterpret_cast<FreeNode*>(block);
  node->next = head;
  head = node;
}

void* NodeAlloc(size_t n) { return NodeAllocator::Allocate(n); }

void NodeFree(void* p) { NodeAllocator::Deallocate(p); }

}  // namespace duv
