/*
 * Checks who owns a message buffer's bytes and when they are given up. A created buffer owns its
 * block, a pooled one hands its block back, and one made from a caller's data merely points at it.
 * Share follows from that: it adds a reference to an owning buffer but copies a borrowed one.
 * OutBufferRef takes over the reference the creating call returns and drops it at the end of its
 * scope, which the inner blocks use to time a release.
 */
#include "engine/io/io_out_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/io/io_block_pool.h"

namespace duv {
namespace {

TEST(OutBufferTest, CreateOwnsBlockWithCreationValues) {
  OutBufferRef b(OutBuffer::Create(16));
  EXPECT_FALSE(b->IsBorrowed());
  EXPECT_EQ(b->GetSize(), 16);
  EXPECT_EQ(b->RefCount(), 1);
  EXPECT_EQ(b->GetCommand(), 65535);
  EXPECT_EQ(b->GetFirstHeadByte(), 255);
  EXPECT_EQ(b->GetSecondHeadByte(), 255);
  EXPECT_EQ(b->GetChannel(), 4);
  EXPECT_EQ(b->GetDelay(), 0);
  EXPECT_EQ(b->GetSessionId(), -1);
  EXPECT_EQ(b->Context()->owner, b.get());
}

TEST(OutBufferTest, ShareOfOwnedBufferIsSameBufferWithOneMoreReference) {
  OutBufferRef b(OutBuffer::Create(4));
  OutBufferRef shared(OutBuffer::Share(b.get()));
  EXPECT_EQ(shared.get(), b.get());
  EXPECT_EQ(b->RefCount(), 2);
}

// A pooled buffer's block goes back to its pool when the last reference goes, and the
// next buffer gets that block; the pool keeps no more blocks than it was told.
TEST(OutBufferTest, PooledBlocksGoBackToThePoolAndAreTakenAgain) {
  auto pool = std::make_shared<IoBlockPool>(64, 1);
  unsigned char* first = nullptr;
  {
    OutBufferRef b(OutBuffer::CreatePooled(pool, 16, 32));
    first = b->GetData();
    OutBufferRef shared(OutBuffer::Share(b.get()));
    EXPECT_EQ(shared.get(), b.get());  // owned: shared, not copied
    // kept() counts the blocks lying idle in the pool, not those in use.
    EXPECT_EQ(pool->kept(), 0u);
  }
  EXPECT_EQ(pool->kept(), 1u);
  OutBufferRef again(OutBuffer::CreatePooled(pool, 16, 32));
  EXPECT_EQ(again->GetData(), first);
  EXPECT_EQ(pool->kept(), 0u);
  {
    // The buffer above still holds the first block, so these two need others; 0 + 64 bytes just
    // fills a block. Both come back at the end of the scope, and the limit of 1 keeps one.
    OutBufferRef one(OutBuffer::CreatePooled(pool, 0, 64));
    OutBufferRef two(OutBuffer::CreatePooled(pool, 0, 64));
  }
  EXPECT_EQ(pool->kept(), 1u);
}

// The room in front of a pooled buffer's data takes a header in place; a buffer that does
// not fit the pool's block with its room is an ordinary one, without room.
TEST(OutBufferTest, HeadRoomTakesAHeaderInFrontOfTheData) {
  auto pool = std::make_shared<IoBlockPool>(64, 4);
  OutBufferRef b(OutBuffer::CreatePooled(pool, 16, 8));
  EXPECT_EQ(b->HeadRoom(), 16);
  EXPECT_EQ(b->GetSize(), 8);
  std::memcpy(b->GetData(), "payload!", 8);
  EXPECT_FALSE(b->TakeHeadRoom(17));
  EXPECT_FALSE(b->TakeHeadRoom(-1));
  EXPECT_EQ(b->GetSize(), 8);
  // Taking 4 bytes moves the start of the data back: room goes from 16 to 12 and size from 8 to
  // 12, so GetData must be called again afterwards.
  ASSERT_TRUE(b->TakeHeadRoom(4));
  std::memcpy(b->GetData(), "head", 4);
  EXPECT_EQ(b->HeadRoom(), 12);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b->GetData()), static_cast<size_t>(b->GetSize())),
            "headpayload!");

  // 16 + 49 is 65, one byte more than the pool's block.
  OutBufferRef tooBig(OutBuffer::CreatePooled(pool, 16, 49));
  EXPECT_EQ(tooBig->GetSize(), 49);
  EXPECT_EQ(tooBig->HeadRoom(), 0);
  EXPECT_FALSE(tooBig->TakeHeadRoom(1));
  OutBufferRef plain(OutBuffer::Create(8));
  EXPECT_EQ(plain->HeadRoom(), 0);
}

TEST(OutBufferTest, ShareOfBorrowedBufferCopiesBytesAndValues) {
  char caller[] = "hello";
  OutBufferRef b(OutBuffer::CreateFromData(caller, 5));
  EXPECT_TRUE(b->IsBorrowed());
  EXPECT_EQ(b->GetData(), reinterpret_cast<unsigned char*>(caller));
  // Values unlike the creation defaults, so that a copy which left one out would show.
  b->SetCommand(7);
  b->SetHeadBytes(1, 2);
  b->SetChannel(3);
  b->SetDelay(50);
  b->SetSessionId(99);

  OutBufferRef copy(OutBuffer::Share(b.get()));
  ASSERT_NE(copy.get(), b.get());
  // Overwriting the caller's bytes after the share proves that the copy has its own.
  std::memcpy(caller, "XXXXX", 5);
  EXPECT_FALSE(copy->IsBorrowed());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(copy->GetData()), 5), "hello");
  EXPECT_EQ(copy->GetCommand(), 7);
  EXPECT_EQ(copy->GetFirstHeadByte(), 1);
  EXPECT_EQ(copy->GetSecondHeadByte(), 2);
  EXPECT_EQ(copy->GetChannel(), 3);
  EXPECT_EQ(copy->GetDelay(), 50);
  EXPECT_EQ(copy->GetSessionId(), 99);
  EXPECT_EQ(copy->RefCount(), 1);
  EXPECT_EQ(b->RefCount(), 1);
}

TEST(OutBufferTest, SetSizeOnlyShrinks) {
  struct Case {
    int set;
    int expected;
  };
  // A size above the current one is ignored: 11 and 100 both leave 10.
  for (const Case& c : {Case{4, 4}, Case{10, 10}, Case{11, 10}, Case{100, 10}}) {
    OutBufferRef b(OutBuffer::Create(10));
    b->SetSize(c.set);
    EXPECT_EQ(b->GetSize(), c.expected) << "set " << c.set;
  }
}

TEST(OutBufferTest, HeadBytesWordPutsFirstByteLow) {
  // Held as a raw pointer, so the reference must be released by hand at the end.
  auto* b = static_cast<OutBufferImpl*>(OutBuffer::Create(1));
  b->SetHeadBytesWord(0x0201);
  EXPECT_EQ(b->GetFirstHeadByte(), 1);
  EXPECT_EQ(b->GetSecondHeadByte(), 2);
  b->Release();
}

TEST(OutBufferTest, BorrowedBytesSurviveTheBuffer) {
  std::string caller = "abc";
  OutBuffer::CreateFromData(caller.data(), 3)->Release();
  EXPECT_EQ(caller, "abc");  // ASan would flag a free of the caller's bytes
}

}  // namespace
}  // namespace duv
