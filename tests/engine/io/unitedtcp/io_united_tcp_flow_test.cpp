#include "engine/io/unitedtcp/io_united_tcp_flow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace duv {
namespace {

using Bytes = std::vector<uint8_t>;
using Signal = UnitedTcpFlow::Signal;

TEST(UnitedTcpMessage, EveryMessageReadsBackAsWritten) {
  UnitedMessage m;
  const Bytes connect = WriteUnitedConnect(kUnitedConnectRequest, 7, kUnitedNoHandle, 4000, "name-1");
  // Command, little-endian handles and port, the name with its compact length.
  EXPECT_EQ(Bytes(connect.begin(), connect.begin() + 11),
            (Bytes{1, 7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xA0, 0x0F}));
  ASSERT_TRUE(ReadUnitedMessage(connect.data(), connect.size(), &m));
  EXPECT_EQ(m.command, kUnitedConnectRequest);
  EXPECT_EQ(m.receiver, kUnitedNoHandle);
  EXPECT_EQ(m.port, 4000);
  EXPECT_EQ(m.name, "name-1");

  const Bytes close = WriteUnitedClose(7, 9, "name-1");
  ASSERT_TRUE(ReadUnitedMessage(close.data(), close.size(), &m));
  EXPECT_EQ(m.command, kUnitedClose);
  EXPECT_EQ(m.receiver, 9u);
  EXPECT_EQ(m.name, "name-1");

  const Bytes go = WriteUnitedFlow(7, 9, true);
  ASSERT_EQ(go.size(), 10u);
  ASSERT_TRUE(ReadUnitedMessage(go.data(), go.size(), &m));
  EXPECT_EQ(m.flag, 1);

  const uint8_t payload[] = {1, 2, 3};
  const Bytes data = WriteUnitedData(7, 9, payload, 3);
  ASSERT_TRUE(ReadUnitedMessage(data.data(), data.size(), &m));
  EXPECT_EQ(m.dataOffset, 9u);
  EXPECT_EQ(m.dataLength, 3u);

  Bytes unknown = go;
  unknown[0] = 6;
  EXPECT_FALSE(ReadUnitedMessage(unknown.data(), unknown.size(), &m));
  EXPECT_FALSE(ReadUnitedMessage(connect.data(), connect.size() - 1, &m));
}

TEST(UnitedTcpMessage, RandomMutationsNeverOverRead) {
  std::mt19937 rng(3);
  const uint8_t payload[] = {1, 2, 3};
  const std::vector<Bytes> seeds = {WriteUnitedConnect(1, 1, 2, 3, "n"), WriteUnitedClose(1, 2, "n"),
                                    WriteUnitedFlow(1, 2, false), WriteUnitedData(1, 2, payload, 3)};
  for (int round = 0; round < 10000; ++round) {
    Bytes d = seeds[rng() % seeds.size()];
    if (rng() % 2 && !d.empty()) d[rng() % d.size()] = static_cast<uint8_t>(rng());
    d.resize(rng() % (d.size() + 3));
    std::unique_ptr<uint8_t[]> exact(new uint8_t[d.size() ? d.size() : 1]);
    std::copy(d.begin(), d.end(), exact.get());
    UnitedMessage m;
    if (ReadUnitedMessage(exact.get(), d.size(), &m)) {
      EXPECT_LE(m.dataOffset + m.dataLength, d.size());
    }
  }
}

TEST(UnitedTcpFlow, StopAbove512KiBAndGoAt256KiB) {
  UnitedTcpFlow f;
  const Bytes block(64 * 1024, 'b');
  bool broken = false;
  for (int i = 0; i < 8; ++i) {
    f.OnData(block.data(), block.size(), &broken);
    EXPECT_EQ(f.StopIfFull(), Signal::kNone);
  }
  EXPECT_EQ(f.buffered(), 0x80000u);
  // One byte more than 512 KiB: stop, once.
  f.OnData(block.data(), 1, &broken);
  EXPECT_EQ(f.StopIfFull(), Signal::kStop);
  f.OnData(block.data(), 1, &broken);
  EXPECT_EQ(f.StopIfFull(), Signal::kNone);
  Bytes out(0x40000);
  size_t taken = 0;
  // Still above 256 KiB: no go yet; the go comes once 256 KiB or less are buffered.
  EXPECT_EQ(f.Take(out.data(), 0x40000, &taken), Signal::kNone);
  EXPECT_EQ(f.buffered(), 0x40002u);
  EXPECT_EQ(f.Take(out.data(), 1, &taken), Signal::kNone);
  EXPECT_EQ(f.Take(out.data(), 1, &taken), Signal::kGo);
  EXPECT_EQ(f.buffered(), 0x40000u);
}

// Data that the receives waiting take at once asks for nothing, however much came: a
// stop judged before them went out behind their go and left the peer stopped for ever.
TEST(UnitedTcpFlow, DataTakenAtOnceByAWaitingReceiveAsksNeitherStopNorGo) {
  UnitedTcpFlow f;
  const Bytes message(0x90000, 'm');
  bool broken = false;
  f.OnData(message.data(), message.size(), &broken);
  Bytes room(1 << 20);
  size_t taken = 0;
  EXPECT_EQ(f.Take(room.data(), room.size(), &taken), Signal::kNone);
  EXPECT_EQ(taken, message.size());
  EXPECT_EQ(f.StopIfFull(), Signal::kNone);
  // Taken only in part, the rest still above the mark: a stop, and the go once drained.
  f.OnData(message.data(), message.size(), &broken);
  EXPECT_EQ(f.Take(room.data(), 0x8000, &taken), Signal::kNone);
  EXPECT_EQ(f.StopIfFull(), Signal::kStop);
  EXPECT_EQ(f.Take(room.data(), room.size(), &taken), Signal::kGo);
}

TEST(UnitedTcpFlow, SegmentsLargerThanAReceiveAreSplitInOrder) {
  UnitedTcpFlow f;
  std::string all;
  for (int i = 0; i < 3; ++i) all += std::string(5000, static_cast<char>('a' + i));
  bool broken = false;
  for (int i = 0; i < 3; ++i)
    f.OnData(reinterpret_cast<const uint8_t*>(all.data()) + i * 5000, 5000, &broken);
  std::string got;
  Bytes room(4096);
  size_t taken = 0;
  while (f.buffered() > 0) {
    f.Take(room.data(), room.size(), &taken);
    ASSERT_GT(taken, 0u);
    got.append(reinterpret_cast<char*>(room.data()), taken);
  }
  EXPECT_EQ(got, all);
}

TEST(UnitedTcpFlow, APeerIgnoringStopBreaksAtTheHardCap) {
  UnitedTcpFlow f;
  const Bytes block(1 << 20, 'x');
  bool broken = false;
  for (size_t i = 0; i < UnitedTcpFlow::kHardCap / block.size(); ++i) {
    f.OnData(block.data(), block.size(), &broken);
    ASSERT_FALSE(broken);
  }
  f.OnData(block.data(), 1, &broken);
  EXPECT_TRUE(broken);
  EXPECT_EQ(f.buffered(), UnitedTcpFlow::kHardCap);
}

// After a stop the peer's data still comes for as long as the carrier holds it: a loopback
// TCP carrier may hold its receive buffer's largest size (32 MiB here) and its send
// buffer's (4 MiB). The connection stays, and the buffer drains to a go as usual.
TEST(UnitedTcpFlow, DataTheCarrierHeldWhenStopWasSentDoesNotBreakTheConnection) {
  UnitedTcpFlow f;
  const Bytes segment(65536, 's');
  bool broken = false;
  UnitedTcpFlow::Signal signal = UnitedTcpFlow::Signal::kNone;
  while (signal != UnitedTcpFlow::Signal::kStop) {
    f.OnData(segment.data(), segment.size(), &broken);
    ASSERT_FALSE(broken);
    signal = f.StopIfFull();
  }
  const size_t inFlight = (32u << 20) + (4u << 20);
  for (size_t n = 0; n < inFlight; n += segment.size()) {
    f.OnData(segment.data(), segment.size(), &broken);
    ASSERT_FALSE(broken);
    EXPECT_EQ(f.StopIfFull(), UnitedTcpFlow::Signal::kNone);
  }
  Bytes room(1 << 20);
  size_t taken = 0;
  signal = UnitedTcpFlow::Signal::kNone;
  while (signal == UnitedTcpFlow::Signal::kNone && f.buffered() > 0)
    signal = f.Take(room.data(), room.size(), &taken);
  EXPECT_EQ(signal, UnitedTcpFlow::Signal::kGo);
  EXPECT_LE(f.buffered(), UnitedTcpFlow::kGoAtOrBelow);
}

// A carrier unit of `size` bytes whose data (`data` bytes from `at`) follows a head and
// is followed by bytes the flow must leave alone.
OutBuffer* UnitWith(size_t size, size_t at, const Bytes& data) {
  OutBuffer* unit = OutBuffer::Create(static_cast<int>(size));
  std::memset(unit->GetData(), 0xEE, size);
  std::memcpy(unit->GetData() + at, data.data(), data.size());
  return unit;
}

// Data kept in the carrier's units and data copied come out as one stream in arrival
// order; a unit is held while any of its bytes wait and let go once they are taken, or
// when the flow goes; bytes outside the unit they are said to lie in are copied.
TEST(UnitedTcpFlow, DataHeldInCarrierUnitsIsTakenInOrderWithCopiedData) {
  Bytes stream(50000);
  for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
  auto part = [&](size_t from, size_t n) {
    return Bytes(stream.begin() + static_cast<long>(from), stream.begin() + static_cast<long>(from + n));
  };
  OutBufferRef first(UnitWith(20000, 17, part(0, 15000)));
  OutBufferRef second(UnitWith(9000, 9, part(20000, 8000)));
  const Bytes copied = part(15000, 5000);
  const Bytes outside = part(28000, 22000);
  UnitedTcpFlow f;
  bool broken = false;
  f.OnUnit(first.get(), first->GetData() + 17, 15000, &broken);
  f.OnData(copied.data(), copied.size(), &broken);
  f.OnUnit(second.get(), second->GetData() + 9, 8000, &broken);
  f.OnUnit(second.get(), outside.data(), outside.size(), &broken);
  ASSERT_FALSE(broken);
  EXPECT_EQ(f.buffered(), stream.size());
  EXPECT_EQ(first->RefCount(), 2);
  EXPECT_EQ(second->RefCount(), 2);

  Bytes got;
  Bytes room(1000);
  size_t taken = 0;
  while (got.size() < 15000) {
    f.Take(room.data(), room.size(), &taken);
    got.insert(got.end(), room.begin(), room.begin() + static_cast<long>(taken));
  }
  EXPECT_EQ(first->RefCount(), 1);
  EXPECT_EQ(second->RefCount(), 2);
  while (f.buffered() > 0) {
    f.Take(room.data(), room.size(), &taken);
    ASSERT_GT(taken, 0u);
    got.insert(got.end(), room.begin(), room.begin() + static_cast<long>(taken));
  }
  EXPECT_EQ(got, stream);
  EXPECT_EQ(second->RefCount(), 1);
  // Nothing was written into the units around their data.
  EXPECT_EQ(first->GetData()[16], 0xEE);
  EXPECT_EQ(first->GetData()[15017], 0xEE);
  EXPECT_EQ(second->GetData()[8009], 0xEE);

  {
    UnitedTcpFlow held;
    held.OnUnit(first.get(), first->GetData() + 17, 10, &broken);
    EXPECT_EQ(first->RefCount(), 2);
  }
  EXPECT_EQ(first->RefCount(), 1);
}

// Small data in large units weighs what the units hold: a peer cannot pin more memory
// than the hard cap with little data.
TEST(UnitedTcpFlow, TheHardCapCountsTheWholeUnitsHeld) {
  OutBufferRef unit(UnitWith(64 * 1024, 9, Bytes(1, 'u')));
  UnitedTcpFlow f;
  bool broken = false;
  size_t held = 0;
  while (!broken && held <= UnitedTcpFlow::kHardCap / (64 * 1024)) {
    f.OnUnit(unit.get(), unit->GetData() + 9, 1, &broken);
    if (!broken) ++held;
  }
  EXPECT_TRUE(broken);
  EXPECT_LT(held, UnitedTcpFlow::kHardCap / (64 * 1024));
  EXPECT_EQ(f.buffered(), held);
  EXPECT_EQ(unit->RefCount(), static_cast<int>(held) + 1);
}

TEST(UnitedTcpFlow, OneSegmentInTheCarrierAndNoneWhilePaused) {
  UnitedTcpFlow f;
  EXPECT_TRUE(f.TrySend());
  EXPECT_FALSE(f.TrySend());
  // The carrier still holds 3 buffers: nothing is released.
  EXPECT_FALSE(f.OnCarrierSend(3));
  EXPECT_FALSE(f.TrySend());
  EXPECT_TRUE(f.OnCarrierSend(2));
  // A stop closes the gate even when the carrier is drained.
  EXPECT_FALSE(f.OnFlow(false));
  EXPECT_FALSE(f.TrySend());
  EXPECT_FALSE(f.OnCarrierSend(0));
  // A go lets the pending send leave at once.
  EXPECT_TRUE(f.OnFlow(true));
  EXPECT_TRUE(f.TrySend());
  EXPECT_FALSE(f.OnFlow(true));
}

}  // namespace
}  // namespace duv
