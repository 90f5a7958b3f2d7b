#include "engine/io/io_pdu_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace duv {
namespace {

using Bytes = std::vector<uint8_t>;

// A unit of `body` bytes whose bytes tell its place in the stream.
Bytes UnitOf(size_t body, uint8_t tag) {
  Bytes u(IO_PDU_HEAD_SZIE + body);
  u[0] = tag;
  u[2] = static_cast<uint8_t>(body & 0xFF);
  u[3] = static_cast<uint8_t>(body >> 8);
  for (size_t i = IO_PDU_HEAD_SZIE; i < u.size(); ++i) u[i] = static_cast<uint8_t>(tag + i * 7);
  return u;
}

struct Seen {
  Bytes bytes;
  bool inPlace = false;  // handed inside the read's bytes
  bool pooled = false;   // gathered into a block of the pool
};

// Feeds `stream` in reads of the sizes `cut` gives (cycling) and collects every unit.
std::vector<Seen> ReadAll(IoPduReader& reader, const std::shared_ptr<IoBlockPool>& pool,
                          const Bytes& stream, const std::vector<size_t>& cut) {
  std::vector<Seen> seen;
  size_t at = 0;
  for (size_t i = 0; at < stream.size(); ++i) {
    const size_t n = std::min(cut[i % cut.size()], stream.size() - at);
    // Each read lands in a buffer of its own that goes when the read is done.
    Bytes read(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + n));
    reader.Feed(read.data(), read.size());
    IoPduReader::Unit u;
    while (reader.Next(&u)) {
      Seen s;
      s.bytes.assign(u.data, u.data + u.length);
      s.inPlace = u.data >= read.data() && u.data + u.length <= read.data() + read.size();
      EXPECT_EQ(s.inPlace, !u.buffer) << "a gathered unit comes with its buffer";
      if (u.buffer) {
        EXPECT_EQ(u.buffer->GetData(), u.data);
        EXPECT_EQ(static_cast<size_t>(u.buffer->GetSize()), u.length);
        const size_t keptBefore = pool->kept();
        u.buffer.reset();
        s.pooled = pool->kept() == keptBefore + 1;
      }
      seen.push_back(std::move(s));
    }
    at += n;
  }
  EXPECT_FALSE(reader.failed());
  EXPECT_EQ(reader.pending(), 0u);
  return seen;
}

// Units of every kind of size, read in reads that cut them anywhere: each comes out
// whole and in order; in place whenever one read held it whole, else in its own buffer,
// a pooled block for the large ones.
TEST(IoPduReader, UnitsComeOutWholeAndInOrderHoweverTheReadsCutThem) {
  const std::vector<size_t> bodies = {0, 1, 300, 5000, 20000, 32 * 1024, 7, 65535, 2};
  Bytes stream;
  std::vector<Bytes> units;
  for (size_t i = 0; i < bodies.size(); ++i) {
    units.push_back(UnitOf(bodies[i], static_cast<uint8_t>(i + 1)));
    stream.insert(stream.end(), units.back().begin(), units.back().end());
  }
  const struct {
    const char* name;
    std::vector<size_t> cut;
  } cases[] = {
      {"all at once", {stream.size()}},
      {"byte by byte", {1}},
      {"heads cut after 1, 3 and 7 bytes", {1, 3, 7, 4096}},
      {"the socket's 4 KiB reads", {4096}},
      {"odd reads", {4095, 13, 9000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pool = std::make_shared<IoBlockPool>(34 * 1024, 4);
    IoPduReader reader(pool);
    const std::vector<Seen> seen = ReadAll(reader, pool, stream, c.cut);
    ASSERT_EQ(seen.size(), units.size());
    for (size_t i = 0; i < units.size(); ++i) {
      SCOPED_TRACE("unit " + std::to_string(i));
      EXPECT_EQ(seen[i].bytes, units[i]);
      // Half a block up to a block goes to the pool; a unit larger than a block cannot.
      const bool large = units[i].size() * 2 >= pool->block_size() &&
                         units[i].size() <= pool->block_size();
      if (!seen[i].inPlace) {
        EXPECT_EQ(seen[i].pooled, large);
      }
    }
  }
  // Whole in one read: every unit in place, nothing gathered.
  auto pool = std::make_shared<IoBlockPool>(34 * 1024, 4);
  IoPduReader reader(pool);
  for (const Seen& s : ReadAll(reader, pool, stream, {stream.size()})) EXPECT_TRUE(s.inPlace);
}

// A read that ends inside a unit leaves the reader waiting with those bytes, and the
// next read completes the unit without handing anything before it.
TEST(IoPduReader, AUnitCutByAReadWaitsForTheRest) {
  auto pool = std::make_shared<IoBlockPool>(1024, 1);
  IoPduReader reader(pool);
  Bytes unit = UnitOf(100, 9);
  IoPduReader::Unit u;
  reader.Feed(unit.data(), 5);
  EXPECT_FALSE(reader.Next(&u));
  EXPECT_EQ(reader.pending(), 5u);
  reader.Feed(unit.data() + 5, 50);
  EXPECT_FALSE(reader.Next(&u));
  EXPECT_EQ(reader.pending(), 55u);
  reader.Feed(unit.data() + 55, unit.size() - 55);
  ASSERT_TRUE(reader.Next(&u));
  EXPECT_EQ(Bytes(u.data, u.data + u.length), unit);
  EXPECT_FALSE(reader.Next(&u));
  EXPECT_EQ(reader.pending(), 0u);
}

}  // namespace
}  // namespace duv
