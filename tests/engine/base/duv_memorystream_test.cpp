#include "engine/base/duv_memorystream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

namespace duv {
namespace {

TEST(MemoryStreamTest, GrowsByDoublingOrToTheNextKilobyteAbove) {
  struct Case {
    std::vector<size_t> writes;
    size_t capacity;
    size_t size;
  };
  const std::vector<Case> cases = {
      {{1500}, 2048, 1500},
      {{1}, 1024, 1},
      {{1000, 24}, 1024, 1024},
      {{1000, 24, 1}, 2048, 1025},
      {{1024, 1024, 1}, 4096, 2049},
      {{100, 5000}, 5120, 5100},
      {{1024}, 2048, 1024},
  };
  for (const auto& c : cases) {
    MemoryStream stream;
    EXPECT_EQ(stream.Capacity(), 0u);
    std::uint8_t next = 0;
    for (size_t n : c.writes) {
      std::vector<std::uint8_t> data(n);
      for (auto& b : data) b = next++;
      stream.WriteBytes(data.data(), data.size());
    }
    EXPECT_EQ(stream.Capacity(), c.capacity) << c.writes.size();
    ASSERT_EQ(stream.Size(), c.size);
    // The bytes survive every reallocation.
    std::uint8_t expect = 0;
    for (size_t i = 0; i < stream.Size(); ++i, ++expect) ASSERT_EQ(stream.GetBuffer()[i], expect);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(stream.GetBuffer()) % 16, 0u);
  }
}

TEST(MemoryStreamTest, ReserveSizeGrowsToExactlyTheSizeAsked) {
  MemoryStream stream;
  stream.WriteUInt32(0x11223344);
  EXPECT_TRUE(stream.ReserveSize(5000));
  EXPECT_EQ(stream.Capacity(), 5000u);
  EXPECT_TRUE(stream.ReserveSize(10));
  EXPECT_EQ(stream.Capacity(), 5000u);
  EXPECT_EQ(GetU32(stream.GetBuffer(), 0), 0x11223344u);
}

TEST(MemoryStreamTest, HeaderReservedBySkipIsFilledInLater) {
  MemoryStream stream;
  stream.Skip(8);
  EXPECT_EQ(stream.Size(), 8u);
  stream.WriteString("body");
  const size_t end = stream.Tell();
  stream.SetPosition(0);
  stream.WriteUInt32(static_cast<std::uint32_t>(end));
  stream.WriteUInt32(0xCAFE);
  EXPECT_EQ(stream.Size(), end);

  stream.SetPosition(0);
  std::uint32_t length = 0, tag = 0;
  std::string body;
  stream.ReadUInt32(&length);
  stream.ReadUInt32(&tag);
  stream.ReadString(&body);
  EXPECT_EQ(length, end);
  EXPECT_EQ(tag, 0xCAFEu);
  EXPECT_EQ(body, "body");
}

// A length written over valid bytes changes only its own bytes and keeps the size;
// one that runs past the end extends the size by what it added.
TEST(MemoryStreamTest, LengthWrittenInPlaceKeepsTheBytesAfterIt) {
  struct Case {
    size_t at;
    std::uint32_t length;
    std::vector<std::uint8_t> encoded;
    size_t size;
  };
  const std::vector<Case> cases = {
      {0, 5, {0x05}, 10},
      {2, 300, {0x81, 0x2C}, 10},
      {5, 0x10000000, {0xF0, 0x10, 0x00, 0x00, 0x00}, 10},
      {8, 16384, {0xC0, 0x40, 0x00}, 11},
      {9, 0x10000000, {0xF0, 0x10, 0x00, 0x00, 0x00}, 14},
      {10, 7, {0x07}, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    MemoryStream stream;
    std::vector<std::uint8_t> expected(10);
    std::iota(expected.begin(), expected.end(), 100);
    stream.WriteBytes(expected.data(), expected.size());
    stream.SetPosition(c.at);
    EXPECT_EQ(stream.WriteLength(c.length), c.encoded.size());
    if (expected.size() < c.at + c.encoded.size()) expected.resize(c.at + c.encoded.size());
    std::copy(c.encoded.begin(), c.encoded.end(), expected.begin() + static_cast<long>(c.at));
    EXPECT_EQ(stream.Tell(), c.at + c.encoded.size());
    ASSERT_EQ(stream.Size(), c.size);
    EXPECT_EQ(std::vector<std::uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.Size()), expected);
  }
}

TEST(MemoryStreamTest, WriteAllPlacesEverything) {
  MemoryStream stream;
  std::vector<std::uint8_t> data(3000);
  std::iota(data.begin(), data.end(), 0);
  size_t written = 0;
  EXPECT_EQ(stream.WriteAll(data.data(), data.size(), &written, nullptr), SR_SUCCESS);
  EXPECT_EQ(written, data.size());
  EXPECT_EQ(std::vector<std::uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.Size()),
            data);
}

// Fields written straight into the buffer move only the position; the end of data
// must still cover them wherever it is asked for: the size, the bytes kept when the
// buffer grows, how far the position may be set and what can be read back.
TEST(MemoryStreamTest, FieldsWrittenPastTheEndAreAllKept) {
  MemoryStream stream;
  std::vector<std::uint32_t> lengths;
  for (std::uint32_t i = 0; i < 1500; ++i) lengths.push_back(i * 2654435761u >> (i % 32));
  // Past two growths (1024, 2048), each copying what was written so far.
  for (const std::uint32_t length : lengths) {
    stream.WriteLength(length);
    stream.WriteUInt16(static_cast<std::uint16_t>(length));
  }
  const size_t end = stream.Tell();
  ASSERT_GT(end, 2048u);
  EXPECT_EQ(stream.Size(), end);
  size_t size = 0, available = 1;
  EXPECT_TRUE(stream.GetSize(&size));
  EXPECT_TRUE(stream.GetAvailable(&available));
  EXPECT_EQ(size, end);
  EXPECT_EQ(available, 0u);

  EXPECT_EQ(stream.SetPosition(end), true);
  try {
    stream.SetPosition(end + 1);
    ADD_FAILURE() << "a position past the data was accepted";
  } catch (std::int64_t value) {
    EXPECT_EQ(value, kStreamPositionFailure);
  }

  // Back to the start: the size stays, and everything reads back.
  stream.SetPosition(0);
  EXPECT_EQ(stream.Size(), end);
  for (const std::uint32_t length : lengths) {
    ASSERT_EQ(stream.ReadLength(), length);
    EXPECT_EQ(stream.ReadUInt16Value(), static_cast<std::uint16_t>(length));
  }
  EXPECT_EQ(stream.Tell(), end);
  std::uint8_t extra = 0;
  try {
    stream.ReadUInt8(&extra);
    ADD_FAILURE() << "a byte past the data was read";
  } catch (std::int64_t value) {
    EXPECT_EQ(value, kStreamReadFailure);
  }
}

// Reading on where the last write stopped finds nothing: the data end there.
TEST(MemoryStreamTest, NothingIsReadPastWhatWasWritten) {
  MemoryStream stream;
  stream.WriteString("abc");
  stream.WriteLength(10);
  std::uint8_t byte = 0xAA;
  try {
    stream.ReadUInt8(&byte);
    ADD_FAILURE() << "read " << int{byte} << " past the data";
  } catch (std::int64_t value) {
    EXPECT_EQ(value, kStreamReadFailure);
  }
  EXPECT_EQ(stream.Tell(), 5u);
  EXPECT_EQ(stream.Size(), 5u);
}

}  // namespace
}  // namespace duv
