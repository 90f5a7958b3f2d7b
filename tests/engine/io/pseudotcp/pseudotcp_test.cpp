#include "engine/io/pseudotcp/pseudotcp.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "engine/base/duv_logging.h"
#include "tests/engine/io/pseudotcp/pseudotcp_pair.h"

namespace duv::pseudotcp_test {
namespace {

constexpr std::uint32_t kConvA = 0x12345678;
constexpr std::uint32_t kConvB = 0x0BADF00D;
constexpr std::uint32_t kMtu = 1006;
constexpr std::uint32_t kMss = kMtu - 116;

// Collects console log lines while in scope.
class LogLines {
 public:
  LogLines() {
    SetLogSeams({[this](std::string_view line) {
                   std::lock_guard<std::mutex> lock(mutex_);
                   lines_.emplace_back(line);
                 },
                 {},
                 {}});
  }
  ~LogLines() { SetLogSeams({}); }
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  bool Contains(const std::string& text) const {
    for (const auto& line : lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

class PseudoTcpTest : public ::testing::Test {
 protected:
  // `start`: the clock when both sides are made.
  explicit PseudoTcpTest(std::uint32_t start = 1000) : now_(start) {
    a_.tcp.SetAdvisedMtu(kMtu);
    b_.tcp.SetAdvisedMtu(kMtu);
  }

  // Every waiting packet of `from` reaches `to`, in order.
  void Deliver(Side& from, Side& to) {
    while (auto p = from.Take()) Hand(to, *p);
  }
  void Advance(std::uint32_t ms) {
    now_ += ms;
    a_.tcp.NotifyTimer(now_);
    b_.tcp.NotifyTimer(now_);
  }
  // A connects to B over a path of `rtt` ms; both are established, nothing waits.
  void Establish(std::uint32_t rtt = 20) {
    ASSERT_EQ(a_.tcp.Connect(), 0);
    Deliver(a_, b_);
    now_ += rtt;
    Deliver(b_, a_);
    ASSERT_EQ(a_.tcp.state(), PseudoTcp::TCP_ESTABLISHED);
    Advance(100);  // A's delayed acknowledgement of B's connect message
    Deliver(a_, b_);
    ASSERT_EQ(b_.tcp.state(), PseudoTcp::TCP_ESTABLISHED);
    ASSERT_TRUE(a_.outbox.empty());
    ASSERT_TRUE(b_.outbox.empty());
  }
  // Establishes, then grows A's window past five segments by streaming `warm` over a
  // clean link; nothing is in flight afterwards.
  void WarmUp(const Bytes& warm) {
    Establish();
    a_.source = &warm;
    a_.Push();
    Link link(a_, b_, &now_, {});
    ASSERT_TRUE(link.RunUntil(
        [&] { return b_.received.size() == warm.size() && a_.tcp.snd_una() == a_.tcp.snd_nxt(); }, 60000));
    ASSERT_GE(a_.tcp.cwnd(), 6 * kMss);
  }
  // A's waiting packets, decoded, leaving the outbox empty.
  std::vector<Wire> TakeAll(Side& side) {
    std::vector<Wire> out;
    while (auto p = side.Take()) out.push_back(Decode(*p));
    return out;
  }
  void Feed(Side& to, const Wire& w) {
    Hand(to, Encode(w));
  }
  // Runs the clock to the side's next timer.
  void RunClock(Side& side) {
    std::int32_t delay = 0;
    ASSERT_TRUE(side.tcp.GetClockDelay(now_, &delay));
    Advance(static_cast<std::uint32_t>(std::max(delay, 0)));
  }

  std::uint32_t now_;
  Side a_{kConvA, &now_};
  Side b_{kConvB, &now_};
};

struct TransferCase {
  const char* name;
  LinkModel model;
  std::size_t bytes;
  std::uint64_t limit_ms = 3600 * 1000;  // of link time
};

class PseudoTcpTransferTest : public PseudoTcpTest, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(PseudoTcpTransferTest, MovesTheStreamByteIdentical) {
  const TransferCase& c = GetParam();
  const Bytes data = RandomBytes(c.bytes, 7);
  a_.source = &data;
  Link link(a_, b_, &now_, c.model);
  ASSERT_EQ(a_.tcp.Connect(), 0);
  ASSERT_TRUE(link.RunUntil([&] { return b_.received.size() >= data.size() || a_.closed || b_.closed; },
                            c.limit_ms));
  EXPECT_FALSE(a_.closed);
  EXPECT_FALSE(b_.closed);
  EXPECT_EQ(b_.received.size(), data.size());
  EXPECT_TRUE(b_.received == data);
  if (c.model.loss == 0 && c.model.reorder == 0 && c.model.duplicate == 0) {
    EXPECT_EQ(link.retransmits(0), 0u);
  } else {
    EXPECT_GT(link.dropped(), 0u);
    EXPECT_GT(link.retransmits(0), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Links, PseudoTcpTransferTest,
    ::testing::Values(TransferCase{"Clean", {0, 0, 0, 10, 1}, 4 << 20},
                      TransferCase{"Lossy", {0.05, 0.02, 0.01, 10, 3}, 20 << 20},
                      TransferCase{"HeavyLoss", {0.1, 0.05, 0.05, 5, 9}, 2 << 20},
                      // A tenth of the segments and acknowledgements lost on a 10 ms round
                      // trip: a stream whose time-out grows past what the path needs
                      // takes minutes for one MiB.
                      TransferCase{"TenthLostA", {0.1, 0, 0, 5, 5}, 1 << 20, 60 * 1000},
                      TransferCase{"TenthLostB", {0.1, 0, 0, 5, 9}, 1 << 20, 60 * 1000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PseudoTcpTest, FirstConnectMessageOfAnUnboundSocket) {
  ASSERT_EQ(a_.tcp.Connect(), 0);
  ASSERT_EQ(a_.outbox.size(), 1u);
  const Bytes expected = {0x00, 0x02, static_cast<char>(0xF0), 0x00,                          // flags, window 61440
                          static_cast<char>(0xFF), static_cast<char>(0xFF), static_cast<char>(0xFF),
                          static_cast<char>(0xFF),                                              // peer unknown
                          0, 0, 0, 0,                                                           // seq
                          0, 0, 0, 0,                                                           // ack
                          0, 0, 0x03, static_cast<char>(0xE8),                                  // now = 1000
                          0, 0, 0, 0,                                                           // echo
                          0x00, 0x01, static_cast<char>(0xFF), static_cast<char>(0xFF),
                          0x12, 0x34, 0x56, 0x78, 0x03, 0x01, 0x00};
  EXPECT_EQ(a_.outbox.front(), expected);
  EXPECT_EQ(a_.tcp.state(), PseudoTcp::TCP_SYN_SENT);
  EXPECT_EQ(a_.tcp.Connect(), -1);
}

TEST_F(PseudoTcpTest, ConnectMessageCarriesTheBoundPort) {
  a_.tcp.SetLocalPort(0x1F90);
  a_.tcp.Connect();
  const Wire w = Decode(a_.outbox.front());
  ASSERT_EQ(w.data.size(), 11u);
  EXPECT_EQ(static_cast<std::uint8_t>(w.data[2]), 0x1F);
  EXPECT_EQ(static_cast<std::uint8_t>(w.data[3]), 0x90);
}

TEST_F(PseudoTcpTest, ForcefulCloseResetsThePeer) {
  Establish();
  a_.tcp.Close(true);
  ASSERT_EQ(a_.outbox.size(), 4u);
  Bytes reset(24, 0);
  reset[1] = 0x04;
  reset[4] = 0x0B, reset[5] = static_cast<char>(0xAD), reset[6] = static_cast<char>(0xF0), reset[7] = 0x0D;
  for (const auto& p : a_.outbox) EXPECT_EQ(p, reset);
  std::int32_t delay = 0;
  EXPECT_FALSE(a_.tcp.GetClockDelay(now_, &delay));
  Deliver(a_, b_);
  EXPECT_EQ(b_.closed, 54u);
  EXPECT_EQ(b_.tcp.state(), PseudoTcp::TCP_CLOSED);
}

TEST_F(PseudoTcpTest, GracefulCloseKeepsTheClockUntilTheBytesAreOut) {
  Establish();
  const Bytes data = RandomBytes(3000, 1);
  a_.source = &data;
  a_.Push();
  a_.tcp.Close(false);
  std::int32_t delay = 0;
  EXPECT_TRUE(a_.tcp.GetClockDelay(now_, &delay));
  Link link(a_, b_, &now_, {});
  ASSERT_TRUE(link.RunUntil([&] { return a_.tcp.send_buffered() == 0; }, 60000));
  EXPECT_EQ(b_.received, data);
  EXPECT_FALSE(a_.tcp.GetClockDelay(now_, &delay));
  // Data arriving after a close is acknowledged but not kept.
  const Bytes more = RandomBytes(100, 2);
  b_.source = &more;
  b_.Push();
  const std::uint32_t before = a_.tcp.rcv_nxt();
  Deliver(b_, a_);
  EXPECT_EQ(a_.tcp.rcv_nxt(), before + 100);
  EXPECT_EQ(a_.tcp.recv_buffered(), 0u);
}

struct RttCase {
  std::uint32_t rtt;
  std::uint32_t srtt;
  std::uint32_t rtt_var;
  std::uint32_t rto;
};

TEST_F(PseudoTcpTest, FirstRoundTripSampleSetsTheTimeout) {
  for (const RttCase& c : {RttCase{100, 100, 50, 300}, RttCase{10, 10, 5, 250}, RttCase{20000, 20000, 10000, 60000}}) {
    SCOPED_TRACE(c.rtt);
    Side a(kConvA, &now_), b(kConvB, &now_);
    a.tcp.Connect();
    Hand(b, a.outbox.front());
    now_ += c.rtt;
    Hand(a, b.outbox.front());
    EXPECT_EQ(a.tcp.srtt(), c.srtt);
    EXPECT_EQ(a.tcp.rtt_var(), c.rtt_var);
    EXPECT_EQ(a.tcp.rto(), c.rto);
  }
}

TEST_F(PseudoTcpTest, LaterSamplesSmoothTheEstimate) {
  Establish(100);  // srtt 100, rttVar 50
  const Bytes data(10, 'x');
  a_.tcp.Send(data.data(), data.size());
  Deliver(a_, b_);
  now_ += 20;
  Advance(100);  // B's delayed acknowledgement leaves 120 ms after the send
  Deliver(b_, a_);
  // rttVar = (3 * 50 + |120 - 100|) / 4 = 42; srtt = (7 * 100 + 120) / 8 = 102.
  EXPECT_EQ(a_.tcp.rtt_var(), 42u);
  EXPECT_EQ(a_.tcp.srtt(), 102u);
  EXPECT_EQ(a_.tcp.rto(), 102u + 4 * 42);
}

// What A learns from the acknowledgement of data it had to send again.
struct ResentCase {
  const char* name;
  bool old_peer;  // the peer echoes the time of the first copy, as peers did before
};

class PseudoTcpResentTest : public PseudoTcpTest, public ::testing::WithParamInterface<ResentCase> {};

TEST_P(PseudoTcpResentTest, ResentDataGivesNoRoundTripSampleAndTheTimeOutRecovers) {
  Establish(20);  // srtt 20, rto 250
  const Bytes data = RandomBytes(kMss, 21);
  ASSERT_EQ(a_.tcp.Send(data.data(), data.size()), static_cast<int>(kMss));
  const Wire original = Decode(a_.outbox.front());
  Deliver(a_, b_);
  Advance(100);
  ASSERT_EQ(b_.outbox.size(), 1u);
  b_.outbox.clear();  // B's acknowledgement is lost
  // A sends the segment again (loss probe, then time-outs); the copies are lost for 3 s.
  std::optional<Bytes> copy;
  while (!copy) {
    RunClock(a_);
    for (const Bytes& p : a_.outbox) {
      if (now_ - original.ts >= 3000) copy = p;
    }
    a_.outbox.clear();
  }
  ASSERT_EQ(a_.tcp.rto(), 4000u);  // 250 doubled four times
  const std::uint32_t resent_at = now_;
  Hand(b_, *copy);
  std::vector<Wire> acks = TakeAll(b_);
  ASSERT_EQ(acks.size(), 1u);  // a copy of what B has is acknowledged at once
  EXPECT_EQ(acks[0].echo, resent_at);  // the copy's time, not the first one's
  if (GetParam().old_peer) acks[0].echo = original.ts;
  now_ += 20;
  Feed(a_, acks[0]);
  EXPECT_EQ(a_.tcp.snd_una(), a_.tcp.snd_nxt());
  EXPECT_EQ(a_.tcp.srtt(), 20u);
  EXPECT_EQ(a_.tcp.rto(), 4000u);  // the backed-off time-out stands...

  // ...until data sent once is acknowledged.
  ASSERT_EQ(a_.tcp.Send(data.data(), data.size()), static_cast<int>(kMss));
  Deliver(a_, b_);
  while (b_.outbox.empty()) Advance(1);
  Deliver(b_, a_);
  EXPECT_EQ(a_.tcp.snd_una(), a_.tcp.snd_nxt());
  EXPECT_LE(a_.tcp.srtt(), 40u);
  EXPECT_EQ(a_.tcp.rto(), 250u);
}

INSTANTIATE_TEST_SUITE_P(Peers, PseudoTcpResentTest,
                         ::testing::Values(ResentCase{"ThisPeer", false}, ResentCase{"OldPeer", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PseudoTcpTest, EchoIsTheNewestTimestampUpToTheLastAcknowledgement) {
  Establish();
  const std::uint32_t r = b_.tcp.rcv_nxt();
  struct Step {
    const char* name;
    std::uint32_t offset;  // of 100 bytes, from B's first expected byte
    std::uint32_t ts;
    std::uint32_t ack;  // offset acknowledged
    std::uint32_t echo;
  };
  const std::vector<Step> steps = {
      {"in order", 0, 5000, 100, 5000},
      {"a copy sent later", 0, 5200, 100, 5200},
      {"an older copy arriving late", 0, 5100, 100, 5200},
      {"beyond a hole", 200, 5300, 100, 5200},
      {"filling the hole", 100, 5400, 300, 5400},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    Feed(b_, Wire{0, 0, 61440, kConvB, r + step.offset, a_.tcp.rcv_nxt(), step.ts, 0, Bytes(100, 'e')});
    while (b_.outbox.empty()) Advance(1);
    const std::vector<Wire> acks = TakeAll(b_);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].ack, r + step.ack);
    EXPECT_EQ(acks[0].echo, step.echo);
  }
}

// Recovery of a window whose first and third segments are lost, when the first one's
// resend is the loss probe or (the probe lost too) the time-out.
struct HoleCase {
  const char* name;
  bool probe_lost;
};

class PseudoTcpHoleTest : public PseudoTcpTest, public ::testing::WithParamInterface<HoleCase> {};

TEST_P(PseudoTcpHoleTest, EachPartialAcknowledgementResendsTheNextHoleAtOnce) {
  const Bytes warm = RandomBytes(40000, 22);
  ASSERT_NO_FATAL_FAILURE(WarmUp(warm));

  const Bytes data = RandomBytes(4 * kMss, 23);
  ASSERT_EQ(a_.tcp.Send(data.data(), data.size()), static_cast<int>(data.size()));
  const std::vector<Wire> sent = TakeAll(a_);
  ASSERT_EQ(sent.size(), 4u);
  const std::uint32_t sent_at = now_;
  Feed(b_, sent[1]);
  Feed(b_, sent[3]);
  const std::vector<Wire> dups = TakeAll(b_);
  ASSERT_EQ(dups.size(), 2u);
  for (const Wire& dup : dups) Feed(a_, dup);
  ASSERT_TRUE(a_.outbox.empty());  // no more data to send

  RunClock(a_);
  std::vector<Wire> first = TakeAll(a_);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_LT(now_ - sent_at, 250u);  // the probe comes before the time-out
  EXPECT_EQ(a_.tcp.ssthresh(), 2 * kMss);  // and counts as a loss
  EXPECT_EQ(a_.tcp.cwnd(), 2 * kMss);
  Feed(a_, dups[0]);
  EXPECT_EQ(a_.tcp.cwnd(), 3 * kMss);  // a later duplicate inflates the window
  if (GetParam().probe_lost) {
    RunClock(a_);
    first = TakeAll(a_);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(now_ - sent_at, 250u);
    // Only resent segments are out now: duplicates start no fast retransmit.
    for (int i = 0; i < 3; ++i) Feed(a_, dups[0]);
    EXPECT_TRUE(a_.outbox.empty());
  }
  EXPECT_EQ(first[0].seq, sent[0].seq);
  Feed(b_, first[0]);
  Deliver(b_, a_);  // acknowledges up to the third segment
  const std::vector<Wire> next = TakeAll(a_);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].seq, sent[2].seq);
  Feed(b_, next[0]);
  Deliver(b_, a_);
  EXPECT_EQ(a_.tcp.snd_una(), sent[3].seq + kMss);
  b_.Drain();
  Bytes all = warm;
  all.insert(all.end(), data.begin(), data.end());
  EXPECT_EQ(b_.received, all);
}

INSTANTIATE_TEST_SUITE_P(Resends, PseudoTcpHoleTest,
                         ::testing::Values(HoleCase{"ByTheLossProbe", false}, HoleCase{"ByTheTimeOut", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Which in-order segments B acknowledges at once: normally every second one (one alone
// waits 100 ms), and every one for a while after a sign of loss.
struct QuickAckCase {
  const char* name;
  std::vector<std::pair<std::uint32_t, bool>> steps;  // segment index, acknowledged at once
};

class PseudoTcpQuickAckTest : public PseudoTcpTest, public ::testing::WithParamInterface<QuickAckCase> {};

TEST_P(PseudoTcpQuickAckTest, InOrderSegmentsAreAcknowledgedAtOnceAfterASignOfLoss) {
  Establish();
  const std::uint32_t r = b_.tcp.rcv_nxt();
  for (const auto& [index, at_once] : GetParam().steps) {
    SCOPED_TRACE(index);
    Feed(b_, Wire{0, 0, 61440, kConvB, r + 100 * index, a_.tcp.rcv_nxt(), now_, 0, Bytes(100, 'q')});
    ASSERT_EQ(b_.outbox.size(), at_once ? 1u : 0u);
    if (!at_once) Advance(100);
    ASSERT_EQ(b_.outbox.size(), 1u);
    b_.outbox.clear();
  }
}

QuickAckCase SixteenQuickAcks() {
  QuickAckCase c{"ForSixteenSegments", {{0, false}, {0, true}}};
  for (std::uint32_t i = 1; i <= 16; ++i) c.steps.push_back({i, true});
  c.steps.push_back({17, false});
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PseudoTcpQuickAckTest,
    ::testing::Values(QuickAckCase{"NoLoss", {{0, false}, {1, false}}},
                      QuickAckCase{"AfterACopyOfAcknowledgedData", {{0, false}, {0, true}, {1, true}}},
                      QuickAckCase{"AfterASegmentBeyondAHole", {{2, true}, {0, true}, {1, true}}},
                      SixteenQuickAcks()),
    [](const auto& info) { return std::string(info.param.name); });

struct LimitCase {
  const char* name;
  bool established;
  std::uint32_t rtt;
  std::uint32_t sends;
  std::uint32_t cap;
  std::uint32_t probe_after;  // 0: no loss probe
};

TEST_F(PseudoTcpTest, UnacknowledgedSegmentIsSentUpToTheLimitThenCloses) {
  // Once established, a loss probe goes out first, two round trips (at least 25 ms) and
  // the peer's acknowledgement delay after the send; the time-out keeps its own schedule.
  for (const LimitCase& c : {LimitCase{"established", true, 20, 15, 60000, 2 * 20 + 100},
                             LimitCase{"established on a short path", true, 5, 15, 60000, 25 + 100},
                             LimitCase{"handshake", false, 0, 30, 3000, 0}}) {
    SCOPED_TRACE(c.name);
    now_ = 1000;
    Side a(kConvA, &now_), b(kConvB, &now_);
    std::uint32_t seq = 0;
    if (c.established) {
      a.tcp.Connect();
      Hand(b, a.outbox.front());
      now_ += c.rtt;
      Hand(a, b.outbox.front());
      a.outbox.clear();
      a.tcp.Send("data", 4);
      seq = a.tcp.snd_una();
    } else {
      a.tcp.Connect();
    }
    // The clock may turn more often than the segment is due (it never sleeps past
    // 4000 ms); each turn that resends it on time-out must be one RTO after the last.
    std::vector<std::uint32_t> times;
    std::uint32_t timer_start = 0;
    std::uint32_t expected_rto = a.tcp.rto();
    for (int turn = 0; turn < 1000 && !a.closed; ++turn) {
      for (const auto& p : a.outbox) {
        const Wire w = Decode(p);
        if (w.seq != seq || w.data.empty()) continue;
        if (times.empty()) {
          timer_start = now_;
        } else if (c.probe_after != 0 && times.size() == 1) {
          EXPECT_EQ(now_ - times[0], c.probe_after);
        } else {
          EXPECT_EQ(now_ - timer_start, expected_rto);
          expected_rto = std::min(2 * expected_rto, c.cap);
          timer_start = now_;
        }
        times.push_back(now_);
      }
      a.outbox.clear();
      std::int32_t delay = 0;
      ASSERT_TRUE(a.tcp.GetClockDelay(now_, &delay));
      now_ += static_cast<std::uint32_t>(std::max(delay, 0));
      a.tcp.NotifyTimer(now_);
    }
    EXPECT_EQ(now_ - timer_start, expected_rto);  // closed when the next send was due
    EXPECT_EQ(times.size(), c.sends);
    EXPECT_EQ(a.closed, 53u);
    EXPECT_EQ(a.tcp.rto(), c.cap);
  }
}

struct AckCase {
  const char* name;
  std::vector<std::pair<int, std::uint32_t>> deliveries;  // segment index, ms after the first
  std::uint32_t ack_after;                                // ms after the first delivery
  std::uint32_t acked;                                    // segments covered by the ack
};

class PseudoTcpAckTest : public PseudoTcpTest, public ::testing::WithParamInterface<AckCase> {};

TEST_P(PseudoTcpAckTest, AcknowledgementTiming) {
  const AckCase& c = GetParam();
  Establish();
  const Bytes data = RandomBytes(2 * kMss, 3);
  ASSERT_EQ(a_.tcp.Send(data.data(), data.size()), static_cast<int>(data.size()));
  ASSERT_EQ(a_.outbox.size(), 2u);
  const std::uint32_t base = a_.tcp.snd_una();
  const std::uint32_t start = now_;
  for (const auto& [index, at] : c.deliveries) {
    while (now_ - start < at) {
      Advance(1);
      ASSERT_TRUE(b_.outbox.empty()) << "acknowledged early at " << now_ - start;
    }
    Hand(b_, a_.outbox[index]);
  }
  while (b_.outbox.empty() && now_ - start < 1000) Advance(1);
  ASSERT_EQ(b_.outbox.size(), 1u);
  EXPECT_EQ(now_ - start, c.ack_after);
  const Wire ack = Decode(b_.outbox.front());
  EXPECT_TRUE(ack.data.empty());
  EXPECT_EQ(ack.ack, base + c.acked * kMss);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PseudoTcpAckTest,
    ::testing::Values(AckCase{"OneInOrderWaits100ms", {{0, 0}}, 100, 1},
                      AckCase{"SecondWithin100msGoesAtOnce", {{0, 0}, {1, 40}}, 40, 2},
                      AckCase{"OutOfOrderGoesAtOnce", {{1, 0}}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PseudoTcpTest, ThreeDuplicateAcknowledgementsRetransmitOnce) {
  const Bytes warm = RandomBytes(40000, 4);
  ASSERT_NO_FATAL_FAILURE(WarmUp(warm));

  const Bytes data = RandomBytes(5 * kMss, 5);
  ASSERT_EQ(a_.tcp.Send(data.data(), data.size()), static_cast<int>(data.size()));
  ASSERT_EQ(a_.outbox.size(), 5u);
  const std::uint32_t first = a_.tcp.snd_una();
  a_.outbox.pop_front();  // lost
  Deliver(a_, b_);
  const std::vector<Wire> dups = TakeAll(b_);
  ASSERT_EQ(dups.size(), 4u);
  const std::uint32_t probe_timeout = std::max(2 * a_.tcp.srtt(), 25u);
  Advance(probe_timeout - 10);  // the duplicates come late, before any loss probe
  ASSERT_TRUE(a_.outbox.empty());
  for (int i = 0; i < 3; ++i) Feed(a_, dups[i]);
  const std::vector<Wire> resent = TakeAll(a_);
  ASSERT_EQ(resent.size(), 1u);
  EXPECT_EQ(resent[0].seq, first);
  EXPECT_EQ(resent[0].data.size(), kMss);
  const std::uint32_t ssthresh = std::max(5 * kMss / 2, 2 * kMss);
  EXPECT_EQ(a_.tcp.ssthresh(), ssthresh);
  EXPECT_EQ(a_.tcp.cwnd(), ssthresh + 3 * kMss);
  std::int32_t delay = 0;
  ASSERT_TRUE(a_.tcp.GetClockDelay(now_, &delay));
  EXPECT_EQ(delay, static_cast<std::int32_t>(probe_timeout));  // a probe only after a full wait
  Feed(a_, dups[3]);
  EXPECT_EQ(a_.tcp.cwnd(), ssthresh + 4 * kMss);
  EXPECT_TRUE(a_.outbox.empty());

  Feed(b_, resent[0]);
  Deliver(b_, a_);
  EXPECT_EQ(a_.tcp.snd_una(), first + 5 * kMss);
  EXPECT_EQ(a_.tcp.dup_acks(), 0u);
  EXPECT_EQ(b_.received.size(), warm.size() + data.size());
}

TEST_F(PseudoTcpTest, ZeroWindowIsProbedAndSilenceCloses) {
  Establish();
  b_.auto_read = false;
  const Bytes data = RandomBytes(100000, 6);
  a_.source = &data;
  a_.Push();
  Link link(a_, b_, &now_, {});
  ASSERT_TRUE(link.RunUntil([&] { return a_.tcp.snd_wnd() == 0; }, 60000));
  Deliver(a_, b_);
  Deliver(b_, a_);
  EXPECT_EQ(b_.tcp.rcv_wnd(), 0u);

  // Probes go out each RTO, sequence sndNxt - 1; the peer answers while it can.
  std::uint32_t last_probe = 0;
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t rto = a_.tcp.rto();
    RunClock(a_);
    std::vector<Wire> probes = TakeAll(a_);
    ASSERT_EQ(probes.size(), 1u);
    if (i > 0) {
      EXPECT_EQ(now_ - last_probe, rto);
    }
    last_probe = now_;
    EXPECT_EQ(probes[0].seq, a_.tcp.snd_nxt() - 1);
    EXPECT_TRUE(probes[0].data.empty());
    Feed(b_, probes[0]);
    Deliver(b_, a_);
  }
  // The reader takes bytes: the window reopens and the stream goes on.
  b_.auto_read = true;
  b_.Drain();
  ASSERT_TRUE(link.RunUntil([&] { return b_.received.size() == data.size(); }, 600000));
  EXPECT_EQ(b_.received, data);

  // Window shut again and the peer falls silent: 15 s after its last packet, 53.
  b_.auto_read = false;
  const Bytes more = RandomBytes(100000, 8);
  a_.source = &more;
  a_.sent = 0;
  a_.Push();
  ASSERT_TRUE(link.RunUntil([&] { return a_.tcp.snd_wnd() == 0; }, 60000));
  const std::uint32_t last_reply = now_;
  while (!a_.closed) {
    RunClock(a_);
    a_.outbox.clear();
    if (!a_.closed) {
      ASSERT_LT(now_ - last_reply, 15000u);
    }
  }
  EXPECT_EQ(a_.closed, 53u);
  EXPECT_GE(now_ - last_reply, 15000u);
}

TEST_F(PseudoTcpTest, PartialAcknowledgementKeepsSegmentsContiguous) {
  Establish();
  const Bytes data = RandomBytes(3 * kMss, 9);
  a_.tcp.Send(data.data(), kMss);
  a_.tcp.Send(data.data() + kMss, 2 * kMss);
  a_.outbox.clear();
  const std::uint32_t una = a_.tcp.snd_una();
  Feed(a_, Wire{0, 0, 61440, kConvA, b_.tcp.snd_nxt(), una + 100, now_, 0, {}});
  EXPECT_EQ(a_.tcp.snd_una(), una + 100);
  EXPECT_EQ(a_.tcp.send_buffered(), 3 * kMss - 100);
  a_.outbox.clear();
  const auto segments = a_.tcp.send_segments();
  ASSERT_FALSE(segments.empty());
  std::uint32_t expect = a_.tcp.snd_una();
  for (const auto& s : segments) {
    EXPECT_EQ(s.seq, expect);
    expect += s.len;
  }
  EXPECT_EQ(expect, una + 3 * kMss);
  // What is resent starts at the new sndUna.
  RunClock(a_);
  const auto resent = TakeAll(a_);
  ASSERT_FALSE(resent.empty());
  EXPECT_EQ(resent[0].seq, una + 100);
  EXPECT_TRUE(std::equal(resent[0].data.begin(), resent[0].data.end(), data.begin() + 100));
}

TEST_F(PseudoTcpTest, ShortSendWaitsForAnAcknowledgementWhileBytesAreInFlight) {
  Establish();
  a_.tcp.Send("first", 5);
  ASSERT_EQ(a_.outbox.size(), 1u);
  a_.tcp.Send("second", 6);
  EXPECT_EQ(a_.outbox.size(), 1u);
  Deliver(a_, b_);
  Advance(100);
  Deliver(b_, a_);
  ASSERT_EQ(a_.outbox.size(), 1u);
  EXPECT_EQ(Decode(a_.outbox.front()).data, Bytes({'s', 'e', 'c', 'o', 'n', 'd'}));
}

TEST_F(PseudoTcpTest, CarrierRefusingLargePacketsWalksThePacketSizesDown) {
  auto small = [](std::size_t len) { return len > 576 ? IPseudoTcpNotify::WR_TOO_LARGE : IPseudoTcpNotify::WR_SUCCESS; };
  a_.carrier = small;
  b_.carrier = small;
  const Bytes data = RandomBytes(300000, 10);
  a_.source = &data;
  Link link(a_, b_, &now_, {0.01, 0, 0, 10, 2});
  a_.tcp.Connect();
  ASSERT_TRUE(link.RunUntil([&] { return b_.received.size() == data.size() || a_.closed; }, 3600 * 1000));
  EXPECT_EQ(b_.received, data);
  EXPECT_EQ(a_.tcp.mss(), 392u);
  EXPECT_EQ(a_.tcp.mtu_level(), 8u);
}

struct RefuseCase {
  const char* name;
  bool established;
  IPseudoTcpNotify::WriteResult result;
};

TEST_F(PseudoTcpTest, CarrierRefusingEverySizeClosesAtTheNextClock) {
  for (const RefuseCase& c : {RefuseCase{"connect, too large", false, IPseudoTcpNotify::WR_TOO_LARGE},
                              RefuseCase{"data, too large", true, IPseudoTcpNotify::WR_TOO_LARGE},
                              RefuseCase{"data, failed", true, IPseudoTcpNotify::WR_FAIL}}) {
    SCOPED_TRACE(c.name);
    now_ = 1000;
    Side a(kConvA, &now_), b(kConvB, &now_);
    a.tcp.SetAdvisedMtu(kMtu);
    if (c.established) {
      a.tcp.Connect();
      Hand(b, a.outbox.front());
      Hand(a, b.outbox.front());
      a.outbox.clear();
      a.carrier = [&c](std::size_t) { return c.result; };
      EXPECT_EQ(a.tcp.Send("data", 4), 4);
    } else {
      a.carrier = [&c](std::size_t) { return c.result; };
      a.tcp.Connect();
    }
    EXPECT_TRUE(a.outbox.empty());
    EXPECT_FALSE(a.closed);
    // The retransmission timer runs: its first turn closes the connection.
    const std::uint32_t start = now_;
    const std::uint32_t rto = a.tcp.rto();
    for (int turn = 0; turn < 10 && !a.closed; ++turn) {
      std::int32_t delay = 0;
      ASSERT_TRUE(a.tcp.GetClockDelay(now_, &delay));
      now_ += static_cast<std::uint32_t>(std::max(delay, 0));
      a.tcp.NotifyTimer(now_);
    }
    EXPECT_EQ(a.closed, 53u);
    EXPECT_EQ(now_ - start, rto);
  }
}

struct RefusalCase {
  const char* name;
  Bytes packet;
  std::string line;  // empty: no line at all
};

TEST_F(PseudoTcpTest, MalformedPacketsAreRefused) {
  Establish();
  auto connect = [](Bytes data) {
    return Encode(Wire{0, 0x02, 61440, kConvA, 0, 0, 0, 0, std::move(data)});
  };
  Bytes huge = Encode(Wire{0, 0, 61440, kConvA, 0, 0, 0, 0, Bytes(65536 - 24, 'x')});
  const std::vector<RefusalCase> cases = {
      {"short", Bytes(23, 0), ""},
      {"huge", huge, "NotifyPacket: packet too large"},
      {"no control code", connect(Bytes(7, 0)), "process: Missing control code"},
      {"unknown control code", connect({1, 1, 0, 0, 0, 0, 0, 0}), std::string("process: Unknown control code: \x01")},
      {"foreign conversation", Encode(Wire{0, 0, 61440, kConvB, 0, 0, 0, 0, {}}), "process: wrong conversation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogLines log;
    const std::uint32_t rcv_nxt = a_.tcp.rcv_nxt();
    EXPECT_FALSE(a_.tcp.NotifyPacket(c.packet.data(), c.packet.size()));
    if (c.line.empty()) {
      EXPECT_TRUE(log.lines().empty());
    } else {
      EXPECT_TRUE(log.Contains(c.line)) << c.line;
    }
    EXPECT_EQ(a_.tcp.state(), PseudoTcp::TCP_ESTABLISHED);
    EXPECT_EQ(a_.tcp.rcv_nxt(), rcv_nxt);
  }
}

TEST_F(PseudoTcpTest, StreamCrossesTheSequenceWrap) {
  a_.tcp.SetInitialSequencesForTesting(0xFFFFFFFFu - 20000, 0xFFFFF000u);
  b_.tcp.SetInitialSequencesForTesting(0xFFFFF000u, 0xFFFFFFFFu - 20000);
  const Bytes data = RandomBytes(400000, 11);
  const Bytes back = RandomBytes(200000, 12);
  a_.source = &data;
  b_.source = &back;
  Link link(a_, b_, &now_, {0.03, 0.02, 0.01, 10, 5});
  a_.tcp.Connect();
  ASSERT_TRUE(link.RunUntil(
      [&] { return (b_.received.size() == data.size() && a_.received.size() == back.size()) || a_.closed || b_.closed; },
      3600 * 1000));
  EXPECT_EQ(b_.received, data);
  EXPECT_EQ(a_.received, back);
  EXPECT_LT(a_.tcp.snd_nxt(), 0x80000000u);  // it did wrap
}

TEST_F(PseudoTcpTest, WindowScaleIsClampedAndOnlyTheFirstConnectMessageCounts) {
  auto connect = [](std::uint32_t conv, std::uint8_t shift) {
    return Wire{0, 0x02, 61440, kConvA, 0, 0, 0, 0,
                {0, 1, static_cast<char>(0xFF), static_cast<char>(0xFF), static_cast<char>(conv >> 24),
                 static_cast<char>(conv >> 16), static_cast<char>(conv >> 8), static_cast<char>(conv), 3, 1,
                 static_cast<char>(shift)}};
  };
  Feed(a_, connect(kConvB, 32));
  EXPECT_EQ(a_.tcp.state(), PseudoTcp::TCP_SYN_RECEIVED);
  EXPECT_EQ(a_.tcp.peer_conversation(), kConvB);
  EXPECT_EQ(a_.tcp.send_window_shift(), 14u);
  Feed(a_, connect(0xDEAD, 2));
  EXPECT_EQ(a_.tcp.peer_conversation(), kConvB);
  EXPECT_EQ(a_.tcp.send_window_shift(), 14u);
}

TEST_F(PseudoTcpTest, OptionsAreWalkedSafely) {
  struct OptionCase {
    const char* name;
    Bytes options;
    std::string line;
    std::uint32_t shift;
  };
  const std::vector<OptionCase> cases = {
      {"padding then scale", {1, 1, 3, 1, 5}, "", 5},
      {"no scale", {0}, "Peer doesn't support window scaling", 0},
      {"length past the end", {3, 9, 1}, "Invalid option length received.", 0},
      {"kind without length", {3}, "Invalid option length received.", 0},
      {"scale of two bytes", {3, 2, 1, 1}, "applyOption: Invalid window scale option received.", 0},
      {"mss option", {2, 2, 5, 0, 3, 1, 2}, "Peer specified MSS option which is not supported.", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Side side(kConvA, &now_);
    Bytes data = {0, 1, 0, 0, 0, 0, 0, 1};
    data.insert(data.end(), c.options.begin(), c.options.end());
    LogLines log;
    const Bytes p = Encode(Wire{0, 0x02, 61440, kConvA, 0, 0, 0, 0, data});
    EXPECT_TRUE(side.tcp.NotifyPacket(p.data(), p.size()));
    EXPECT_EQ(side.tcp.send_window_shift(), c.shift);
    if (!c.line.empty()) {
      EXPECT_TRUE(log.Contains(c.line)) << c.line;
    }
  }
}

TEST_F(PseudoTcpTest, ReplayedOutOfOrderSegmentAddsNoRange) {
  Establish();
  b_.auto_read = false;
  const Bytes data = RandomBytes(2 * kMss, 13);
  a_.tcp.Send(data.data(), data.size());
  ASSERT_EQ(a_.outbox.size(), 2u);
  const Bytes second = a_.outbox[1];
  for (int i = 0; i < 50; ++i) b_.tcp.NotifyPacket(second.data(), second.size());
  ASSERT_EQ(b_.tcp.recv_ranges().size(), 1u);
  EXPECT_EQ(b_.tcp.recv_ranges()[0].len, kMss);
  b_.tcp.NotifyPacket(a_.outbox[0].data(), a_.outbox[0].size());
  EXPECT_TRUE(b_.tcp.recv_ranges().empty());
  b_.Drain();
  EXPECT_EQ(b_.received, data);
}

TEST_F(PseudoTcpTest, SegmentBeyondTheFreeRoomIsDropped) {
  Establish();
  const std::uint32_t rcv_nxt = b_.tcp.rcv_nxt();
  for (std::uint32_t offset : {61440u, 61440u + 10, 70000u}) {
    SCOPED_TRACE(offset);
    Feed(b_, Wire{0, 0, 61440, kConvB, rcv_nxt + offset, a_.tcp.rcv_nxt(), now_, 0, Bytes(500, 'z')});
    EXPECT_TRUE(b_.tcp.recv_ranges().empty());
    EXPECT_EQ(b_.tcp.rcv_nxt(), rcv_nxt);
  }
  // One that reaches past the room keeps the part that fits.
  Feed(b_, Wire{0, 0, 61440, kConvB, rcv_nxt + 61000, a_.tcp.rcv_nxt(), now_, 0, Bytes(500, 'z')});
  ASSERT_EQ(b_.tcp.recv_ranges().size(), 1u);
  EXPECT_EQ(b_.tcp.recv_ranges()[0].len, 440u);
}

// Numbers half the space away compare as before and after at once; numbers just behind
// or ahead of the window are the peer's to choose. None of them is kept or taken as an
// acknowledgement, a segment reaching back across rcv_nxt keeps only its new bytes, and
// the stream still arrives whole.
TEST_F(PseudoTcpTest, SequenceNumbersAroundTheWindowAreKeptOnlyWhereTheyFit) {
  Establish();
  b_.auto_read = false;
  const Bytes data = RandomBytes(2 * kMss, 16);
  a_.tcp.Send(data.data(), data.size());
  ASSERT_EQ(a_.outbox.size(), 2u);
  const std::uint32_t rcv_nxt = b_.tcp.rcv_nxt();
  const std::uint32_t snd_una = b_.tcp.snd_una();
  const std::uint32_t ack = a_.tcp.rcv_nxt();
  struct Case {
    const char* name;
    std::uint32_t seq;
    std::uint32_t ack;
    Bytes data;
  };
  Bytes straddling(10, 'z');
  straddling.insert(straddling.end(), data.begin(), data.begin() + 490);
  const std::vector<Case> cases = {
      {"half the space ahead", rcv_nxt + 0x80000000u, ack, Bytes(500, 'z')},
      {"just within half the space", rcv_nxt + 0x7FFFFFFFu, ack, Bytes(500, 'z')},
      {"far behind", rcv_nxt - 0x7FFFFFFFu, ack, Bytes(500, 'z')},
      {"right behind", rcv_nxt - 500, ack, Bytes(500, 'z')},
      {"across rcv_nxt", rcv_nxt - 10, ack, straddling},
      {"acknowledging what was never sent", rcv_nxt + 490, snd_una + 1, {}},
      {"acknowledging half the space ahead", rcv_nxt + 490, snd_una + 0x80000000u, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Feed(b_, Wire{0, 0, 61440, kConvB, c.seq, c.ack, now_, 0, c.data});
    EXPECT_TRUE(b_.tcp.recv_ranges().empty());
    EXPECT_EQ(b_.tcp.snd_una(), snd_una);
  }
  EXPECT_EQ(b_.tcp.rcv_nxt(), rcv_nxt + 490);
  Deliver(a_, b_);
  b_.Drain();
  EXPECT_EQ(b_.received, data);
  EXPECT_TRUE(b_.tcp.recv_ranges().empty());
  EXPECT_EQ(b_.tcp.state(), PseudoTcp::TCP_ESTABLISHED);
}

TEST_F(PseudoTcpTest, AdvisedPacketSizeMustLeaveRoomForData) {
  for (std::uint32_t size : {0u, 100u, 116u, 65536u}) EXPECT_FALSE(a_.tcp.SetAdvisedMtu(size)) << size;
  EXPECT_TRUE(a_.tcp.SetAdvisedMtu(117));
  Establish();
  EXPECT_EQ(a_.tcp.mss(), 1u);
  EXPECT_EQ(a_.tcp.mtu_level(), 9u);
}

TEST_F(PseudoTcpTest, RandomMutationsOfSegmentsNeverBreakTheConnection) {
  Establish();
  const Bytes data = RandomBytes(20000, 14);
  a_.source = &data;
  std::vector<Bytes> samples;
  a_.Push();
  samples.insert(samples.end(), a_.outbox.begin(), a_.outbox.end());
  samples.push_back(Encode(Wire{0, 0x02, 61440, kConvB, 0, 0, 0, 0, {0, 1, 0, 0, 0, 0, 0, 1, 3, 1, 0}}));
  std::mt19937 rng(15);
  LogLines quiet;
  for (int i = 0; i < 20000; ++i) {
    Bytes p = samples[rng() % samples.size()];
    switch (rng() % 5) {
      case 0: p.resize(rng() % (p.size() + 1)); break;
      case 1:
        for (int k = 0; k < 4; ++k) p[rng() % p.size()] = static_cast<char>(rng());
        break;
      case 2: p.resize(p.size() + rng() % 70000, static_cast<char>(rng())); break;
      case 3:
        p[1] = static_cast<char>(rng() % 8 & ~0x04);
        p.resize(24 + 8 + rng() % 16, static_cast<char>(rng()));
        break;
      default:
        for (int k = 8; k < 24 && k < static_cast<int>(p.size()); ++k) p[k] = static_cast<char>(rng());
    }
    if (p.size() > 1) p[1] = static_cast<char>(p[1] & ~0x04);  // a reset would only end the test
    b_.tcp.NotifyPacket(p.data(), p.size());
    b_.outbox.clear();
    if (i % 100 == 0) Advance(50);
    b_.outbox.clear();
    a_.outbox.clear();
  }
  ASSERT_NE(b_.tcp.state(), PseudoTcp::TCP_CLOSED);
  // The receive side's bookkeeping still holds together.
  EXPECT_LE(b_.tcp.rcv_wnd(), PseudoTcp::kRecvBufferSize);
  EXPECT_LE(b_.tcp.recv_buffered(), PseudoTcp::kRecvBufferSize);
  const auto ranges = b_.tcp.recv_ranges();
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    EXPECT_GT(ranges[i].len, 0u);
    EXPECT_TRUE(SeqBefore(b_.tcp.rcv_nxt(), ranges[i].seq));
    if (i > 0) {
      EXPECT_TRUE(SeqBefore(ranges[i - 1].seq + ranges[i - 1].len, ranges[i].seq));
    }
  }
  std::uint32_t expect = b_.tcp.snd_una();
  for (const auto& s : b_.tcp.send_segments()) {
    EXPECT_EQ(s.seq, expect);
    expect += s.len;
  }
}

// The 32-bit millisecond clock passes 0 every 49.7 days, and a time of 0 is a time like any
// other: a segment sent then is still timed, and an acknowledgement due from then still leaves.
enum class ZeroMoment {
  kConnect,                // A connects while the clock reads 0
  kData,                   // A sends its first data at 0
  kAckLeavesDataInFlight,  // an acknowledgement reaches A at 0 with a segment still out
  kDelayedAck,             // B receives a lone segment at 0
};

struct ClockZeroCase {
  const char* name;
  ZeroMoment moment;
};

class PseudoTcpClockZeroTest : public PseudoTcpTest, public ::testing::WithParamInterface<ClockZeroCase> {
 protected:
  PseudoTcpClockZeroTest() : PseudoTcpTest(0u - 1000) {}
};

TEST_P(PseudoTcpClockZeroTest, SegmentsSentAtClockZeroAreTimed) {
  const ZeroMoment moment = GetParam().moment;
  Link link(a_, b_, &now_, {0, 0, 0, 10, 1});
  // Every segment with data that A sends while the clock reads 0 is lost.
  std::size_t lost = 0;
  link.set_script(0, [&lost](std::size_t, Bytes& packet) {
    const Wire w = Decode(packet);
    if (w.ts != 0 || w.data.empty()) return 1;
    ++lost;
    return 0;
  });
  Bytes data = RandomBytes(3 * kMss, 31);
  switch (moment) {
    case ZeroMoment::kConnect:
      now_ = 0;
      a_.source = &data;
      ASSERT_EQ(a_.tcp.Connect(), 0);
      break;
    case ZeroMoment::kData:
      ASSERT_NO_FATAL_FAILURE(Establish());
      now_ = 0;
      a_.source = &data;
      a_.Push();
      break;
    case ZeroMoment::kAckLeavesDataInFlight: {
      // Segments of 180 bytes, so that two fit the first window, on a 200 ms round trip,
      // so that A owes no timer between its send and the acknowledgement.
      ASSERT_TRUE(a_.tcp.SetAdvisedMtu(296));
      now_ = 0u - 400;
      ASSERT_NO_FATAL_FAILURE(Establish(200));
      ASSERT_EQ(now_, 0u - 100);
      data.resize(360);
      ASSERT_EQ(a_.tcp.Send(data.data(), data.size()), 360);
      ASSERT_EQ(a_.outbox.size(), 2u);
      Hand(b_, *a_.Take());
      a_.outbox.clear();  // the second segment is lost
      std::int32_t delay = 0;
      ASSERT_TRUE(a_.tcp.GetClockDelay(now_, &delay));
      ASSERT_GT(delay, 100);
      now_ = 0;
      b_.tcp.NotifyTimer(now_);  // B's delayed acknowledgement of the first segment
      ASSERT_EQ(b_.outbox.size(), 1u);
      Hand(a_, *b_.Take());
      ASSERT_EQ(a_.tcp.snd_nxt() - a_.tcp.snd_una(), 180u);
      break;
    }
    case ZeroMoment::kDelayedAck:
      ASSERT_NO_FATAL_FAILURE(Establish());
      data.resize(100);
      now_ = 0u - 10;  // one link delay before 0
      a_.source = &data;
      a_.Push();
      break;
  }
  ASSERT_TRUE(link.RunUntil(
      [&] {
        return (b_.received.size() >= data.size() && a_.tcp.snd_una() == a_.tcp.snd_nxt()) || a_.closed ||
               b_.closed;
      },
      60000))
      << "nothing was resent";
  EXPECT_FALSE(a_.closed);
  EXPECT_EQ(b_.received, data);
  if (moment == ZeroMoment::kConnect || moment == ZeroMoment::kData) {
    EXPECT_EQ(lost, 1u);
  }
  if (moment == ZeroMoment::kDelayedAck) {
    // B's acknowledgement leaves 100 ms after 0 and reaches A one link delay later, before
    // A would resend anything.
    EXPECT_EQ(now_, 110u);
    EXPECT_EQ(link.retransmits(0), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Moments, PseudoTcpClockZeroTest,
                         ::testing::Values(ClockZeroCase{"Connect", ZeroMoment::kConnect},
                                           ClockZeroCase{"FirstData", ZeroMoment::kData},
                                           ClockZeroCase{"AckLeavingDataInFlight", ZeroMoment::kAckLeavesDataInFlight},
                                           ClockZeroCase{"DelayedAck", ZeroMoment::kDelayedAck}),
                         [](const auto& info) { return std::string(info.param.name); });

// Handshakes over a lossy, reordering link, with scripted fates for the first copies of
// each side's connect message and damaged copies of a first segment; both streams must
// arrive whole.
struct Damage {
  enum Target { kConnect, kData };  // the first connect message, or data segment
  enum Field { kAck, kWindow };
  Target target;
  Field field;
  std::uint32_t value;
};

struct HandshakeCase {
  const char* name;
  bool simultaneous;  // both sides connect (two peers that each know the other)
  std::uint32_t mtu;  // the packet size both sides advise
  // How many copies of each of a side's first connect messages the link takes: 0 lost,
  // 2 duplicated; later ones go through once.
  std::vector<int> a_connects;
  std::vector<int> b_connects;
  // The first of A's or B's packets of the target kind that gets through arrives with the
  // field changed, as a stale or damaged copy would.
  std::optional<Damage> a_damage;
  std::optional<Damage> b_damage;
  LinkModel model;
  std::size_t bytes = 60000;  // each way
};

Link::Script SideScript(std::vector<int> fates, std::optional<Damage> damage) {
  return [fates = std::move(fates), damage, seen = std::size_t{0}](std::size_t, Bytes& packet) mutable {
    const bool control = (static_cast<std::uint8_t>(packet[1]) & PseudoTcp::kFlagControl) != 0;
    int copies = 1;
    if (control) {
      const std::size_t copy = seen++;
      copies = copy < fates.size() ? fates[copy] : 1;
    }
    const Damage::Target target = control ? Damage::kConnect : Damage::kData;
    if (copies > 0 && damage && damage->target == target && (control || packet.size() > 24)) {
      Wire w = Decode(packet);
      if (damage->field == Damage::kAck) {
        w.ack = damage->value;
      } else {
        w.window = static_cast<std::uint16_t>(damage->value);
      }
      packet = Encode(w);
      damage.reset();
    }
    return copies;
  };
}

class PseudoTcpHandshakeTest : public PseudoTcpTest, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(PseudoTcpHandshakeTest, BothStreamsArriveWhole) {
  const HandshakeCase& c = GetParam();
  Side a(kConvA, &now_), b(kConvB, &now_);
  ASSERT_TRUE(a.tcp.SetAdvisedMtu(c.mtu));
  ASSERT_TRUE(b.tcp.SetAdvisedMtu(c.mtu));
  const Bytes to_b = RandomBytes(c.bytes, 41);
  const Bytes to_a = RandomBytes(c.bytes, 42);
  a.source = &to_b;
  b.source = &to_a;
  Link link(a, b, &now_, c.model);
  link.set_script(0, SideScript(c.a_connects, c.a_damage));
  link.set_script(1, SideScript(c.b_connects, c.b_damage));
  ASSERT_EQ(a.tcp.Connect(), 0);
  if (c.simultaneous) {
    ASSERT_EQ(b.tcp.Connect(), 0);
  }
  const bool done = link.RunUntil(
      [&] {
        return (a.received.size() >= to_a.size() && b.received.size() >= to_b.size()) || a.closed || b.closed;
      },
      600 * 1000);
  EXPECT_TRUE(done) << "the handshake hangs";
  EXPECT_FALSE(a.closed);
  EXPECT_FALSE(b.closed);
  EXPECT_EQ(a.tcp.state(), PseudoTcp::TCP_ESTABLISHED);
  EXPECT_EQ(b.tcp.state(), PseudoTcp::TCP_ESTABLISHED);
  EXPECT_TRUE(b.received == to_b) << "B received " << b.received.size() << " bytes, not the stream A sent";
  EXPECT_TRUE(a.received == to_a) << "A received " << a.received.size() << " bytes, not the stream B sent";
  if (!c.simultaneous && a.opened_at && b.opened_at) {
    // The listener opens on an acknowledgement of its connect message, which the
    // connecting side sends only once that message has opened it.
    EXPECT_LT(*a.opened_at, *b.opened_at) << "the listener opened before the peer had its connect message";
  }
}

// What the connecting side sends as it opens acknowledges the listener's connect message,
// so the listener opens one link delay after it.
TEST_F(PseudoTcpTest, ListenerOpensOnTheFirstSegmentOfTheOpenedPeer) {
  for (const std::uint32_t mtu : {296u, kMtu}) {
    SCOPED_TRACE(mtu);
    Side a(kConvA, &now_), b(kConvB, &now_);
    ASSERT_TRUE(a.tcp.SetAdvisedMtu(mtu));
    ASSERT_TRUE(b.tcp.SetAdvisedMtu(mtu));
    const Bytes data = RandomBytes(5000, 43);
    a.source = &data;
    Link link(a, b, &now_, {0, 0, 0, 10, 1});
    ASSERT_EQ(a.tcp.Connect(), 0);
    ASSERT_TRUE(link.RunUntil([&] { return b.received.size() >= data.size() || a.closed || b.closed; }, 60000));
    EXPECT_EQ(b.received, data);
    ASSERT_TRUE(a.opened_at && b.opened_at);
    EXPECT_EQ(*b.opened_at - *a.opened_at, 10u);
  }
}

constexpr LinkModel kClean{0, 0, 0, 10, 1};
constexpr LinkModel kLossy{0.1, 0.1, 0.02, 10, 3};
constexpr LinkModel kReordering{0, 0.3, 0, 5, 4};
constexpr Damage ConnectAck(std::uint32_t ack) { return {Damage::kConnect, Damage::kAck, ack}; }
constexpr Damage ConnectWindow(std::uint32_t window) { return {Damage::kConnect, Damage::kWindow, window}; }
constexpr Damage DataAck(std::uint32_t ack) { return {Damage::kData, Damage::kAck, ack}; }

INSTANTIATE_TEST_SUITE_P(
    Patterns, PseudoTcpHandshakeTest,
    ::testing::Values(
        HandshakeCase{"Clean", false, kMtu, {}, {}, {}, {}, kClean},
        HandshakeCase{"ListenerConnectLost", false, kMtu, {}, {0}, {}, {}, kClean},
        HandshakeCase{"ListenerConnectLostTwiceSmallPackets", false, 296, {}, {0, 0}, {}, {}, kClean},
        HandshakeCase{"ListenerConnectLostLossy", false, 296, {}, {0}, {}, {}, kLossy},
        // The listener answers the second copy with an acknowledgement, which draws one from
        // the connecting side that does not acknowledge the listener's connect message.
        HandshakeCase{"ListenerConnectLostPeerConnectDuplicated", false, 296, {2}, {0}, {}, {}, kClean},
        HandshakeCase{"ListenerConnectLostPeerConnectDuplicatedReordering", false, 296, {2}, {0}, {}, {},
                      kReordering},
        HandshakeCase{"ListenerConnectLostTwicePeerConnectDuplicated", false, kMtu, {2}, {0, 0}, {}, {}, kClean},
        // The connecting side sends all it has as it opens, before it has taken the
        // listener's connect message into account: the listener keeps the bytes and
        // hands them over when a later acknowledgement opens it.
        HandshakeCase{"ListenerConnectLostPeerConnectDuplicatedFewBytes", false, kMtu, {2}, {0}, {}, {}, kClean,
                      100},
        HandshakeCase{"SimultaneousClean", true, kMtu, {}, {}, {}, {}, kClean},
        HandshakeCase{"SimultaneousConnectLost", true, kMtu, {0}, {}, {}, {}, kClean},
        HandshakeCase{"SimultaneousConnectLostTwice", true, kMtu, {0, 0}, {}, {}, {}, kClean},
        HandshakeCase{"SimultaneousConnectLostTwiceSmallPackets", true, 296, {0, 0}, {}, {}, {}, kClean},
        HandshakeCase{"SimultaneousConnectLostThriceReordering", true, 296, {0, 0, 0}, {}, {}, {}, kReordering},
        HandshakeCase{"SimultaneousLossy", true, 296, {0}, {0}, {}, {}, kLossy},
        // Segments of one byte: the connect message is resent after the MSS is known.
        HandshakeCase{"SimultaneousTinyPackets", true, 117, {0}, {}, {}, {}, kClean, 1500},
        HandshakeCase{"ConnectAckInsideOurConnect", true, kMtu, {0}, {}, {}, ConnectAck(5), kClean},
        HandshakeCase{"ConnectAckInsideOurConnectLossy", true, 296, {0}, {}, {}, ConnectAck(10), kLossy},
        HandshakeCase{"ListenerConnectAckInsideOurConnect", false, kMtu, {}, {}, {}, ConnectAck(1), kClean},
        HandshakeCase{"ListenerConnectAckInsideOurConnectLost", false, 296, {}, {1, 0}, {}, ConnectAck(5),
                      kReordering},
        // A window smaller than a connect message does not hold the listener's back.
        HandshakeCase{"ConnectOffersTinyWindow", false, kMtu, {}, {}, ConnectWindow(5), {}, kClean},
        HandshakeCase{"ConnectOffersTinyWindowLossy", false, 296, {}, {}, ConnectWindow(10), {}, kLossy},
        // The connecting side's only data segment reaches the listener acknowledging nothing
        // of its connect message: the bytes are kept, and read once a later segment opens it.
        HandshakeCase{"DataBeforeTheListenerOpens", false, kMtu, {}, {}, DataAck(0), {}, kClean, 100}),
    [](const auto& info) { return std::string(info.param.name); });

// Bytes that arrive before the peer's connect message, at the sequence numbers that
// message is to take (a copy of it whose control flag was lost, a stray segment of an
// earlier connection), have no place in the stream yet: they are neither kept nor
// acknowledged, and the stream behind the real connect message arrives as it was sent.
TEST_F(PseudoTcpTest, BytesBeforeThePeersConnectMessageAreNeitherKeptNorAcknowledged) {
  const Bytes connect_unflagged = {0, 1, static_cast<char>(0xFF), static_cast<char>(0xFF),
                                   static_cast<char>(kConvA >> 24), static_cast<char>(kConvA >> 16),
                                   static_cast<char>(kConvA >> 8), static_cast<char>(kConvA), 3, 1, 0};
  struct Case {
    const char* name;
    bool to_connecting_side;  // else to the listener, before anything else
    Bytes stray;
  };
  const std::vector<Case> cases = {
      {"listener, a connect message without its flag", false, connect_unflagged},
      {"listener, five stray bytes", false, {'s', 't', 'r', 'a', 'y'}},
      {"connecting side, five stray bytes", true, {'s', 't', 'r', 'a', 'y'}},
      {"connecting side, twenty stray bytes", true, Bytes(20, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Side a(kConvA, &now_), b(kConvB, &now_);
    ASSERT_TRUE(a.tcp.SetAdvisedMtu(kMtu));
    ASSERT_TRUE(b.tcp.SetAdvisedMtu(kMtu));
    // A connects to B; the stream goes to the side that gets the stray bytes.
    Side& receiver = c.to_connecting_side ? a : b;
    Side& sender = c.to_connecting_side ? b : a;
    const Bytes data = RandomBytes(3000, 44);
    sender.source = &data;
    if (c.to_connecting_side) {
      ASSERT_EQ(a.tcp.Connect(), 0);
    }
    Feed(receiver, Wire{0, 0, 61440, receiver.tcp.conversation(), 0, 0, now_, 0, c.stray});
    EXPECT_EQ(receiver.tcp.rcv_nxt(), 0u);
    EXPECT_TRUE(receiver.tcp.recv_ranges().empty());
    now_ += 200;  // past any delayed acknowledgement
    receiver.tcp.NotifyTimer(now_);
    for (const Bytes& p : receiver.outbox) {
      EXPECT_EQ(Decode(p).ack, 0u) << "acknowledged the stray bytes";
    }
    if (!c.to_connecting_side) {
      ASSERT_EQ(a.tcp.Connect(), 0);
    }
    Link link(a, b, &now_, kClean);
    ASSERT_TRUE(link.RunUntil([&] { return receiver.received.size() >= data.size() || a.closed || b.closed; },
                              60000));
    EXPECT_EQ(receiver.received, data);
  }
}

}  // namespace
}  // namespace duv::pseudotcp_test
