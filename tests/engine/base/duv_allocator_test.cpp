#include "engine/base/duv_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace duv {
namespace {

struct ClassCase {
  size_t request;
  size_t sizeClass;  // 0: the heap
};

TEST(NodeAllocatorTest, SizeClassesHoldAtTheirEdges) {
  const std::vector<ClassCase> cases = {
      {0, 8}, {1, 16}, {8, 16}, {9, 24}, {248, 256}, {249, 264}, {256, 264}, {257, 0}, {4096, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NodeAllocator::SizeClassOf(c.request), c.sizeClass) << c.request;
    void* p = NodeAlloc(c.request);
    ASSERT_NE(p, nullptr) << c.request;
    EXPECT_EQ(NodeAllocator::HeaderOf(p), c.request + 8) << c.request;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << c.request;
    std::memset(p, 0xA5, c.request);
    NodeFree(p);
  }
}

TEST(NodeAllocatorTest, FreedBlockReturnsToItsClass) {
  // 250 and 256 caller bytes share the 264-byte class; 1 byte does not.
  void* first = NodeAlloc(256);
  NodeFree(first);
  void* other = NodeAlloc(1);
  void* again = NodeAlloc(250);
  EXPECT_EQ(again, first);
  EXPECT_NE(other, first);
  NodeFree(other);
  NodeFree(again);
}

TEST(NodeAllocatorTest, RefillHandsOutDistinctBlocksAndGrowsTheHeap) {
  const size_t heapBefore = NodeAllocator::HeapSize();
  std::vector<unsigned char*> blocks;
  // Blocks that earlier work in the process freed come back first; once they are used up
  // a refill takes a new chunk from the heap.
  while (blocks.size() < 200 || NodeAllocator::HeapSize() == heapBefore) {
    ASSERT_LT(blocks.size(), 1000000u) << "the heap never grew";
    auto* p = static_cast<unsigned char*>(NodeAlloc(100));
    ASSERT_NE(p, nullptr);
    std::memset(p, static_cast<int>(blocks.size() & 0xFF), 100);
    blocks.push_back(p);
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    for (int j = 0; j < 100; ++j) ASSERT_EQ(blocks[i][j], static_cast<unsigned char>(i & 0xFF)) << i;
  }
  for (auto* p : blocks) NodeFree(p);
  NodeFree(nullptr);
}

}  // namespace
}  // namespace duv
