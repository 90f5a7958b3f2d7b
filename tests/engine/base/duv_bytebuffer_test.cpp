/*
 * Checks the byte order of integers written to a ByteBuffer, its refusal to read past what it
 * holds, and its use of space as bytes come and go. Reading and consuming shorten the unread part
 * from the front, while writing extends it at the back. The tests compare that unread part,
 * whatever its place in the array.
 */
#include "engine/base/duv_bytebuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace duv {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Unread(const ByteBuffer& b) { return Bytes(b.Data(), b.Data() + b.Length()); }

TEST(ByteBufferTest, WritesInTheChosenByteOrder) {
  struct Case {
    ByteBuffer::ByteOrder order;
    Bytes expected;
  };
  // The host row expects the low byte first, so it holds on little-endian machines.
  const std::vector<Case> cases = {
      {ByteBuffer::ORDER_NETWORK, {0x01, 0x02, 0x03, 0x04, 0xA1, 0xB2, 0x7F}},
      {ByteBuffer::ORDER_HOST, {0x04, 0x03, 0x02, 0x01, 0xB2, 0xA1, 0x7F}},
  };
  for (const auto& c : cases) {
    ByteBuffer buffer(c.order);
    EXPECT_EQ(buffer.Capacity(), 4096u);
    buffer.WriteUInt32(0x01020304);
    buffer.WriteUInt16(0xA1B2);
    buffer.WriteUInt8(0x7F);
    EXPECT_EQ(Unread(buffer), c.expected);
  }
}

TEST(ByteBufferTest, ReadsAndConsumesOnlyWhatIsHeld) {
  const Bytes data = {5, 6, 7};
  ByteBuffer buffer(data.data(), data.size());
  EXPECT_EQ(buffer.Capacity(), 3u);
  std::uint8_t value = 0;
  EXPECT_FALSE(buffer.ReadUInt8(nullptr));
  EXPECT_TRUE(buffer.ReadUInt8(&value));
  EXPECT_EQ(value, 5);
  // Only two bytes are left; the refused call must take none of them, or the next Consume(2) would
  // fail.
  EXPECT_FALSE(buffer.Consume(3));
  EXPECT_TRUE(buffer.Consume(2));
  EXPECT_FALSE(buffer.ReadUInt8(&value));
  EXPECT_EQ(buffer.Length(), 0u);

  // A null source gives an empty buffer even though a length of 8 is passed.
  ByteBuffer empty(nullptr, 8);
  EXPECT_EQ(empty.Length(), 0u);
  EXPECT_FALSE(empty.ReadUInt8(&value));
}

TEST(ByteBufferTest, GrowingKeepsUnreadBytesAndCountsTheChange) {
  const Bytes data = {1, 2, 3, 4};
  ByteBuffer buffer(data.data(), data.size());
  ASSERT_TRUE(buffer.Consume(1));
  buffer.WriteUInt16(0x0506);  // 3 unread + 2 > 4: a new array of max(5, 6)
  EXPECT_EQ(buffer.Capacity(), 6u);
  EXPECT_EQ(buffer.ChangeCount(), 1u);
  EXPECT_EQ(Unread(buffer), (Bytes{2, 3, 4, 5, 6}));

  ASSERT_TRUE(buffer.Consume(4));
  buffer.WriteUInt16(0x0708);  // fits after moving the one unread byte to the start
  EXPECT_EQ(buffer.Capacity(), 6u);
  EXPECT_EQ(buffer.ChangeCount(), 2u);
  EXPECT_EQ(Unread(buffer), (Bytes{6, 7, 8}));

  // The reserved bytes count as written at once, so the caller has to fill all three.
  std::uint8_t* room = buffer.ReserveWriteBuffer(3);
  room[0] = 9;
  room[1] = 10;
  room[2] = 11;
  EXPECT_EQ(Unread(buffer), (Bytes{6, 7, 8, 9, 10, 11}));
}

}  // namespace
}  // namespace duv
