// The reliable data path of carrier-bound RUDP sockets on the manual clock:
// segmentation, acknowledgements, retransmission, windows, delivery and datagrams,
// then whole transfers over a lossy link.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "tests/engine/io/rudp/rudp_test_util.h"
#include "tests/support/hang_deadline.h"
#include "tools/lossy-link/lossy_carrier.h"

namespace duv {
namespace {

using testing::CarrierPair;
using testing::Completion;
using testing::FlagsOf;
using testing::Request;
using testing::WordAt;
using testing::Pattern;
using testing::SendRequest;
using testing::Transfer;
using Bytes = std::vector<uint8_t>;

class RudpDeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pair_.Make();
    pair_.Establish(&connect_, &accept_);
    layer().Completions();
    ASSERT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs));
    aIsn_ = WordAt(pair_.aToB.SentWithFlags(kRudpSyn).at(0), 12);
    bIsn_ = WordAt(pair_.bToA.SentWithFlags(kRudpSyn | kRudpAck).at(0), 12);
  }
  testing::RudpLayer& layer() { return pair_.layer; }
  IoERudpSocketRef Sock(int s) { return layer().united()->Find(s); }
  // Data segments a put on the wire, in order.
  std::vector<Bytes> DataFromA() {
    std::vector<Bytes> out;
    for (const Bytes& b : pair_.aToB.Sent()) {
      if (b.size() > kRudpHeaderSize && (FlagsOf(b) & ~kRudpEndOfMessage) == kRudpAck)
        out.push_back(b);
    }
    return out;
  }
  // A packet from b to a as b would build it.
  Bytes FromB(uint16_t flags, uint32_t seq, uint32_t ack, const Bytes& payload = {}) {
    RudpHeader h;
    h.flags = flags;
    h.window = 64;
    h.sender = static_cast<uint32_t>(pair_.accepted);
    h.receiver = static_cast<uint32_t>(pair_.a);
    h.sequence = seq;
    h.ack = ack;
    return BuildRudpData(h, payload.data(), payload.size());
  }
  uint32_t ADataStart() const { return aIsn_ + 12; }
  uint32_t BDataStart() const { return bIsn_ + 12; }

  CarrierPair pair_;
  Request connect_, accept_;
  uint32_t aIsn_ = 0, bIsn_ = 0;
};

TEST_F(RudpDeliveryTest, SendIsCutAtTheMssAndCompletesWhenQueued) {
  SendRequest send(Pattern(1000, 1));
  ASSERT_EQ(fakeTcpWSASend(pair_.a, nullptr, 0, &send.ctx), 0);
  auto cs = layer().Completions();
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_EQ(cs[0].kind, kIoECompletionSend);
  EXPECT_EQ(cs[0].bytes, 1000);
  ASSERT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs));
  const auto data = DataFromA();
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0].size(), 20u + 528);
  EXPECT_EQ(FlagsOf(data[0]), 0x0004);
  EXPECT_EQ(WordAt(data[0], 12), ADataStart());
  EXPECT_EQ(data[1].size(), 20u + 472);
  EXPECT_EQ(FlagsOf(data[1]), 0x0804);
  EXPECT_EQ(WordAt(data[1], 12), ADataStart() + 528);
}

TEST_F(RudpDeliveryTest, ThreePureDuplicateAcksRetransmitOnceButDataCarryingOnesDoNot) {
  SendRequest send(Pattern(1000, 2));
  ASSERT_EQ(fakeTcpWSASend(pair_.a, nullptr, 0, &send.ctx), 0);
  ASSERT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs));
  pair_.aToB.Discard();
  // Data from b acknowledging nothing new: no retransmission.
  for (int i = 0; i < 3; ++i) pair_.bToA.Inject(FromB(kRudpAck, BDataStart() + i, ADataStart(), {1}));
  ASSERT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs));
  EXPECT_EQ(DataFromA().size(), 2u);
  const uint32_t bNext = BDataStart() + 1;
  for (int i = 0; i < 3; ++i) pair_.bToA.Inject(FromB(kRudpAck, bNext, ADataStart()));
  ASSERT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs));
  auto data = DataFromA();
  ASSERT_EQ(data.size(), 3u);
  EXPECT_EQ(WordAt(data[2], 12), ADataStart());
  // A fourth, right after, repeats nothing.
  pair_.bToA.Inject(FromB(kRudpAck, bNext, ADataStart()));
  ASSERT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs));
  EXPECT_EQ(DataFromA().size(), 3u);
}

TEST_F(RudpDeliveryTest, RoundTripSamplesSetTheRetransmissionTimeOut) {
  struct Case {
    int64_t waitMs;
    int srtt, var, rto;
  };
  for (const Case& c : {Case{120, 120, 60, 360}, Case{9000, 5000, 2500, 5000}}) {
    SCOPED_TRACE(c.waitMs);
    CarrierPair pair;
    pair.Make();
    Request connect, accept;
    pair.Establish(&connect, &accept);
    SendRequest send(Pattern(100, 3));
    ASSERT_EQ(fakeTcpWSASend(pair.a, nullptr, 0, &send.ctx), 0);
    ASSERT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs));
    pair.layer.now += c.waitMs;  // no tick in between: the segment goes once
    pair.Pump();
    auto s = pair.layer.united()->Find(pair.a);
    CritScope cs(s->lock());
    EXPECT_EQ(s->srtt(), c.srtt);
    EXPECT_EQ(s->rttVar(), c.var);
    EXPECT_EQ(s->rto(), c.rto);
  }
}

TEST_F(RudpDeliveryTest, TimeOutsBackOffOnlyAfterAnAckAndShrinkTheWindow) {
  // Grow the window first; the sample sets RTO to 360.
  SendRequest first(Pattern(100, 4));
  ASSERT_EQ(fakeTcpWSASend(pair_.a, nullptr, 0, &first.ctx), 0);
  ASSERT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs));
  layer().now += 120;
  pair_.Pump();
  SendRequest grow(Pattern(20000, 5));
  ASSERT_EQ(fakeTcpWSASend(pair_.a, nullptr, 0, &grow.ctx), 0);
  pair_.Pump(200);
  Request sink(65536);
  ASSERT_EQ(fakeTcpWSARecv(pair_.accepted, nullptr, nullptr, &sink.ctx), 0);
  pair_.Pump();
  layer().Completions();
  auto a = Sock(pair_.a);
  uint32_t cwnd = 0;
  int rto = 0;
  {
    CritScope cs(a->lock());
    cwnd = a->cwnd();
    rto = a->rto();
    EXPECT_GT(cwnd, 4u * 528);
  }
  // Now nothing comes back.
  pair_.bToA.drop = [](const Bytes&) { return true; };
  pair_.aToB.drop = [](const Bytes&) { return true; };
  SendRequest lost(Pattern(3000, 6));
  ASSERT_EQ(fakeTcpWSASend(pair_.a, nullptr, 0, &lost.ctx), 0);
  // Ticks until `changed` holds (at most 20 s).
  auto tickUntil = [&](const std::function<bool()>& changed) {
    for (int i = 0; i < 400; ++i) {
      layer().Advance(50);
      pair_.Pump();
      CritScope cs(a->lock());
      if (changed()) return;
    }
  };
  // First time-out: an ACK came since the start, so RTO doubles; cwnd halves; the
  // threshold stays unset.
  tickUntil([&] { return a->cwnd() != cwnd; });
  {
    CritScope cs(a->lock());
    EXPECT_EQ(a->rto(), std::min(2 * rto, 5000));
    EXPECT_EQ(a->cwnd(), std::max(cwnd / 2, 4u * 528));
    EXPECT_EQ(a->ssthresh(), 2147483647u);
    rto = a->rto();
    cwnd = a->cwnd();
  }
  // The second in a row, with no ACK since: RTO stays, cwnd stays, the threshold is set.
  tickUntil([&] { return a->ssthresh() != 2147483647u; });
  {
    CritScope cs(a->lock());
    EXPECT_NE(a->ssthresh(), 2147483647u);
    EXPECT_EQ(a->rto(), rto);
    EXPECT_EQ(a->cwnd(), cwnd);
  }
  // One ACK arrives: the next time-out doubles RTO again, capped at 5000.
  pair_.bToA.Inject(FromB(kRudpAck, BDataStart(), ADataStart() + 20100));
  tickUntil([&] { return a->rto() != rto; });
  {
    CritScope cs(a->lock());
    EXPECT_EQ(a->rto(), std::min(2 * rto, 5000));
  }
}

TEST_F(RudpDeliveryTest, OneReceiveTakesSeveralWholeMessages) {
  SendRequest m1(Pattern(600, 7)), m2(Pattern(600, 8));
  ASSERT_EQ(fakeTcpWSASend(pair_.accepted, nullptr, 0, &m1.ctx), 0);
  ASSERT_EQ(fakeTcpWSASend(pair_.accepted, nullptr, 0, &m2.ctx), 0);
  pair_.Pump();
  layer().Completions();
  Request recv(2000);
  ASSERT_EQ(fakeTcpWSARecv(pair_.a, nullptr, nullptr, &recv.ctx), 0);
  auto cs = layer().Completions();
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_EQ(cs[0].kind, kIoECompletionRecv);
  EXPECT_EQ(cs[0].bytes, 1200);
  Bytes both = m1.bytes;
  both.insert(both.end(), m2.bytes.begin(), m2.bytes.end());
  EXPECT_EQ(Bytes(recv.buffer.begin(), recv.buffer.begin() + 1200), both);
  // A receive smaller than the next segment completes with nothing and leaves it.
  SendRequest m3(Pattern(300, 9));
  ASSERT_EQ(fakeTcpWSASend(pair_.accepted, nullptr, 0, &m3.ctx), 0);
  pair_.Pump();
  layer().Completions();
  Request small(100), rest(400);
  ASSERT_EQ(fakeTcpWSARecv(pair_.a, nullptr, nullptr, &small.ctx), 0);
  ASSERT_EQ(fakeTcpWSARecv(pair_.a, nullptr, nullptr, &rest.ctx), 0);
  cs = layer().Completions();
  ASSERT_EQ(cs.size(), 2u);
  EXPECT_EQ(cs[0].bytes, 0);
  EXPECT_EQ(cs[1].bytes, 300);
}

TEST_F(RudpDeliveryTest, SackReportsTheEightLowestRangesAndOverlapsAreTrimmed) {
  pair_.aToB.Discard();
  const uint32_t base = BDataStart();
  for (uint32_t i = 1; i <= 10; ++i) pair_.bToA.Inject(FromB(kRudpAck, base + 200 * i, ADataStart(), Pattern(100, i)));
  ASSERT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs));
  const auto sacks = pair_.aToB.SentWithFlags(kRudpAck | kRudpSack);
  ASSERT_EQ(sacks.size(), 10u);
  const Bytes& last = sacks.back();
  ASSERT_EQ(last.size(), 21u + 8 * 8);
  EXPECT_EQ(last[20], 8);
  for (uint32_t k = 0; k < 8; ++k) {
    EXPECT_EQ(WordAt(last, 21 + 8 * k), base + 200 * (k + 1));
    EXPECT_EQ(WordAt(last, 25 + 8 * k), base + 200 * (k + 1) + 100);
  }
  // An in-order segment reaching into the first held one: the overlap is cut off.
  const Bytes head = Pattern(250, 99);
  pair_.bToA.Inject(FromB(kRudpAck, base, ADataStart(), head));
  Request recv(4096);
  ASSERT_EQ(fakeTcpWSARecv(pair_.a, nullptr, nullptr, &recv.ctx), 0);
  pair_.bToA.Inject(FromB(kRudpAck | kRudpEndOfMessage, base + 300, ADataStart(), Pattern(100, 50)));
  auto cs = layer().Completions();
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_EQ(cs[0].bytes, 250 + 50 + 100);
  Bytes expected = head;
  const Bytes held = Pattern(100, 1);
  expected.insert(expected.end(), held.begin() + 50, held.end());
  const Bytes tail = Pattern(100, 50);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(Bytes(recv.buffer.begin(), recv.buffer.begin() + 400), expected);
  // The held segment right behind came along; the answer acknowledges up to it.
  ASSERT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs));
  const auto acks = pair_.aToB.SentWithFlags(kRudpAck | kRudpSack);
  EXPECT_EQ(WordAt(acks.back(), 16), base + 500);
}

// Held segments, in whatever order they come and however they touch or overlap, are
// reported as the lowest merged ranges (one that starts inside a held range is dropped),
// and the stream comes out whole and once when the gaps fill.
TEST_F(RudpDeliveryTest, HeldSegmentsMergeIntoRangesWhateverTheirOrder) {
  struct Span {
    uint32_t from, to;  // stream offsets past the gap
  };
  struct Case {
    const char* what;
    std::vector<Span> arrivals;  // the one reaching furthest ends the message
    std::vector<Span> reported;
  };
  const std::vector<Case> cases = {
      {"apart, highest first", {{800, 900}, {600, 700}, {400, 500}, {200, 300}},
       {{200, 300}, {400, 500}, {600, 700}, {800, 900}}},
      {"touching on both sides", {{200, 300}, {400, 500}, {300, 400}}, {{200, 500}}},
      {"one bridging several", {{200, 250}, {300, 350}, {400, 450}, {500, 550}, {250, 420}}, {{200, 450}, {500, 550}}},
      {"overlapping from below; starting inside is dropped", {{300, 400}, {350, 450}, {250, 320}, {500, 600}},
       {{250, 400}, {500, 600}}},
      {"more ranges than a report holds, highest first",
       {{1900, 1950}, {1700, 1750}, {1500, 1550}, {1300, 1350}, {1100, 1150}, {900, 950}, {700, 750}, {500, 550},
        {300, 350}, {100, 150}},
       {{100, 150}, {300, 350}, {500, 550}, {700, 750}, {900, 950}, {1100, 1150}, {1300, 1350}, {1500, 1550}}},
  };
  uint32_t base = BDataStart();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t end = 0;
    for (const Span& a : c.arrivals) end = std::max(end, a.to);
    const Bytes stream = Pattern(end, base);
    auto segment = [&](uint32_t from, uint32_t to, uint16_t flags) {
      pair_.bToA.Inject(FromB(flags, base + from, ADataStart(), Bytes(stream.begin() + from, stream.begin() + to)));
    };
    Request recv(4096);
    ASSERT_EQ(fakeTcpWSARecv(pair_.a, nullptr, nullptr, &recv.ctx), 0);
    pair_.aToB.Discard();
    for (const Span& a : c.arrivals) segment(a.from, a.to, a.to == end ? kRudpAck | kRudpEndOfMessage : kRudpAck);
    ASSERT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs));
    const Bytes sack = pair_.aToB.SentWithFlags(kRudpAck | kRudpSack).back();
    ASSERT_EQ(sack[20], c.reported.size());
    for (size_t k = 0; k < c.reported.size(); ++k) {
      EXPECT_EQ(WordAt(sack, 21 + 8 * k), base + c.reported[k].from) << "range " << k;
      EXPECT_EQ(WordAt(sack, 25 + 8 * k), base + c.reported[k].to) << "range " << k;
    }
    // Each gap filled from where the stream stands; what was held follows it.
    std::vector<Span> held = c.reported;
    for (const Span& a : c.arrivals) {
      if (a.from >= c.reported.back().to) held.push_back(a);
    }
    std::sort(held.begin(), held.end(), [](const Span& x, const Span& y) { return x.from < y.from; });
    uint32_t at = 0;
    for (const Span& h : held) {
      if (at < h.from) segment(at, h.from, kRudpAck);
      at = std::max(at, h.to);
    }
    auto cs = layer().Completions();
    ASSERT_EQ(cs.size(), 1u);
    ASSERT_EQ(cs[0].bytes, static_cast<int>(end));
    EXPECT_EQ(Bytes(recv.buffer.begin(), recv.buffer.begin() + end), stream);
    base += end;
  }
}

TEST_F(RudpDeliveryTest, ArrivalsThatMustNotCount) {
  Request recv(4096);
  ASSERT_EQ(fakeTcpWSARecv(pair_.a, nullptr, nullptr, &recv.ctx), 0);
  // Longer than the agreed MSS: dropped, so no receive completes with nothing.
  pair_.bToA.Inject(FromB(kRudpAck | kRudpEndOfMessage, BDataStart(), ADataStart(), Pattern(600, 1)));
  EXPECT_TRUE(layer().Completions().empty());
  // A SACK whose count does not match its length is dropped before the socket.
  Bytes sack = BuildRudpSack(RudpHeader{kRudpAck, 64, static_cast<uint32_t>(pair_.accepted),
                                        static_cast<uint32_t>(pair_.a), BDataStart(), ADataStart()},
                             {{1, 2}, {3, 4}});
  sack[20] = 3;
  EXPECT_FALSE(ParseRudpPacket(sack.data(), sack.size()));
  pair_.bToA.Inject(sack);
  EXPECT_EQ(layer().State(pair_.a), 8);
  // A fitting segment still arrives.
  pair_.bToA.Inject(FromB(kRudpAck | kRudpEndOfMessage, BDataStart(), ADataStart(), Pattern(528, 2)));
  auto cs = layer().Completions();
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_EQ(cs[0].bytes, 528);
}

// Numbers half the space away compare as before and after at once; numbers just outside
// the window, or reaching back across the next expected byte, are the peer's to choose.
// None is kept, reported in a SACK or taken as an acknowledgement, and the message sent
// after them still arrives whole.
TEST_F(RudpDeliveryTest, SequenceNumbersAroundTheWindowAreKeptOnlyWhereTheyFit) {
  SendRequest send(Pattern(1000, 3));
  ASSERT_EQ(fakeTcpWSASend(pair_.a, nullptr, 0, &send.ctx), 0);
  ASSERT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs));
  pair_.aToB.Discard();
  layer().Completions();
  const uint32_t base = BDataStart();
  const uint32_t ack = ADataStart();
  struct Case {
    const char* name;
    uint32_t seq;
    uint32_t ack;
    Bytes data;
  };
  const std::vector<Case> cases = {
      {"half the space ahead", base + 0x80000000u, ack, Pattern(100, 5)},
      {"just within half the space", base + 0x7FFFFFFFu, ack, Pattern(100, 5)},
      {"at the end of the window", base + 65536, ack, Pattern(100, 5)},
      {"far behind", base - 0x7FFFFFFFu, ack, Pattern(100, 5)},
      {"right behind", base - 100, ack, Pattern(100, 5)},
      {"across the next expected byte", base - 10, ack, Pattern(100, 5)},
      {"acknowledging what was never sent", base, ack + 1001, {}},
      {"acknowledging half the space ahead", base, ack + 0x80000000u, {}},
      {"acknowledging half the space behind", base, ack + 1000 + 0x80000000u, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pair_.bToA.Inject(FromB(kRudpAck, c.seq, c.ack, c.data));
    ASSERT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs));
    auto a = Sock(pair_.a);
    CritScope cs(a->lock());
    EXPECT_EQ(a->sendListSize(), 2u);
    EXPECT_EQ(a->state(), 8);
  }
  const Bytes message = Pattern(1000, 4);
  Request recv(4096);
  ASSERT_EQ(fakeTcpWSARecv(pair_.a, nullptr, nullptr, &recv.ctx), 0);
  pair_.bToA.Inject(FromB(kRudpAck, base, ack, Bytes(message.begin(), message.begin() + 500)));
  pair_.bToA.Inject(FromB(kRudpAck | kRudpEndOfMessage, base + 500, ack, Bytes(message.begin() + 500, message.end())));
  auto cs = layer().Completions();
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_EQ(cs[0].bytes, 1000);
  EXPECT_EQ(Bytes(recv.buffer.begin(), recv.buffer.begin() + 1000), message);
  // No SACK ever named bytes outside the window.
  ASSERT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs));
  for (const Bytes& sack : pair_.aToB.SentWithFlags(kRudpAck | kRudpSack)) {
    for (uint32_t k = 0; k < sack[20]; ++k) {
      EXPECT_LT(WordAt(sack, 21 + 8 * k) - base, 65536u);
      EXPECT_LE(WordAt(sack, 25 + 8 * k) - base, 65536u);
    }
  }
}

TEST_F(RudpDeliveryTest, AFullReceiverAdvertisesNothingUntilItReads) {
  const Bytes big = Pattern(100000, 10);
  SendRequest send(big);
  ASSERT_EQ(fakeTcpWSASend(pair_.accepted, nullptr, 0, &send.ctx), 0);
  for (int i = 0; i < 100; ++i) {
    layer().Advance(50);
    pair_.Pump();
  }
  // 64 KiB arrived and wait; the last ACK says there is no room.
  const auto acks = pair_.aToB.SentWithFlags(kRudpAck);
  ASSERT_FALSE(acks.empty());
  EXPECT_EQ(acks.back()[2] | (acks.back()[3] << 8), 0);
  Bytes got;
  for (int round = 0; round < 200 && got.size() < big.size(); ++round) {
    Request recv(8192);
    if (fakeTcpWSARecv(pair_.a, nullptr, nullptr, &recv.ctx) != 0) break;
    bool done = false;
    for (int i = 0; i < 20 && !done; ++i) {
      for (const Completion& c : layer().Completions()) {
        if (c.ctx != &recv.ctx) continue;
        got.insert(got.end(), recv.buffer.begin(), recv.buffer.begin() + c.bytes);
        done = true;
      }
      if (done) break;
      layer().Advance(50);
      pair_.Pump();
    }
  }
  EXPECT_EQ(got, big);
}

TEST_F(RudpDeliveryTest, DatagramsGoWholeOrCutAndTheQueueKeepsTheNewest) {
  const Bytes d1 = Pattern(300, 11), d2 = Pattern(50, 12);
  for (const Bytes* d : {&d1, &d2}) {
    OutBufferRef b(OutBuffer::CreateFromData(d->data(), static_cast<int>(d->size())));
    ASSERT_EQ(fakeTcpSend(pair_.accepted, b.get()), static_cast<int>(d->size()));
  }
  const Bytes tooBig(1025, 1);
  OutBufferRef big(OutBuffer::CreateFromData(tooBig.data(), 1025));
  EXPECT_EQ(fakeTcpSend(pair_.accepted, big.get()), -1);
  pair_.Pump();
  Request r1(100), r2(100);
  ASSERT_EQ(fakeTcpWSARecvFrom(pair_.a, nullptr, nullptr, &r1.ctx), 0);
  ASSERT_EQ(fakeTcpWSARecvFrom(pair_.a, nullptr, nullptr, &r2.ctx), 0);
  auto cs = layer().Completions();
  ASSERT_EQ(cs.size(), 2u);
  EXPECT_EQ(cs[0].kind, kIoECompletionRecvFrom);
  EXPECT_EQ(cs[0].bytes, 100);
  EXPECT_EQ(Bytes(r1.buffer.begin(), r1.buffer.end()), Bytes(d1.begin(), d1.begin() + 100));
  EXPECT_EQ(cs[1].bytes, 50);
  // Nobody reads: only the newest 64 stay.
  for (uint32_t i = 0; i < 70; ++i) {
    RudpHeader h{kRudpDatagram, 0, static_cast<uint32_t>(pair_.accepted),
                 static_cast<uint32_t>(pair_.a), 0, 0};
    const Bytes payload = {static_cast<uint8_t>(i)};
    pair_.bToA.Inject(BuildRudpData(h, payload.data(), 1));
  }
  std::vector<std::unique_ptr<Request>> reads;
  for (int i = 0; i < 65; ++i) {
    reads.push_back(std::make_unique<Request>(16));
    ASSERT_EQ(fakeTcpWSARecvFrom(pair_.a, nullptr, nullptr, &reads.back()->ctx), 0);
  }
  cs = layer().Completions();
  ASSERT_EQ(cs.size(), 64u);
  EXPECT_EQ(reads[0]->buffer[0], 6);
  EXPECT_EQ(reads[63]->buffer[0], 69);
}

// ---- whole transfers ----

// Two sockets joined by lossy links, all on the test's thread: the carrier sends are served
// by Step, so a transfer hands no packet between threads (each of which, on a loaded
// machine, waits for a processor).
class LossyPair {
 public:
  explicit LossyPair(lossylink::LinkModel model, uint64_t seed)
      : manager_(&shared_),
        carrierA_(manager_.Create(kIoST_UDP)),
        carrierB_(manager_.Create(kIoST_UDP)),
        aToB(model, seed, [this] { return layer.now.load(); },
             {kFakeTcpRudp, carrierB_, testing::Storage("10.0.0.1", 7000)}),
        bToA(model, seed + 1, [this] { return layer.now.load(); },
             {kFakeTcpRudp, carrierA_, testing::Storage("10.0.0.2", 7000)}),
        layer(&shared_, /*manual=*/true, /*carrierSendsHere=*/true) {}
  ~LossyPair() {
    carrierA_->Release();
    carrierB_->Release();
  }
  // Delivers what is due; when nothing is, moves the clock to the next arrival or tick.
  bool Step() {
    CallBackThread::RunQueued();
    if (aToB.DeliverDue() + bToA.DeliverDue() > 0) return true;
    int64_t next = nextTick_;
    for (auto due : {aToB.NextDueMs(), bToA.NextDueMs()}) {
      if (due && *due < next) next = *due;
    }
    layer.now = std::max(next, layer.now.load());
    if (layer.now >= nextTick_) {
      fakeTcpStepTicks();
      nextTick_ += 50;
    }
    return true;
  }
  void Establish() {
    nextTick_ = layer.now + 50;
    a = fakeTcpSocket(kFakeTcpRudp);
    b = fakeTcpSocket(kFakeTcpRudp);
    accepted = fakeTcpSocket(kFakeTcpRudp);
    ASSERT_EQ(fakeTcpBind(a, carrierA_, 7000, &aToB, 0), 0);
    ASSERT_EQ(fakeTcpBind(b, carrierB_, 7000, &bToA, 0), 0);
    layer.Attach(a);
    layer.Attach(b);
    ASSERT_EQ(fakeTcpListen(b, 0), 0);
    ASSERT_TRUE(fakeTcpAcceptEx(b, accepted, nullptr, &accept_.ctx));
    ASSERT_TRUE(layer.united()->connectEx(a, SocketAddress("10.0.0.2", 7000), 576, &connect_.ctx));
    for (int i = 0; i < 100000 && (layer.State(a) != 8 || layer.State(accepted) != 8); ++i)
      ASSERT_TRUE(Step());
    ASSERT_EQ(layer.State(a), 8);
    ASSERT_EQ(layer.State(accepted), 8);
    layer.Attach(accepted);
    layer.Completions();
  }

 private:
  testing::FakeShared shared_;
  testing::FakeManager manager_;
  IoSession* carrierA_;
  IoSession* carrierB_;
  Request connect_, accept_;
  int64_t nextTick_ = 0;

 public:
  // The links outlive the layer: its cleanup stops the thread that sends into them.
  lossylink::LossyCarrier aToB;
  lossylink::LossyCarrier bToA;
  testing::RudpLayer layer;
  int a = -1, b = -1, accepted = -1;
};

// Loss in percent; 2% reordering and 1% copies throughout.
class RudpTransferTest : public ::testing::TestWithParam<int> {};

TEST_P(RudpTransferTest, TwentyMegabytesArriveWholeOverALossyLink) {
  const Bytes data = Pattern(20u << 20, 42);
  lossylink::LinkModel model;
  model.loss = GetParam() / 100.0;
  model.reorder = 0.02;
  model.duplicate = 0.01;
  model.delay_ms = 5;
  model.jitter_ms = 2;
  LossyPair pair(model, static_cast<uint64_t>(GetParam()) + 3);
  pair.Establish();
  const Bytes got = Transfer(pair.layer, pair.a, pair.accepted, data, [&] { return pair.Step(); });
  ASSERT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data);
  // The link really lost segments on the way.
  if (GetParam() > 0) {
    EXPECT_GT(pair.aToB.stats().dropped, 100u);
  } else {
    EXPECT_EQ(pair.aToB.stats().dropped, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Loss, RudpTransferTest, ::testing::Values(0, 1, 5, 10));

}  // namespace
}  // namespace duv
