/*
 * Checks that messages are framed into units and read back unchanged. IoFramePdu fills the 8-byte
 * head in front of the body, compresses where the channel asks and it pays, cuts what a 16-bit
 * length cannot hold, and passes each unit to a callback. IoReadPdu takes units one by one and
 * keeps the slices of unfinished messages per session in an IoPduFragmentStore. Frame and Read
 * wrap the two directions and copy the results out, so most tests send a message through both.
 * Others give the reader handmade or altered units and check that no slices stay behind.
 */
#include "engine/io/io_pdu.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/base/duv_bytestream.h"
#include "engine/base/duv_compress.h"

namespace duv {
namespace {

struct Unit {
  OutBuffer* sent;  // identity only
  std::vector<unsigned char> bytes;
};

// A message buffer: 8 bytes of head room, then the body.
OutBufferRef MessageBuffer(const std::vector<unsigned char>& body, int channel,
                     uint16_t command = 65535, uint8_t first = 255, uint8_t second = 255) {
  OutBufferRef b(OutBuffer::Create(static_cast<int>(body.size()) + IO_PDU_HEAD_SZIE));
  // The filler makes a head byte that framing failed to write stand out, where a zero might pass
  // for a correct value.
  std::memset(b->GetData(), 0xAA, IO_PDU_HEAD_SZIE);
  if (!body.empty()) std::memcpy(b->GetData() + IO_PDU_HEAD_SZIE, body.data(), body.size());
  b->SetChannel(channel);
  b->SetCommand(command);
  b->SetHeadBytes(first, second);
  return b;
}

// Copies each unit inside the callback, since a unit's buffer need not outlive it. The callback
// accepts every unit, so a false result comes from the framing itself.
std::vector<Unit> Frame(OutBuffer* message, bool* result = nullptr) {
  std::vector<Unit> units;
  const bool ok = IoFramePdu(message, [&](OutBuffer* u) {
    units.push_back({u, std::vector<unsigned char>(u->GetData(), u->GetData() + u->GetSize())});
    return true;
  });
  if (result) *result = ok;
  return units;
}

// Repeats a 13-character phrase, which zlib shrinks well; use it where a compressed unit is
// wanted.
std::vector<unsigned char> Text(size_t n) {
  std::vector<unsigned char> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>("framed units "[i % 13]);
  return v;
}

// Random bytes that zlib cannot shorten, so a long body has to be cut. The fixed seed gives the
// same bytes on each run.
std::vector<unsigned char> Noise(size_t n, unsigned seed = 7) {
  std::mt19937 rng(seed);
  std::vector<unsigned char> v(n);
  for (auto& c : v) c = static_cast<unsigned char>(rng());
  return v;
}

IoPduHead HeadAt(const Unit& u) { return IoPduHead::Read(u.bytes.data()); }

// Feeds units to a reader as the core does; returns the messages emitted.
struct Reading {
  std::vector<std::vector<unsigned char>> messages;
  std::vector<IoPduMessage> heads;
  int stored = 0;
  int rejected = 0;
  int lastError = 0;
};

// Takes the units by value because the reader gets a writable pointer to their bytes; the caller's
// units stay as they were. The store belongs to the caller, so slices can wait there from one call
// to the next.
Reading Read(IoPduFragmentStore* store, std::vector<Unit> units, uint32_t id = 1) {
  Reading r;
  for (auto& u : units) {
    IoPduMessage m;
    int error = 0;
    switch (IoReadPdu(store, id, u.bytes.data(), static_cast<int>(u.bytes.size()), &m,
                      &error)) {
      case IoPduResult::kMessage:
        // The body is copied out while both the unit and the message it came from still exist.
        r.messages.emplace_back(m.body, m.body + m.length);
        r.heads.push_back(std::move(m));
        break;
      case IoPduResult::kStored:
        ++r.stored;
        break;
      case IoPduResult::kRejected:
        ++r.rejected;
        r.lastError = error;
        break;
    }
  }
  return r;
}

TEST(PduHeadTest, HeadOnlyMessageCarriesTheChannelBitAndNothingElse) {
  OutBufferRef b = MessageBuffer({}, 5, 0x1234, 7, 9);
  bool ok = false;
  auto units = Frame(b.get(), &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].sent, b.get());
  // Low byte first: command 0x1234 gives 34 12, then the length 0, the flags 0x0004 and the two
  // head bytes. Channel 5 asks for compression, but an empty body leaves that flag clear.
  const std::vector<unsigned char> want = {0x34, 0x12, 0, 0, 0x04, 0, 7, 9};
  EXPECT_EQ(units[0].bytes, want);

  IoPduFragmentStore store;
  Reading r = Read(&store, units);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_TRUE(r.messages[0].empty());
  EXPECT_EQ(r.heads[0].command, 0x1234);
  EXPECT_EQ(r.heads[0].first, 7);
  EXPECT_EQ(r.heads[0].second, 9);
}

TEST(PduHeadTest, BufferShorterThanTheHeadSendsNothing) {
  // One byte short of the head, so there is no room to write it.
  OutBufferRef b(OutBuffer::Create(7));
  bool ok = true;
  EXPECT_TRUE(Frame(b.get(), &ok).empty());
  EXPECT_FALSE(ok);
}

TEST(PduHeadTest, CompressedUnitHasUlOrilenAndTheZlibBytes) {
  const auto body = Text(100);
  std::vector<uint8_t> zipped;
  ASSERT_GT(Compress(body.data(), body.size(), &zipped), 0);
  OutBufferRef b = MessageBuffer(body, 5);
  auto units = Frame(b.get());
  ASSERT_EQ(units.size(), 1u);
  EXPECT_NE(units[0].sent, b.get());
  const auto& u = units[0].bytes;
  // 8 bytes of head and 4 of ulOrilen come before the zlib bytes. cmdlen counts what follows the
  // head, hence the + 4 below.
  ASSERT_EQ(u.size(), zipped.size() + 12);
  const std::vector<unsigned char> head(u.begin(), u.begin() + 8);
  const auto cmdlen = static_cast<uint16_t>(zipped.size() + 4);
  const std::vector<unsigned char> want = {0xFF, 0xFF, static_cast<unsigned char>(cmdlen & 0xFF),
                                           static_cast<unsigned char>(cmdlen >> 8), 0x1D, 0,
                                           0xFF, 0xFF};
  EXPECT_EQ(head, want);
  EXPECT_EQ(GetU32(u.data(), 8), 100u);
  EXPECT_TRUE(std::equal(zipped.begin(), zipped.end(), u.begin() + 12));
}

TEST(PduHeadTest, UncompressedUnitIsFramedInPlace) {
  struct Case {
    const char* name;
    std::vector<unsigned char> body;
    int channel;
    uint16_t flags;
  };
  // 0x1C is 0x08 (first) + 0x10 (last) + 0x04, the channel's bit 2; channel 0 lacks that bit,
  // which leaves 0x18. Noise goes out plain even though channel 5 asks for compression.
  const std::vector<Case> cases = {
      {"no compression asked", Text(100), 4, 0x1C},
      {"zlib form not shorter", Noise(100), 5, 0x1C},
      {"channel without bit 2", Text(100), 0, 0x18},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OutBufferRef b = MessageBuffer(c.body, c.channel, 0x0102);
    auto units = Frame(b.get());
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].sent, b.get());
    ASSERT_EQ(units[0].bytes.size(), 108u);
    const std::vector<unsigned char> head(units[0].bytes.begin(), units[0].bytes.begin() + 8);
    const std::vector<unsigned char> want = {0x02, 0x01, 100, 0, static_cast<unsigned char>(c.flags),
                                             0, 0xFF, 0xFF};
    EXPECT_EQ(head, want);
    EXPECT_TRUE(std::equal(c.body.begin(), c.body.end(), units[0].bytes.begin() + 8));
  }
}

TEST(PduHeadTest, LongBodyIsCutIntoFullSlicesAndARest) {
  const auto body = Noise(200000);
  OutBufferRef b = MessageBuffer(body, 4);
  auto units = Frame(b.get());
  ASSERT_EQ(units.size(), 4u);
  // 3 * 65535 is 196605, which leaves 3395 of the 200000 bytes for the last unit.
  const int slices[] = {65535, 65535, 65535, 3395};
  // Each slice has 0x02 (fragmented) and 0x04 from the channel. The first adds 0x08 and the last
  // 0x10, and the middle ones have neither.
  const uint16_t flags[] = {0x0E, 0x06, 0x06, 0x16};
  size_t offset = 0;
  for (size_t k = 0; k < units.size(); ++k) {
    SCOPED_TRACE(k);
    const IoPduHead h = HeadAt(units[k]);
    EXPECT_EQ(h.cmdlen, slices[k]);
    EXPECT_EQ(h.flags, flags[k]);
    ASSERT_EQ(units[k].bytes.size(), static_cast<size_t>(slices[k]) + 8);
    EXPECT_TRUE(std::equal(units[k].bytes.begin() + 8, units[k].bytes.end(),
                           body.begin() + static_cast<long>(offset)));
    offset += static_cast<size_t>(slices[k]);
  }

  IoPduFragmentStore store;
  Reading r = Read(&store, units);
  EXPECT_EQ(r.stored, 3);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_TRUE(r.messages[0] == body);
  EXPECT_EQ(store.SessionCount(), 0u);
}

// Bodies whose zlib form is 65532 to 65535 bytes: with ulOrilen beside it the
// unit's cmdlen would pass 16 bits, so the message goes in two units.
TEST(PduHeadTest, CompressedPayloadNearThe16BitLimitRoundTrips) {
  std::vector<std::vector<unsigned char>> bodies(4);
  int found = 0;
  const auto noise = Noise(66000, 11);
  // The exact zlib length depends on the library, so the bodies are searched for. Each step adds
  // one byte of noise, which moves the compressed length up slowly through the range, while the
  // run of 'z' keeps the zlib form shorter than the body so that it is used.
  for (int r = 65300; r < 65600 && found < 4; ++r) {
    std::vector<unsigned char> body(noise.begin(), noise.begin() + r);
    body.resize(body.size() + 4000, 'z');
    std::vector<uint8_t> zipped;
    const int c = Compress(body.data(), body.size(), &zipped);
    // Slot k takes the first body that compresses to 65532 + k bytes; the empty check keeps found
    // a count of different lengths.
    if (c >= 65532 && c <= 65535 && bodies[c - 65532].empty()) {
      bodies[c - 65532] = body;
      ++found;
    }
  }
  ASSERT_EQ(found, 4);
  for (const auto& body : bodies) {
    if (body.empty()) continue;
    OutBufferRef b = MessageBuffer(body, 5);
    auto units = Frame(b.get());
    ASSERT_EQ(units.size(), 2u);
    for (const auto& u : units) {
      // A wrapped length would fail here: 65532 + 4 is 65536, which 16 bits store as 0.
      EXPECT_EQ(HeadAt(u).cmdlen + 8u, u.bytes.size());
      EXPECT_TRUE(HeadAt(u).flags & kIoPduCompressed);
      EXPECT_TRUE(HeadAt(u).flags & kIoPduFragmented);
    }
    EXPECT_EQ(GetU32(units[1].bytes.data(), 8), body.size());
    IoPduFragmentStore store;
    Reading r = Read(&store, units);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_TRUE(r.messages[0] == body);
  }
}

TEST(PduReadTest, EveryShapeOfMessageRoundTrips) {
  struct Case {
    size_t size;
    bool compressible;
    int channel;
    size_t units;
  };
  // The unit counts follow from 65535 bytes per slice: 65536 bytes of noise need 2, and 300000
  // need 5 (four full slices and 37860 bytes). Text of 2000000 bytes still fits one unit once
  // compressed.
  const std::vector<Case> cases = {
      {1, true, 5, 1},         {100, true, 5, 1},       {65535, false, 4, 1},
      {65536, false, 4, 2},    {65536, true, 5, 1},     {200000, true, 5, 1},
      {200000, false, 5, 4},   {2000000, true, 5, 1},   {300000, false, 0, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " bytes, channel " << c.channel);
    const auto body = c.compressible ? Text(c.size) : Noise(c.size);
    OutBufferRef b = MessageBuffer(body, c.channel, 42, 1, 2);
    auto units = Frame(b.get());
    EXPECT_EQ(units.size(), c.units);
    IoPduFragmentStore store;
    Reading r = Read(&store, units);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_TRUE(r.messages[0] == body);
    EXPECT_EQ(r.heads[0].command, 42);
    EXPECT_EQ(r.heads[0].first, 1);
    EXPECT_EQ(r.heads[0].second, 2);
    EXPECT_EQ(r.rejected, 0);
  }
}

TEST(PduReadTest, WholeUnitBetweenFragmentsIsEmittedAndTheFragmentsWait) {
  const auto longBody = Noise(70000);
  auto parts = Frame(MessageBuffer(longBody, 4).get());
  ASSERT_EQ(parts.size(), 2u);
  auto small = Frame(MessageBuffer(Text(10), 4).get());
  IoPduFragmentStore store;
  // The small message arrives between the two slices and must come out first, without disturbing
  // the slice that waits.
  Reading r = Read(&store, {parts[0], small[0], parts[1]});
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_EQ(r.messages[0], Text(10));
  EXPECT_TRUE(r.messages[1] == longBody);
}

TEST(PduReadTest, FragmentsOfTwoSessionsAreKeptApart) {
  const auto a = Noise(70000, 1);
  const auto b = Noise(70000, 2);
  auto ua = Frame(MessageBuffer(a, 4).get());
  auto ub = Frame(MessageBuffer(b, 4).get());
  IoPduFragmentStore store;
  EXPECT_EQ(Read(&store, {ua[0]}, 1).stored, 1);
  EXPECT_EQ(Read(&store, {ub[0]}, 2).stored, 1);
  EXPECT_EQ(store.SessionCount(), 2u);
  // Dropping session 2 must leave the slice of session 1 in place, which the next read completes.
  store.Drop(2);  // the session closed
  Reading r = Read(&store, {ua[1]}, 1);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_TRUE(r.messages[0] == a);
  EXPECT_EQ(store.SessionCount(), 0u);
}

// What a peer controls: every rule broken drops the message and its slices.
TEST(PduReadTest, UnitsThatBreakTheRulesAreRejected) {
  // cmdlen is written as given, whatever the size of rest, so that a head can disagree with its
  // unit.
  auto unit = [](uint16_t cmdlen, uint16_t flags, std::vector<unsigned char> rest) {
    Unit u{nullptr, std::vector<unsigned char>(8)};
    IoPduHead h;
    h.cmdlen = cmdlen;
    h.flags = flags;
    h.Write(u.bytes.data());
    u.bytes.insert(u.bytes.end(), rest.begin(), rest.end());
    return u;
  };
  auto withOrilen = [](uint32_t orilen, std::vector<unsigned char> bytes) {
    std::vector<unsigned char> v(4);
    SetU32(v.data(), 0, orilen);
    v.insert(v.end(), bytes.begin(), bytes.end());
    return v;
  };
  std::vector<uint8_t> zipped;
  ASSERT_GT(Compress(Text(100).data(), 100, &zipped), 0);
  const std::vector<unsigned char> z(zipped.begin(), zipped.end());
  // The honest length for these zlib bytes with ulOrilen in front, so the cases using it break no
  // rule but the one on ulOrilen.
  const auto zsize = static_cast<uint16_t>(z.size() + 4);
  // 0x0A is first plus fragmented. Put ahead of a bad unit, it shows that the rejection also
  // clears slices already stored.
  auto pending = unit(5, 0x0A, {1, 2, 3, 4, 5});  // a first fragment

  struct Case {
    const char* name;
    std::vector<Unit> units;
    int error;
  };
  // Limits small enough to pass by hand: 5 stored bytes and 4 more make 9 against 8, the fourth
  // slice exceeds 3, and a ulOrilen of 5000 exceeds 1000.
  IoPduLimits small;
  small.maxStoredBytes = 8;
  small.maxStoredUnits = 3;
  small.maxMessageBytes = 1000;
  const std::vector<Case> cases = {
      {"cmdlen longer than the unit", {pending, unit(10, 0x18, {1, 2, 3})}, EBADMSG},
      {"cmdlen shorter than the unit", {pending, unit(1, 0x18, {1, 2, 3})}, EBADMSG},
      {"compressed without room for ulOrilen", {pending, unit(3, 0x19, {1, 2, 3})}, EBADMSG},
      {"ulOrilen 0", {pending, unit(zsize, 0x19, withOrilen(0, z))}, EBADMSG},
      {"ulOrilen past the limit", {pending, unit(zsize, 0x19, withOrilen(5000, z))}, EMSGSIZE},
      {"inflates to fewer bytes", {pending, unit(zsize, 0x19, withOrilen(101, z))}, EBADMSG},
      {"inflates to more bytes", {pending, unit(zsize, 0x19, withOrilen(99, z))}, EBADMSG},
      {"not zlib at all", {pending, unit(8, 0x19, withOrilen(50, {1, 2, 3, 4}))}, EBADMSG},
      {"slices past the byte limit", {pending, unit(4, 0x02, {1, 2, 3, 4})}, EMSGSIZE},
      {"too many slices",
       {unit(0, 0x0A, {}), unit(0, 0x02, {}), unit(0, 0x02, {}), unit(0, 0x02, {})},
       EMSGSIZE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IoPduFragmentStore store(small);
    Reading r = Read(&store, c.units);
    EXPECT_TRUE(r.messages.empty());
    // Exactly one: the units before the last are stored, and the last is the one refused.
    EXPECT_EQ(r.rejected, 1);
    EXPECT_EQ(r.lastError, c.error);
    EXPECT_EQ(store.SessionCount(), 0u);
  }
}

TEST(PduReadTest, MutatedUnitsNeverCrashOrEmitMoreThanTheyCarry) {
  std::mt19937 rng(1234);
  std::vector<std::vector<Unit>> seeds = {Frame(MessageBuffer(Text(300), 5).get()),
                                          Frame(MessageBuffer(Noise(70000), 4).get()),
                                          Frame(MessageBuffer(Text(150000), 5).get())};
  IoPduLimits limits;
  limits.maxMessageBytes = 1 << 20;
  IoPduFragmentStore store(limits);
  int emitted = 0;
  for (int round = 0; round < 3000; ++round) {
    // A fresh copy each round, so changes do not pile up in the seeds.
    auto units = seeds[static_cast<size_t>(round) % seeds.size()];
    for (auto& u : units) {
      const int flips = 1 + static_cast<int>(rng() % 4);
      for (int f = 0; f < flips; ++f) {
        // Mostly the head, where the peer's lengths and flags are.
        const size_t at = rng() % 2 ? rng() % 12 % u.bytes.size() : rng() % u.bytes.size();
        u.bytes[at] = static_cast<unsigned char>(rng());
      }
    }
    // Five ids share one store, and the seeds repeat every three rounds, so slices left by one
    // round can meet units of another message under the same id.
    Reading r = Read(&store, units, static_cast<uint32_t>(round % 5));
    for (const auto& m : r.messages) EXPECT_LE(m.size(), limits.maxMessageBytes + 0u);
    emitted += static_cast<int>(r.messages.size());
  }
  // Altered units can leave messages unfinished, so slices may still wait here until their
  // sessions are dropped.
  for (uint32_t id = 0; id < 5; ++id) store.Drop(id);
  EXPECT_EQ(store.SessionCount(), 0u);
  EXPECT_GT(emitted, 0);  // some mutations leave a unit readable
}

}  // namespace
}  // namespace duv
