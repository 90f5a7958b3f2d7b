/*
 * Drives the link with explicit times, without a clock or a thread: sending fixes when a datagram
 * is due, and a delivery call hands over what is due by the time given. The tests check that a
 * seed fixes the random choices, that their rates follow the model, and that order and timing
 * hold, also when the model changes or the receiver sends during a delivery.
 */
#include "tools/lossy-link/lossy_link.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace lossylink {
namespace {

// Sends `count` one-byte datagrams one ms apart and delivers as time passes.
std::string RunTrace(const LinkModel& model, uint64_t seed, int count) {
  LossyLink link(model, seed);
  link.EnableTrace(true);
  int64_t now = 0;
  // Datagram i is sent at i ms, and sending comes before delivering within each millisecond. The
  // loop after this one jumps from due time to due time until nothing is queued.
  for (int i = 0; i < count; ++i, ++now) {
    const uint8_t byte = static_cast<uint8_t>(i);
    link.Send(&byte, 1, now);
    link.DeliverDue(now);
  }
  while (auto due = link.NextDueMs()) link.DeliverDue(*due);
  return link.trace();
}

TEST(LossyLinkTest, TraceIsPinnedPerSeed) {
  LinkModel model;
  model.loss = 0.2;
  model.reorder = 0.2;
  model.duplicate = 0.2;
  model.delay_ms = 2;
  // A held datagram waits 2 + 3 ms: number 0 is due at 5, after 1 (at 3) and 2 (at 4). The -7
  // precedes 5 because both fall at 7 ms, where sending goes first.
  model.reorder_hold_ms = 3;
  // Seed 7: 0, 3 and 10 held back, 2 and 8 copied, 7 dropped (traced when sent).
  // A change here changes every seeded test of the transports.
  EXPECT_EQ(RunTrace(model, 7, 12), "1 2 2 0 4 -7 5 3 6 8 8 9 11 10");
}

TEST(LossyLinkTest, SameSeedSameTraceOtherSeedOtherTrace) {
  struct Case {
    double loss, reorder, duplicate;
  };
  // One mixed case, then each effect alone, so that every kind of choice is shown to depend on the
  // seed.
  for (const Case& c : std::vector<Case>{{0.05, 0.02, 0.01}, {0.3, 0, 0}, {0, 0.3, 0}, {0, 0, 0.3}}) {
    LinkModel model;
    model.loss = c.loss;
    model.reorder = c.reorder;
    model.duplicate = c.duplicate;
    model.jitter_ms = 1;
    const std::string a = RunTrace(model, 7, 400);
    EXPECT_EQ(a, RunTrace(model, 7, 400)) << c.loss << " " << c.reorder << " " << c.duplicate;
    EXPECT_NE(a, RunTrace(model, 8, 400)) << c.loss << " " << c.reorder << " " << c.duplicate;
  }
}

TEST(LossyLinkTest, RatesFollowTheModel) {
  struct Case {
    double loss, reorder, duplicate;
  };
  for (const Case& c : std::vector<Case>{{0.05, 0.02, 0.01}, {0.10, 0, 0.05}, {0.01, 0.2, 0}}) {
    LinkModel model;
    model.loss = c.loss;
    model.reorder = c.reorder;
    model.duplicate = c.duplicate;
    LossyLink link(model, 99);
    const int n = 50000;
    const uint8_t byte = 0;
    for (int i = 0; i < n; ++i) link.Send(&byte, 1, i);
    // Must lie past the last due time, or the queue would not be empty and the delivered count
    // would fall short.
    link.DeliverDue(n + 1000);
    const LinkStats& s = link.stats();
    // Five standard deviations of a binomial count.
    auto near = [n](uint64_t count, double p) {
      // For p = 0.05 the count may stray from 2500 by 5 * 48.7 + 1, about 245. With p = 0 only the
      // 1 is left.
      return std::fabs(static_cast<double>(count) - n * p) <= 5 * std::sqrt(n * p * (1 - p)) + 1;
    };
    EXPECT_TRUE(near(s.dropped, c.loss)) << s.dropped;
    // Holding and copying apply only to datagrams that were not lost: 0.02 * 0.95 of 50000 gives
    // about 950.
    EXPECT_TRUE(near(s.reordered, c.reorder * (1 - c.loss))) << s.reordered;
    EXPECT_TRUE(near(s.duplicated, c.duplicate * (1 - c.loss))) << s.duplicated;
    EXPECT_EQ(s.delivered, s.sent - s.dropped + s.duplicated);
    EXPECT_TRUE(link.Empty());
  }
}

TEST(LossyLinkTest, CleanLinkDeliversEveryDatagramOnceInOrderAfterTheDelay) {
  LinkModel model;
  model.delay_ms = 30;
  std::vector<std::vector<uint8_t>> got;
  LossyLink link(model, 1, [&](const uint8_t* d, size_t n) { got.emplace_back(d, d + n); });
  std::vector<std::vector<uint8_t>> sent;
  for (int i = 0; i < 50; ++i) {
    // Length and content both differ per datagram, so a swapped, cut or repeated one shows in the
    // comparison.
    sent.push_back(std::vector<uint8_t>(static_cast<size_t>(i + 1), static_cast<uint8_t>(i)));
    link.Send(sent.back().data(), sent.back().size(), 100 + i);
  }
  // Sent at 100 to 149 ms, the datagrams are due at 130 to 179, one per millisecond.
  EXPECT_EQ(link.DeliverDue(129), 0u);
  EXPECT_EQ(link.NextDueMs(), 130);
  EXPECT_EQ(link.DeliverDue(130), 1u);
  link.DeliverDue(179);
  EXPECT_EQ(got, sent);
  EXPECT_FALSE(link.NextDueMs().has_value());
}

TEST(LossyLinkTest, HeldBackDatagramArrivesAfterLaterOnes) {
  LinkModel model;
  model.reorder = 1.0;  // every datagram held by the same amount: order is kept
  model.reorder_hold_ms = 10;
  std::string order;
  LossyLink link(model, 3, [&](const uint8_t* d, size_t) { order += static_cast<char>(d[0]); });
  const uint8_t a = 'a';
  link.Send(&a, 1, 0);
  model.reorder = 0.0;
  // The change counts for later sends only: a stays due at 10, while b, sent at 1, is not held.
  link.set_model(model);
  const uint8_t b = 'b';
  link.Send(&b, 1, 1);
  link.DeliverDue(5);
  EXPECT_EQ(order, "b");
  link.DeliverDue(10);
  EXPECT_EQ(order, "ba");
}

TEST(LossyLinkTest, ReceiverMaySendOnTheSameLink) {
  LossyLink link(LinkModel{}, 5);
  int hops = 0;
  // Send runs here inside DeliverDue, with bytes the link itself handed out, so these must stay
  // valid while the queue grows. The third hop sends nothing, which ends the chain.
  link.set_receiver([&](const uint8_t* d, size_t n) {
    if (++hops < 3) link.Send(d, n, 0);
  });
  const uint8_t byte = 1;
  link.Send(&byte, 1, 0);
  // Zero delay: what the receiver sends is due now and goes out in the same pass.
  EXPECT_EQ(link.DeliverDue(0), 3u);
  EXPECT_EQ(hops, 3);
}

}  // namespace
}  // namespace lossylink
